/*
 * Checks BwfMetadataWriter by saving changes into WAV files built in memory and comparing the
 * file's bytes and its record before and after. A record of changes goes in, writeMetadata puts it
 * into the bext and iXML chunks, and BwfMetadataReader reads the result, so writer and reader are
 * tested as a pair. The byte comparison matters as much as the values: changes may land only in
 * the chunk ranges a case allows, and the file must keep its length and its audio. A save that
 * returns false must leave the file exactly as it was, even if some of the changes would have
 * fitted. The helpers save and saveEdit do this round trip, and rangesOf supplies the ranges that
 * may change.
 */
#include "BwfMetadataWriter.h"

#include "BwfMetadataReader.h"
#include "CantarMetadataParser.h"
#include "ImmutableFlag.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "WriteCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <chrono>
#include <functional>
#include <fstream>
#include <future>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using writecheck::Range;

// The text ends with a line break after the root end tag, so kIxml.size() - 1 is the length up to
// and including that tag; several tests cut there to get a chunk with no room at all. The start of
// 172800000 has nine digits, which decides whether a new start fits in place.
const std::string kIxml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n"
    "  <PROJECT>Film</PROJECT>\n  <SCENE>12</SCENE>\n  <TAKE>3</TAKE>\n  <TAPE>R1</TAPE>\n"
    "  <NOTE>ok</NOTE>\n  <CIRCLED>FALSE</CIRCLED>\n"
    "  <SPEED>\n    <TIMECODE_RATE>24000/1001</TIMECODE_RATE>\n    <TIMECODE_FLAG>NDF</TIMECODE_FLAG>\n"
    "    <TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE>\n"
    "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>\n"
    "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>172800000</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>\n  </SPEED>\n"
    "  <TRACK_LIST>\n"
    "    <TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Boom</NAME><FUNCTION>BOOM</FUNCTION></TRACK>\n"
    "    <TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>Lav</NAME><FUNCTION>LAV</FUNCTION></TRACK>\n"
    "  </TRACK_LIST>\n"
    "</BWFXML>\n";

// Both descriptions state the same scene, take and tape as kIxml, so a difference seen after a
// save comes from the edit and not from copies that disagreed beforehand.
const std::string kDescriptionA = "aSCENE=12\naTAKE=3\naTAPE=R1\naSPEED=23.976-ND\n";
const std::string kDescriptionD = "TS=01020304\ndSCENE=12\ndTAKE=3\ndTAPE=R1\ndFRAMERATE=23.976FF\n";

// The default time reference of 100 deliberately differs from the 172800000 in kIxml, so a test
// can tell which of the two copies was read or written.
BextFields bextWith(const std::string& description, uint64_t timeReference = 100)
{
    BextFields b;
    b.description = description;
    b.originator = "Recorder";
    b.originationDate = "2024-05-01";
    b.originationTime = "10:00:00";
    b.timeReference = timeReference;
    b.umid = "UMID-BYTES";
    b.codingHistory = "A=PCM,F=48000\r\n";
    return b;
}

// bext and iXML before the audio, as recorders write them.
std::string fullFile(const std::string& description, const std::string& ixml = kIxml, size_t ixmlRoom = 2048)
{
    // ixmlRoom is the size of the whole iXML payload, text and NUL fill together, not the extra
    // space after the text. With 0 there is no fill and the text takes up the chunk.
    return WavBuilder{}.bext(bextWith(description)).ixml(ixml, ixmlRoom, '\0').fmt(48000, 24, 2).frames(500).bytes();
}

// The same with bext's TimeReference equal to the iXML's start, so every
// stored copy of every value agrees.
std::string agreeingFile()
{
    return WavBuilder{}.bext(bextWith(kDescriptionA, 172'800'000)).ixml(kIxml, 2048, '\0').fmt(48000, 24, 2).frames(500).bytes();
}

// Each list holds one range, or none when the chunk is missing. Using lists lets a test join the
// ones it allows without asking whether the chunk exists.
struct Ranges {
    std::vector<Range> description, timeReference, ixml;
};

Ranges rangesOf(const std::string& bytes)
{
    Ranges r;
    uint64_t pos = 0;
    uint32_t size = 0;
    if (writecheck::chunkAt(bytes, "bext", pos, size)) {
        // The Description is the first 256 bytes of the bext data. The TimeReference follows after
        // 256 + 32 + 32 + 10 + 8 = 338 bytes and is 8 bytes long.
        r.description = {{pos, 256}};
        r.timeReference = {{pos + 338, 8}};
    }
    if (writecheck::chunkAt(bytes, "iXML", pos, size))
        r.ixml = {{pos, size}};
    return r;
}

// One save on a fresh copy of `bytes`: before/after bytes and records.
struct Save {
    // The edited record is kept as well, so a test can work out the bytes it expects from the
    // values that were asked for.
    std::string before, after;
    BwfMetadata readBefore, readAfter;
    bool result = false;
    BwfMetadata edited;
};

// The file is always take.wav in the given folder and is written anew from bytes, so a second save
// in the same folder starts from its own bytes and not from the earlier result. To continue from a
// saved file, call writeMetadata on its path instead.
Save save(const TempDir& dir, const std::string& bytes, const BwfMetadata& edited)
{
    Save s;
    const std::string path = dir.file("take.wav");
    s.edited = edited;
    s.before = bytes;
    EXPECT_TRUE(WavBuilder::writeFile(path, bytes));
    s.readBefore = BwfMetadataReader::readMetadata(path);
    s.result = BwfMetadataWriter::writeMetadata(path, edited);
    s.after = WavBuilder::readFile(path);
    s.readAfter = BwfMetadataReader::readMetadata(path);
    return s;
}

// save() of an empty record that `edit` fills in.
Save saveEdit(const TempDir& dir, const std::string& bytes, const std::function<void(BwfMetadata&)>& edit)
{
    // The record starts out empty, and an empty text or a zero start asks for no change. What edit
    // leaves alone must therefore keep the file's value.
    BwfMetadata edited;
    edit(edited);
    return save(dir, bytes, edited);
}

// Empty lists add nothing, so a caller can pass one in place of a range that must not change.
std::vector<Range> join(std::initializer_list<std::vector<Range>> parts)
{
    std::vector<Range> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The two flags say which bext fields this edit may touch. The iXML range is allowed for each
// case, as the file under test has that chunk.
struct FieldCase {
    const char* name;
    // Sets the wanted value in the record of changes and in the record the
    // file must read back as.
    std::function<void(BwfMetadata& edited, BwfMetadata& expected)> edit;
    bool description;
    bool timeReference;
};

TEST(BwfMetadataWriterTest, EachFieldReadsBackAndNothingElseChanges)
{
    // A start beyond 32 bits has to be split between the iXML's HI and LO elements: 16,000,000,000
    // is 3 * 4,294,967,296 + 3,115,098,112. The other start, 345,600,000, is two hours at 48 kHz
    // and leaves the high half at 0.
    const FieldCase cases[] = {
        {"scene", [](BwfMetadata& e, BwfMetadata& x) { e.scene = x.scene = "12A"; }, true, false},
        {"take", [](BwfMetadata& e, BwfMetadata& x) { e.take = x.take = "4"; }, true, false},
        {"tape", [](BwfMetadata& e, BwfMetadata& x) { e.tape = x.tape = "R2"; }, true, false},
        {"notes with xml specials",
         [](BwfMetadata& e, BwfMetadata& x) { e.notes = x.notes = "plane <overhead> & wind"; }, true, false},
        {"project", [](BwfMetadata& e, BwfMetadata& x) { e.project = x.project = "Feature \"B\""; }, true, false},
        {"circled", [](BwfMetadata& e, BwfMetadata& x) { e.circled = x.circled = true; }, false, false},
        {"wild track", [](BwfMetadata& e, BwfMetadata& x) { e.wildTrack = x.wildTrack = true; }, false, false},
        {"track name and function",
         [](BwfMetadata& e, BwfMetadata& x) {
             // The change is made in the expected record first, because that one already holds the
             // file's two tracks. The copy then passes the full list to the writer, with the first
             // track equal to what the file says.
             x.tracks[1].name = "Lav Anna & Ben";
             x.tracks[1].function = "LAV-2";
             e.tracks = x.tracks;
         },
         false, false},
        // The iXML carries a start of its own (172800000) that the reader
        // prefers over bext's (100): the new start must land in both.
        {"timecode start", [](BwfMetadata& e, BwfMetadata& x) { e.timeReference = x.timeReference = 345600000; },
         false, true},
        {"timecode start beyond 32 bits",
         [](BwfMetadata& e, BwfMetadata& x) { e.timeReference = x.timeReference = 16'000'000'000ULL; }, false, true},
    };
    for (const auto& [style, description] :
         {std::pair<const char*, std::string>{"a style", kDescriptionA}, {"d style", kDescriptionD}}) {
        for (const FieldCase& c : cases) {
            SCOPED_TRACE(std::string(style) + ": " + c.name);
            TempDir dir;
            const std::string bytes = fullFile(description);
            BwfMetadata edited;
            BwfMetadata expected = BwfMetadataReader::readMetadata("");
            {
                // The expected record comes from reading an untouched copy of the same bytes, then
                // applying the edit to it. Any other field that the save altered shows up as a
                // difference. The copy has its own name, so the filename must be set to the one
                // that save uses.
                const std::string path = dir.file("probe.wav");
                ASSERT_TRUE(WavBuilder::writeFile(path, bytes));
                expected = BwfMetadataReader::readMetadata(path);
                expected.filename = "take.wav";
            }
            c.edit(edited, expected);
            const Save s = save(dir, bytes, edited);
            EXPECT_TRUE(s.result);

            const Ranges r = rangesOf(bytes);
            // The allowed ranges depend on the case: a circled edit that rewrote the Description,
            // or a scene edit that touched the time reference, fails here even if the record reads
            // back right.
            writecheck::expectUnchangedOutside(
                s.before, s.after,
                join({r.ixml, c.description ? r.description : std::vector<Range>{},
                      c.timeReference ? r.timeReference : std::vector<Range>{}}));
            EXPECT_EQ(writecheck::chunkBody(s.after, "data"), writecheck::chunkBody(s.before, "data"));
            writecheck::expectSameRecord(s.readAfter, expected);

            // A rebuilt Description keeps the file's style and holds the edit.
            const CantarMetadata parsed = CantarMetadataParser::parseDescription(s.readAfter.description);
            EXPECT_EQ(parsed.usesDPrefix, description == kDescriptionD);
            if (c.description) {
                EXPECT_EQ(parsed.scene, expected.scene);
                EXPECT_EQ(parsed.take, expected.take);
                EXPECT_EQ(parsed.tape, expected.tape);
            } else {
                // An edit of something the Description was not asked to state must leave it byte
                // for byte as it was, not rebuild it into an equivalent text.
                EXPECT_EQ(s.readAfter.description, description);
            }
        }
    }
}

TEST(BwfMetadataWriterTest, NothingToWriteIsTrueWithoutOpeningTheFile)
{
    TempDir dir;
    // Writing would have to open the file, which does not exist.
    EXPECT_TRUE(BwfMetadataWriter::writeMetadata(dir.file("missing.wav"), BwfMetadata{}));

    // This needs the file in which bext and iXML agree on the start. With the usual 100 in bext,
    // the record read back would carry the iXML's 172800000 and the save would rightly update the
    // bext field.
    const std::string bytes = agreeingFile();
    const std::string path = dir.file("take.wav");
    ASSERT_TRUE(WavBuilder::writeFile(path, bytes));
    BwfMetadata same = BwfMetadataReader::readMetadata(path);
    same.tracks.pop_back();  // a shorter list that matches is no change
    EXPECT_TRUE(BwfMetadataWriter::writeMetadata(path, same));
    EXPECT_EQ(WavBuilder::readFile(path), bytes);
}

TEST(BwfMetadataWriterTest, FilesThatCannotBeWrittenGiveFalseAndStayUnchanged)
{
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> make;  // returns the path
    };
    // The cut bext has 602 + 15 bytes and a pad byte, and removing 400 leaves 218, less than the
    // 256 of the Description; the 200-byte one fails for the same reason. The iXML cases have no
    // bext to fall back on: one declares 4096 bytes where 1024 exist, the other has no byte after
    // its root end to grow into.
    const Case cases[] = {
        {"missing file", [](const TempDir& d) { return d.file("gone.wav"); }},
        {"folder where the file should be",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("take.wav"));
             return d.file("take.wav");
         }},
        {"neither bext nor iXML",
         [](const TempDir& d) {
             WavBuilder{}.fmt(48000, 24, 2).frames(100).writeTo(d.file("plain.wav"));
             return d.file("plain.wav");
         }},
        {"not a WAVE form",
         [](const TempDir& d) {
             WavBuilder{}.formType("AVI ").bext(bextWith(kDescriptionA)).ixml(kIxml, 2048, '\0').writeTo(d.file("x.wav"));
             return d.file("x.wav");
         }},
        {"bext too short for the fields, no iXML",
         [](const TempDir& d) {
             WavBuilder{}.chunk("bext", std::string(200, 'x')).fmt(48000, 24, 2).frames(10).writeTo(d.file("s.wav"));
             return d.file("s.wav");
         }},
        {"bext cut short by the end of the file",
         [](const TempDir& d) {
             const std::string full = WavBuilder{}.fmt(48000, 24, 2).bext(bextWith("")).bytes();
             WavBuilder::writeFile(d.file("t.wav"), full.substr(0, full.size() - 400));
             return d.file("t.wav");
         }},
        {"iXML running past the end of the file, no bext",
         [](const TempDir& d) {
             WavBuilder{}.fmt(48000, 24, 2).ixml(kIxml, 1024, '\0').declaredSize(4096).writeTo(d.file("p.wav"));
             return d.file("p.wav");
         }},
        {"iXML text fills its chunk exactly, no bext",
         [](const TempDir& d) {
             WavBuilder{}.fmt(48000, 24, 2).ixml(kIxml.substr(0, kIxml.size() - 1)).frames(10).writeTo(d.file("f.wav"));
             return d.file("f.wav");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.make(dir);
        // A missing path and a folder have no bytes to compare, so for these two the return value
        // is the whole check.
        const bool isFile = std::filesystem::is_regular_file(path);
        const std::string before = isFile ? WavBuilder::readFile(path) : std::string();
        BwfMetadata edited;
        edited.scene = "scene 99";            // every edit grows the iXML text
        edited.timeReference = 1'728'000'000;
        edited.wildTrack = true;
        EXPECT_FALSE(BwfMetadataWriter::writeMetadata(path, edited));
        if (isFile) {
            EXPECT_EQ(WavBuilder::readFile(path), before);
        }
    }
}

TEST(BwfMetadataWriterTest, WriteProtectedFileGivesFalse)
{
    TempDir dir;
    const std::string path = dir.file("locked.wav");
    const std::string bytes = fullFile(kDescriptionA);
    ASSERT_TRUE(WavBuilder::writeFile(path, bytes));
    // Permission bits do not stop root; the immutable flag does.
    if (!setImmutable(path, true)) {
        // Reached when the flag could not be set, for instance without the right to do so or on a
        // file system that lacks it.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        // Opening for both reading and writing does not truncate, so the probe leaves the content
        // intact. If it succeeds, the permission bits have no effect for this user and the test
        // would prove nothing.
        std::ofstream probe(path, std::ios::in | std::ios::out | std::ios::binary);
        if (probe.is_open())
            GTEST_SKIP() << "cannot write-protect a file here (no immutable flag, permission bits ignored)";
    }
    BwfMetadata edited;
    edited.scene = "99";
    const bool result = BwfMetadataWriter::writeMetadata(path, edited);
    // The protection is lifted before the result is checked: the file must be free again by the
    // time the folder is cleaned up, since Linux refuses to delete an immutable file.
    setImmutable(path, false);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    EXPECT_FALSE(result);
    EXPECT_EQ(WavBuilder::readFile(path), bytes);
}

#ifdef __linux__
// Watches one file for closes, to tell opens for writing from read-only ones.
class CloseWatch {
public:
    // Non-blocking, so that a read of the empty queue returns at once with an error. That is how
    // collect knows it has seen everything; a blocking descriptor would hang there.
    explicit CloseWatch(const std::string& path) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            ok = ::inotify_add_watch(fd, path.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) >= 0;
    }
    ~CloseWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // The object owns the descriptor, and a copy would close it a second time.
    CloseWatch(const CloseWatch&) = delete;
    CloseWatch& operator=(const CloseWatch&) = delete;

    bool watching() const { return ok; }
    // Counts the closes seen so far.
    void collect(int& writable, int& readOnly) const
    {
        // The buffer is read as inotify_event structures, so it must have their alignment. One
        // read can return several events, each of them whole.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // The kernel reports IN_CLOSE_WRITE for a descriptor that was opened for writing,
                // even if nothing was written through it. Counting these therefore catches an open
                // that leaves the bytes unchanged, which a comparison of the content would miss.
                writable += (e->mask & IN_CLOSE_WRITE) ? 1 : 0;
                readOnly += (e->mask & IN_CLOSE_NOWRITE) ? 1 : 0;
                // The events have variable length: the fixed part is followed by len bytes of
                // name. Adding both keeps the next event aligned with its start.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int fd = -1;
    bool ok = false;
};

// st_mtim has a nanosecond part, which matters here because a write within the same second would
// leave the seconds equal.
struct timespec modificationTime(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}
#endif

TEST(BwfMetadataWriterTest, NothingToWriteNeverOpensTheFileForWriting)
{
#ifndef __linux__
    GTEST_SKIP() << "needs inotify and the immutable flag";
#else
    struct Case {
        const char* name;
        bool immutable;                          // an open for writing fails even as root
        std::function<void(BwfMetadata&)> edit;  // on the record as the file reads
    };
    // Two kinds of no change, each on an ordinary and on an immutable file. On the immutable one
    // an open for writing fails even for root, so a writer that opened first and compared later
    // could not succeed there.
    const Case cases[] = {
        {"empty record of changes", false, [](BwfMetadata& e) { e = BwfMetadata{}; }},
        {"the file's own values", false, [](BwfMetadata&) {}},
        {"empty record of changes, immutable file", true, [](BwfMetadata& e) { e = BwfMetadata{}; }},
        {"the file's own values, immutable file", true, [](BwfMetadata&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("take.wav");
        // Circled and wild track both false, as an empty record wants them.
        const std::string bytes = agreeingFile();
        ASSERT_TRUE(WavBuilder::writeFile(path, bytes));
        BwfMetadata edited = BwfMetadataReader::readMetadata(path);
        c.edit(edited);
        if (c.immutable && !setImmutable(path, true)) {
            // Only this case is passed over and the loop goes on. GTEST_SKIP would return from the
            // test and drop the remaining cases too.
            std::printf("skipped: no immutable flag on this file system\n");
            continue;
        }
        const struct timespec mtime = modificationTime(path);
        bool result = false;
        int writable = 0;
        int readOnly = 0;
        {
            // The watch begins after the test's own write and read of the file, and its counts are
            // collected before the file is read again below. The closes counted are thus those of
            // writeMetadata.
            const CloseWatch watch(path);
            ASSERT_TRUE(watch.watching());
            result = BwfMetadataWriter::writeMetadata(path, edited);
            watch.collect(writable, readOnly);
        }
        if (c.immutable)
            setImmutable(path, false);
        EXPECT_TRUE(result);
        EXPECT_EQ(writable, 0) << "opened for writing with nothing to write";
        // At least one read-only close must show up. Without this, a watch that saw nothing would
        // also satisfy the check for zero writable closes.
        EXPECT_GE(readOnly, 1) << "the present values are read from the file";
        const struct timespec after = modificationTime(path);
        EXPECT_EQ(after.tv_sec, mtime.tv_sec);
        EXPECT_EQ(after.tv_nsec, mtime.tv_nsec);
        EXPECT_EQ(WavBuilder::readFile(path), bytes);
    }
#endif
}

// A file whose iXML chunk states a size that takes in the data chunk after
// it, with audio that ends in silence: read as a chunk, the XML is followed
// by the data header, the audio and NULs.
std::string ixmlCoveringTheAudio(bool withBext)
{
    // The first 400 bytes run from 0x11 to 0xD8 and are never zero, so they cannot pass for fill.
    // The 600 NULs after them can: at the end of an oversized iXML chunk they look just like free
    // room.
    std::string audio;
    for (int i = 0; i < 400; ++i)
        audio += static_cast<char>(0x11 + i % 200);
    audio += std::string(600, '\0');
    WavBuilder b;
    b.fmt(48000, 16, 2);
    if (withBext)
        b.bext(bextWith(kDescriptionA));
    std::string bytes = b.ixml(kIxml).data(audio).bytes();
    uint64_t pos = 0;
    uint32_t size = 0;
    EXPECT_TRUE(writecheck::chunkAt(bytes, "iXML", pos, size));
    // This size reaches from the start of the XML to the end of the file, over the data header and
    // the audio.
    const auto wrong = static_cast<uint32_t>(bytes.size() - pos);
    // The size field is the four bytes just before the payload, lowest byte first. Nothing else is
    // altered, so the data chunk is still in its place, but a chunk walk now steps over it.
    for (int i = 0; i < 4; ++i)
        bytes[pos - 4 + i] = static_cast<char>((wrong >> (8 * i)) & 0xFF);
    return bytes;
}

TEST(BwfMetadataWriterTest, MisSizedIxmlNeverShiftsTheBytesAfterTheXml)
{
    struct Case {
        const char* name;
        bool withBext;
        std::function<void(BwfMetadata&)> edit;
        bool result;
        std::string scene;  // read back
    };
    // Any change of length would move the bytes after the XML, into the NULs or away from them,
    // and so shift the data header and the audio. Both a longer and a shorter scene must therefore
    // fail, while 12 to 13 fits in place. With a bext chunk the Description could take the longer
    // scene, but the file would then hold two scenes, so the save fails too.
    const Case cases[] = {
        {"longer scene", false, [](BwfMetadata& e) { e.scene = "12AB"; }, false, "12"},
        {"shorter scene", false, [](BwfMetadata& e) { e.scene = "9"; }, false, "12"},
        {"inserted element", false, [](BwfMetadata& e) { e.wildTrack = true; }, false, "12"},
        {"same length is written in place", false, [](BwfMetadata& e) { e.scene = "13"; }, true, "13"},
        {"longer scene with bext: still a failure", true, [](BwfMetadata& e) { e.scene = "12AB"; }, false, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string bytes = ixmlCoveringTheAudio(c.withBext);
        const Save s = saveEdit(dir, bytes, c.edit);
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.readAfter.scene, c.scene);
        // The XML itself (and the bext Description) is all that may change.
        uint64_t pos = 0;
        uint32_t size = 0;
        ASSERT_TRUE(writecheck::chunkAt(bytes, "iXML", pos, size));
        // The XML counts without its final line break, which lies after the root end and belongs
        // to the bytes that must stay put.
        std::vector<Range> written{{pos, kIxml.size() - 1}};
        if (c.withBext)
            written.push_back(rangesOf(bytes).description.at(0));
        writecheck::expectUnchangedOutside(s.before, s.after, written);
        // The comparison starts at xmlEnd - 1, the line break after the root end, and runs to the
        // end of the file. It is what proves that the audio did not move, since the record alone
        // would not show it.
        const size_t xmlEnd = pos + kIxml.size();
        EXPECT_TRUE(s.after.substr(xmlEnd - 1) == s.before.substr(xmlEnd - 1)) << "data header or audio moved";
    }
}

TEST(BwfMetadataWriterTest, NewStartGoesToBothPlacesOrToNeither)
{
    // An iXML with the low half of the start and no high half can state at most 4,294,967,295. It
    // has no scene either, so in these cases the scene 12 is read from the Description.
    const std::string lowOnly = "<BWFXML>\n  <BEXT><BWF_TIME_REFERENCE_LOW>100</BWF_TIME_REFERENCE_LOW></BEXT>\n</BWFXML>\n";
    const std::string fullIxml = kIxml.substr(0, kIxml.size() - 1);  // start 172800000 (9 digits)
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(BwfMetadata&)> edit;
        bool result;
        uint64_t start;        // read back
        std::string scene;     // read back
        bool bextWritten;      // bext TimeReference holds the new start
    };
    const uint64_t beyond32 = 16'000'000'000ULL;
    // In a full chunk the number of digits decides: 345,600,000 has nine like the old start and
    // fits, while 1,728,000,000 has ten and needs a byte that is not there. For the low half alone
    // the limit is the value: 4,000,000,000 is below 2^32 and is accepted, 16,000,000,000 is not.
    // Where the iXML has no start elements it cannot contradict bext, so bext alone is enough.
    const Case cases[] = {
        {"start elements grow past a full chunk: nothing written", fullFile(kDescriptionA, fullIxml, 0),
         [](BwfMetadata& e) { e.timeReference = 1'728'000'000; }, false, 172'800'000, "12", false},
        {"the same with a scene: neither the start nor the scene", fullFile(kDescriptionA, fullIxml, 0),
         [](BwfMetadata& e) { e.timeReference = 1'728'000'000; e.scene = "12A"; }, false, 172'800'000, "12", false},
        {"start of the same length fits a full chunk", fullFile(kDescriptionA, fullIxml, 0),
         [](BwfMetadata& e) { e.timeReference = 345'600'000; }, true, 345'600'000, "12", true},
        {"low half without high half cannot carry 32 bits or more",
         WavBuilder{}.fmt(48000, 24, 2).bext(bextWith(kDescriptionA)).ixml(lowOnly, 512, '\0').frames(10).bytes(),
         [beyond32](BwfMetadata& e) { e.timeReference = beyond32; }, false, 100, "12", false},
        {"low half without high half, nor the scene with it",
         WavBuilder{}.fmt(48000, 24, 2).bext(bextWith(kDescriptionA)).ixml(lowOnly, 512, '\0').frames(10).bytes(),
         [beyond32](BwfMetadata& e) { e.timeReference = beyond32; e.scene = "5"; }, false, 100, "12", false},
        {"low half alone carries a start below 32 bits",
         WavBuilder{}.fmt(48000, 24, 2).bext(bextWith(kDescriptionA)).ixml(lowOnly, 512, '\0').frames(10).bytes(),
         [](BwfMetadata& e) { e.timeReference = 4'000'000'000ULL; }, true, 4'000'000'000ULL, "12", true},
        {"no start elements: bext alone, even when the iXML is full",
         fullFile(kDescriptionA, "<BWFXML><SCENE>12</SCENE></BWFXML>", 0),
         [](BwfMetadata& e) { e.timeReference = 1'728'000'000; }, true, 1'728'000'000, "12", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Save s = saveEdit(dir, c.bytes, c.edit);
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.readAfter.timeReference, c.start);
        EXPECT_EQ(s.readAfter.scene, c.scene);
        const Range bextTime = rangesOf(c.bytes).timeReference.at(0);
        // By default the field must keep its old bytes. For a case that writes it, the expected
        // bytes are built from the requested start, lowest byte first, without using the reader,
        // which would give the iXML's start and hide a stale bext field.
        std::string expectedBext = s.before.substr(bextTime.begin, 8);
        if (c.bextWritten) {
            expectedBext.clear();
            for (int i = 0; i < 8; ++i)
                expectedBext += static_cast<char>((s.edited.timeReference >> (8 * i)) & 0xFF);
        }
        EXPECT_EQ(s.after.substr(bextTime.begin, 8), expectedBext);
        if (!c.result) {
            EXPECT_EQ(s.after, s.before);
        }
    }
}

TEST(BwfMetadataWriterTest, StartTheReaderWouldRefuseIsNotWritten)
{
    // 23:00:00:00 at 384 kHz: beyond what the reader takes as a start.
    const uint64_t tooLate = 31'795'200'000ULL;
    const std::string bextOnly = WavBuilder{}.fmt(384000, 24, 2).bext(bextWith(kDescriptionA)).frames(10).bytes();
    const std::string ixmlOnly = WavBuilder{}.fmt(384000, 24, 2).ixml(kIxml, 2048, '\0').frames(10).bytes();
    // The three files cover both chunks together and each one alone. The scene would fit in all
    // three, but the refused start must keep it out as well.
    for (const std::string& bytes : {fullFile(kDescriptionA), bextOnly, ixmlOnly}) {
        TempDir dir;
        BwfMetadata edited;
        edited.timeReference = tooLate;
        edited.scene = "5";
        const Save s = save(dir, bytes, edited);
        EXPECT_FALSE(s.result);
        EXPECT_EQ(s.after, s.before);
        EXPECT_EQ(s.readAfter.timeReference, s.readBefore.timeReference);
    }
}

// Edits the updater skips by design, because the element cannot be edited
// safely: each would leave the old value in the file, so each fails the save
// and leaves the file as it was.
TEST(BwfMetadataWriterTest, SkippedIxmlChangesFailTheSave)
{
    // Wraps the inner text in a track list, so that a case shows just the track element it is
    // about.
    const auto tracks = [](const std::string& inner) {
        return "<BWFXML>\n<TRACK_LIST>\n" + inner + "</TRACK_LIST>\n</BWFXML>\n";
    };
    struct Case {
        const char* name;
        std::string ixml;
        std::function<void(BwfMetadata&)> edit;
        // Left out in most cases, where the declared size is the true one.
        uint32_t declaredExtra = 0;  // the chunk claims this much past the file's end
    };
    // The first three tracks cannot be updated: one has no NAME to change, one has no index to
    // match it by, and in the third the index is not the plain number. An insertion needs the
    // exact root end tag </BWFXML>, which is missing or in lower case in the next two. A SCENE
    // that contains another element, and a TAKE whose end tag comes first, give no clear text to
    // replace.
    const Case cases[] = {
        {"track without NAME", tracks("<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><FUNCTION>B</FUNCTION></TRACK>\n"),
         [](BwfMetadata& e) { e.tracks = {{1, "Boom", "B"}}; }},
        {"track without CHANNEL_INDEX", tracks("<TRACK><NAME>Boom</NAME></TRACK>\n"),
         [](BwfMetadata& e) { e.tracks = {{1, "Lav", ""}}; }},
        {"CHANNEL_INDEX with blanks, with a scene that fits",
         tracks("<TRACK><CHANNEL_INDEX> 1 </CHANNEL_INDEX><NAME>Boom</NAME></TRACK>\n"),
         [](BwfMetadata& e) { e.tracks = {{1, "Lav", ""}}; e.scene = "8"; }},
        {"no root end for an insertion", "<BWFXML>\n<SCENE>1</SCENE>\n",
         [](BwfMetadata& e) { e.circled = true; }},
        {"lower-case root end for an insertion", "<BWFXML>\n<SCENE>1</SCENE>\n</bwfxml>\n",
         [](BwfMetadata& e) { e.project = "Film"; }},
        {"content holding markup", "<BWFXML>\n<SCENE>1<B>x</B></SCENE>\n</BWFXML>\n",
         [](BwfMetadata& e) { e.scene = "2"; }},
        {"end tag before start tag", "<BWFXML>\n</TAKE><TAKE>3</TAKE>\n</BWFXML>\n",
         [](BwfMetadata& e) { e.take = "4"; }},
        {"chunk running past the end of the file", "<BWFXML>\n<SCENE>1</SCENE>\n</BWFXML>\n",
         [](BwfMetadata& e) { e.scene = "2"; }, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WavBuilder b;
        // The 256 bytes of NUL fill give each edit enough room, so a failure comes from the shape
        // of the XML and not from lack of space. The iXML is the last chunk, so a larger declared
        // size runs past the end of the file.
        b.fmt(48000, 24, 1).frames(10).ixml(c.ixml, c.ixml.size() + 256, '\0');
        if (c.declaredExtra)
            b.declaredSize(static_cast<uint32_t>(c.ixml.size() + 256 + c.declaredExtra));
        const Save s = saveEdit(dir, b.bytes(), c.edit);
        EXPECT_FALSE(s.result);
        EXPECT_EQ(s.after, s.before);
    }
}

// Takes every byte, but reports a failure when flushed, as a file whose
// write fails at the system call does.
class FailingFlushBuf : public std::stringbuf {
protected:
    // A sync that returns -1 makes flush set the stream's badbit. The bytes themselves are
    // accepted, so this is the only sign of the failure.
    int sync() override { return -1; }
};

TEST(BwfMetadataWriterTest, DescriptionWriteErrorsShowOnTheStream)
{
    FailingFlushBuf buf;
    buf.str(std::string(1024, '\0'));
    std::iostream stream(&buf);
    // The return value says that the text was acceptable, not that it reached the disk. A caller
    // has to look at the stream's state as well, because here the two differ.
    EXPECT_TRUE(BwfMetadataWriter::updateBextDescription(stream, 100, "aSCENE=1\n"));
    EXPECT_TRUE(stream.fail()) << "the failed flush must be visible to the caller";

    std::stringstream good(std::string(1024, '\0'), std::ios::in | std::ios::out | std::ios::binary);
    EXPECT_TRUE(BwfMetadataWriter::updateBextDescription(good, 100, "aSCENE=1\n"));
    EXPECT_FALSE(good.fail());
    // The text has 9 characters and starts at the offset that was passed in. The tenth byte is the
    // NUL that ends it within the field.
    EXPECT_EQ(good.str().substr(100, 10), std::string("aSCENE=1\n\0", 10));
}

TEST(BwfMetadataWriterTest, TimeReferenceBytesLowFirst)
{
    TempDir dir;
    // No iXML start of its own here, so only the bext field may change.
    const std::string bytes =
        WavBuilder{}.fmt(48000, 24, 2).bext(bextWith(kDescriptionA, 0)).ixml("<BWFXML></BWFXML>", 256, '\0').frames(50).bytes();
    BwfMetadata edited;
    // 172,800,000 is 0x0A4CB800, so the low half is stored as 00 B8 4C 0A and the high half is
    // zero. The old value is 0, so each byte that is not zero has been written by this save.
    edited.timeReference = 172'800'000;  // one hour at 48 kHz
    const Save s = save(dir, bytes, edited);
    EXPECT_TRUE(s.result);
    const Ranges r = rangesOf(bytes);
    writecheck::expectUnchangedOutside(s.before, s.after, r.timeReference);
    EXPECT_EQ(s.after.substr(r.timeReference[0].begin, 8), std::string("\x00\xB8\x4C\x0A\x00\x00\x00\x00", 8));
    EXPECT_EQ(s.readAfter.timeReference, 172'800'000u);
}

struct DescriptionCase {
    const char* name;
    std::string description;  // of a bext-only file
    std::function<void(BwfMetadata&)> edit;
    bool result;
    std::string expected;  // Description afterwards
};

TEST(BwfMetadataWriterTest, DescriptionRebuildKeepsTheUsersText)
{
    // 250 characters and the nine of "aSCENE=2" with its line break make 259, more than the
    // field's 256.
    const std::string longFree(250, 'x');
    // The rebuilt lines come first and the lines that are not rebuilt follow in their old order
    // with their own line ends, which is why \r\n and \n can appear side by side. The style
    // follows the existing text and is the a style when there is none to follow. If the result
    // does not fit, nothing is cut: the old Description stays and, with no iXML to hold the
    // change, the save fails.
    const DescriptionCase cases[] = {
        {"d style keeps its user bits line", kDescriptionD, [](BwfMetadata& e) { e.scene = "7"; }, true,
         "TS=01020304\ndSCENE=7\ndTAKE=3\ndTAPE=R1\ndFRAMERATE=23.976FF\n"},
        {"empty description without a rate gets no made-up rate", "", [](BwfMetadata& e) { e.take = "7"; }, true,
         "aTAKE=7\n"},
        {"free text and unknown keys carried after", "Slate late\r\nMIC=MKH50\naSCENE=1\n",
         [](BwfMetadata& e) { e.scene = "2"; }, true, "aSCENE=2\nSlate late\r\nMIC=MKH50\n"},
        {"project and notes go to the a-style keys", kDescriptionD,
         [](BwfMetadata& e) { e.project = "Film"; e.notes = "n"; }, true,
         "TS=01020304\ndSCENE=12\ndTAKE=3\ndTAPE=R1\ndFRAMERATE=23.976FF\naTAG=Film\naNOTE=n\n"},
        // Another maker's line for an item a rebuilt line now states is
        // dropped; its other lines, and those for items not rebuilt, stay.
        {"Sound Devices scene", "sSCENE=A101\r\nsTAKE=1\r\nsSWVER=2.67\r\n", [](BwfMetadata& e) { e.scene = "A102"; },
         true, "aSCENE=A102\nsTAKE=1\r\nsSWVER=2.67\r\n"},
        {"Metacorder take", "gSCENE=001\r\ngTAKE=06\r\ngTAPE=Sr001\r\ngUBITS=00000000\r\n",
         [](BwfMetadata& e) { e.take = "12"; }, true, "aTAKE=12\ngSCENE=001\r\ngTAPE=Sr001\r\ngUBITS=00000000\r\n"},
        // A project change covers every maker's PROJECT line as well as TAG.
        {"prefixed project tag and notes", "xTAG=old\nsNOTE=\nsPROJECT=BMH\n",
         [](BwfMetadata& e) { e.project = "Neu"; e.notes = "n"; }, true, "aTAG=Neu\naNOTE=n\n"},
        {"too long to fit: left alone", longFree, [](BwfMetadata& e) { e.scene = "2"; }, false, longFree},
        {"rebuilt text too long: left alone", "aSCENE=1\n", [&longFree](BwfMetadata& e) { e.notes = longFree + longFree; }, false,
         "aSCENE=1\n"},
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Without an iXML chunk the Description is the only place for these values, so what it can
        // hold decides the result.
        const std::string bytes = WavBuilder{}.fmt(48000, 24, 2).bext(bextWith(c.description)).frames(20).bytes();
        const Save s = saveEdit(dir, bytes, c.edit);
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.readAfter.description, c.expected);
        writecheck::expectUnchangedOutside(s.before, s.after, rangesOf(bytes).description);
        if (!c.result) {
            EXPECT_EQ(s.after, s.before);
        }
    }
}

// The bytes after the root end are the recorder's (Sound Devices pads with
// spaces, Metacorder puts a line end first): an edit keeps them, a longer
// text takes its room from their end, a shorter one extends them with their
// own last byte.
TEST(BwfMetadataWriterTest, IxmlPaddingKeepsItsOwnBytes)
{
    const auto xml = [](const std::string& scene, const std::string& take) {
        return "<?xml version=\"1.0\"?>\n<BWFXML>\n  <SCENE>" + scene + "</SCENE>\n  <TAKE>" + take
            + "</TAKE>\n</BWFXML>";
    };
    const std::string spaces(40, ' ');
    const std::string crlfNuls = "\r\n" + std::string(30, '\0');
    // The chunk size never changes, so the tail gives or takes what the text gains or loses. Scene
    // 12 to 12AB needs 2 bytes, so 40 blanks become 38; scene 12 to 1 frees one, so they become
    // 41. With \r\n and 30 NULs the line end survives in front and the NULs go to 28 or 31. When
    // there is no tail, there is no byte to repeat and a NUL is used.
    const struct {
        const char* name;
        std::string tail;
        const char* scene;
        const char* take;
        std::string expectedTail;
    } cases[] = {
        {"spaces, same length", spaces, "12", "4", spaces},
        {"spaces, longer", spaces, "12AB", "3", std::string(38, ' ')},
        {"spaces, shorter", spaces, "1", "3", std::string(41, ' ')},
        {"line end then NULs, same length", crlfNuls, "12", "4", crlfNuls},
        {"line end then NULs, longer", crlfNuls, "12AB", "3", "\r\n" + std::string(28, '\0')},
        {"line end then NULs, shorter", crlfNuls, "1", "3", "\r\n" + std::string(31, '\0')},
        {"a line end alone is room too", "\r\n", "12A", "3", "\r"},
        {"no fill: a shorter text gets a NUL", "", "1", "3", std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // No room is given to the builder, so the tail in the text is all the space the chunk has,
        // and the expected file can be built in the same way and compared as a whole.
        const auto file = [](const std::string& ixml) { return WavBuilder{}.fmt(48000, 24, 2).ixml(ixml).frames(10).bytes(); };
        BwfMetadata edited;
        edited.scene = c.scene;
        edited.take = c.take;
        const Save s = save(dir, file(xml("12", "3") + c.tail), edited);
        EXPECT_TRUE(s.result);
        EXPECT_EQ(s.after, file(xml(c.scene, c.take) + c.expectedTail));
        EXPECT_EQ(s.readAfter.scene, c.scene);
        EXPECT_EQ(s.readAfter.take, c.take);
    }
}

// Without iXML the project lives in the description's tag line, and is read
// back from there.
TEST(BwfMetadataWriterTest, ProjectWithoutIxmlReadsBackFromTheTagLine)
{
    TempDir dir;
    const std::string bytes = WavBuilder{}.fmt(48000, 24, 2).bext(bextWith(kDescriptionA)).frames(20).bytes();
    BwfMetadata edited;
    edited.project = "Neu";
    const Save s = save(dir, bytes, edited);
    EXPECT_TRUE(s.result);
    // The Description has no project line to begin with, so the value read afterwards can have
    // come only from the new aTAG line, which is added after the existing ones.
    EXPECT_EQ(s.readBefore.project, "");
    EXPECT_EQ(s.readAfter.project, "Neu");
    EXPECT_EQ(s.readAfter.description, kDescriptionA + "aTAG=Neu\n");
    writecheck::expectUnchangedOutside(s.before, s.after, rangesOf(bytes).description);
}

TEST(BwfMetadataWriterTest, LineBreaksInNotesNeverBecomeDescriptionLines)
{
    TempDir dir;
    const std::string bytes = WavBuilder{}.fmt(48000, 24, 2).bext(bextWith("aTAKE=1\n")).frames(20).bytes();
    BwfMetadata edited;
    // If this went into the Description as it is, its second half would stand on a line of its own
    // and read as take 99. Each line break becomes a blank, the pair \r\n a single one.
    edited.notes = "call time moved\r\nTAKE=99\n";
    const Save s = save(dir, bytes, edited);
    EXPECT_TRUE(s.result);
    EXPECT_EQ(s.readAfter.take, "1");
    EXPECT_EQ(s.readAfter.notes, "call time moved TAKE=99");
    // The final blank is what is left of the trailing line break. It is in the stored line but not
    // in the notes as read back.
    EXPECT_EQ(s.readAfter.description, "aTAKE=1\naNOTE=call time moved TAKE=99 \n");

    // A later edit of another field keeps it that way, the note's line byte
    // for byte.
    const std::string path = dir.file("take.wav");
    // Saved straight to the path so that the file keeps the note from above. The existing note
    // line must not be split or trimmed when the Description is rebuilt around it.
    BwfMetadata next;
    next.scene = "4";
    EXPECT_TRUE(BwfMetadataWriter::writeMetadata(path, next));
    const BwfMetadata again = BwfMetadataReader::readMetadata(path);
    EXPECT_EQ(again.take, "1");
    EXPECT_EQ(again.description, "aSCENE=4\naTAKE=1\naNOTE=call time moved TAKE=99 \n");

    // The iXML keeps the text whole.
    BwfMetadata withIxml;
    // In XML a line break does not end a value, so no replacement is needed there. The Description
    // of the same file must still give take 3, which the last check reads from that text alone.
    withIxml.notes = "call time moved\nTAKE=99";
    const Save x = save(dir, fullFile(kDescriptionA), withIxml);
    EXPECT_TRUE(x.result);
    EXPECT_EQ(x.readAfter.notes, "call time moved\nTAKE=99");
    EXPECT_EQ(x.readAfter.take, "3");
    EXPECT_EQ(CantarMetadataParser::parseDescription(x.readAfter.description).take, "3");
}

#ifdef __linux__
// Runs fn on its own thread; when it has not returned within a few seconds,
// opens the FIFO's other end so the blocked open returns, and says so.
template <typename Fn>
bool returnsWithoutBlocking(const std::string& fifo, Fn fn)
{
    // launch::async forces a thread of its own. Under the default policy the call might be
    // deferred until the wait, and the timeout would then say nothing about blocking.
    auto done = std::async(std::launch::async, fn);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return true;
    // On Linux an open for both directions does not block, and it gives a blocked open the partner
    // it is waiting for.
    const int unblock = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    // The function must have ended before this returns, because it refers to local variables of
    // the test that called it.
    done.wait();
    if (unblock >= 0)
        ::close(unblock);
    return false;
}

TEST(BwfMetadataWriterTest, FifosAndDevicesAreRefusedWithoutBlocking)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    BwfMetadata read;
    EXPECT_TRUE(returnsWithoutBlocking(fifo, [&] { read = BwfMetadataReader::readMetadata(fifo); }));
    EXPECT_EQ(read.filename, "pipe.wav");
    EXPECT_EQ(read.fileSize, 0u);
    EXPECT_EQ(read.sampleRate, 0u);

    BwfMetadata edited;
    edited.scene = "2";
    // Starts as true so that the false checked below must come from the writer.
    bool written = true;
    EXPECT_TRUE(returnsWithoutBlocking(fifo, [&] { written = BwfMetadataWriter::writeMetadata(fifo, edited); }));
    EXPECT_FALSE(written);

    // A device under a recording's name: nothing read, nothing written.
    const std::string device = dir.file("zero.wav");
    // /dev/zero never reports an end, so a reader that took it for a file and read on to the end
    // would not stop. The link gives it a name that looks like a recording.
    std::filesystem::create_symlink("/dev/zero", device);
    EXPECT_EQ(BwfMetadataReader::readMetadata(device).channels, 0u);
    EXPECT_FALSE(BwfMetadataWriter::writeMetadata(device, edited));
}
#endif

TEST(BwfMetadataWriterTest, NotesEditLeavesTheSpeedSectionsNoteAlone)
{
    // The same tag name occurs at two levels. A plain search for the first NOTE would find the one
    // in SPEED, which comes first here, and overwrite the camera remark.
    const std::string speedFirst =
        "<BWFXML>\n  <SPEED>\n    <NOTE>camera overcranked</NOTE>\n    <TIMECODE_RATE>25</TIMECODE_RATE>\n  </SPEED>\n"
        "  <NOTE>plane</NOTE>\n  <SCENE>4</SCENE>\n</BWFXML>\n";
    // Here the take has no note of its own. The writer must insert one before the root end and not
    // reuse the one in SPEED.
    const std::string speedOnly =
        "<BWFXML>\n  <SPEED>\n    <NOTE>camera overcranked</NOTE>\n  </SPEED>\n  <SCENE>4</SCENE>\n</BWFXML>\n";
    for (const std::string& ixml : {speedFirst, speedOnly}) {
        TempDir dir;
        const std::string bytes = WavBuilder{}.fmt(48000, 24, 2).ixml(ixml, 1024, '\0').frames(20).bytes();
        BwfMetadata edited;
        edited.notes = "no plane";
        const Save s = save(dir, bytes, edited);
        EXPECT_TRUE(s.result);
        // The reader has to follow the same rule: the SPEED note is not the take's note, so in the
        // second file there is none.
        EXPECT_EQ(s.readBefore.notes, ixml == speedFirst ? "plane" : "");
        EXPECT_EQ(s.readAfter.notes, "no plane");
        // Byte for byte the same up to the take's note (the SPEED section and
        // its note included); the rest of the text follows the new note.
        const size_t note = ixml == speedFirst ? s.before.find("<NOTE>plane") : s.before.find("</BWFXML>");
        ASSERT_NE(note, std::string::npos);
        EXPECT_EQ(s.after.substr(0, note), s.before.substr(0, note));
        // (The line break after the root end is room, NUL-filled like the rest.)
        const std::string expectedRest = ixml == speedFirst ? "<NOTE>no plane</NOTE>\n  <SCENE>4</SCENE>\n</BWFXML>"
                                                            : "  <NOTE>no plane</NOTE>\n</BWFXML>";
        EXPECT_EQ(s.after.substr(note, expectedRest.size()), expectedRest);
        // The text has grown, but into the NUL fill, so neither the chunk nor the file gets
        // longer.
        EXPECT_EQ(s.after.size(), s.before.size());
        EXPECT_EQ(writecheck::chunkBody(s.after, "data"), writecheck::chunkBody(s.before, "data"));
    }
}

// Each stored copy is compared with the wanted value, not the merged one:
// the iXML says scene 12 and the description D1, so scene 12 rewrites the
// description's line. A rate the description does not state is not added.
TEST(BwfMetadataWriterTest, SceneEqualToTheMergedValueStillRewritesAStaleDescriptionLine)
{
    TempDir dir;
    const std::string bytes = fullFile("aSCENE=D1\n");
    BwfMetadata edited;
    edited.scene = "12";
    edited.take = "9";
    const Save s = save(dir, bytes, edited);
    EXPECT_TRUE(s.result);
    // The take line is new, because the Description had none to replace. The frame rate is known
    // from the iXML, yet no aSPEED line appears.
    EXPECT_EQ(s.readAfter.description, "aSCENE=12\naTAKE=9\n");
    EXPECT_EQ(s.readAfter.scene, "12");
    EXPECT_EQ(s.readAfter.take, "9");
}

TEST(BwfMetadataWriterTest, TooLongDescriptionStillWritesTheIxml)
{
    TempDir dir;
    // 250 characters and the 10 of the new scene line would make 260, too many for 256. Without an
    // iXML chunk the same situation fails the save; here the iXML holds the scene and the reader
    // prefers it, so the save succeeds.
    const std::string freeText(250, 'f');
    const std::string bytes = fullFile(freeText);
    BwfMetadata edited;
    edited.scene = "14";
    const Save s = save(dir, bytes, edited);
    EXPECT_TRUE(s.result);
    EXPECT_EQ(s.readAfter.scene, "14");
    EXPECT_EQ(s.readAfter.description, freeText);
    writecheck::expectUnchangedOutside(s.before, s.after, rangesOf(bytes).ixml);
}

// A Description with no room for a line per change still loses its stale
// lines; the iXML keeps what it has no room for, and saving again writes
// nothing more.
TEST(BwfMetadataWriterTest, FullDescriptionStillLosesItsStaleLines)
{
    TempDir dir;
    // The filler line has 4 + 230 + 1 = 235 bytes. With the 10 of the scene line that makes 245,
    // which fits; the note line would add 6 + 38 + 1 = 45 and bring it to 290. So the scene line
    // is corrected and the note is left to the iXML.
    const std::string filler = "MIC=" + std::string(230, 'm') + "\n";
    const std::string bytes = fullFile("aSCENE=12\n" + filler);
    BwfMetadata edited;
    edited.scene = "13";
    edited.notes = "a note with no room in the Description";
    const Save s = save(dir, bytes, edited);
    EXPECT_TRUE(s.result);
    EXPECT_EQ(s.readAfter.description, "aSCENE=13\n" + filler);
    EXPECT_EQ(s.readAfter.scene, "13");
    EXPECT_EQ(s.readAfter.notes, edited.notes);
    // Starts as true, so the check proves that the writer reports no change. The Description still
    // lacks the note, and a writer that took this for a pending change would rewrite the file on
    // each save.
    bool changed = true;
    EXPECT_TRUE(BwfMetadataWriter::writeMetadata(dir.file("take.wav"), edited, &changed));
    EXPECT_FALSE(changed);
}

// Each case states what the file can hold and what follows for the save as a whole: if one of the
// requested values has no place in which the reader would find it, none of the others is written
// either.
TEST(BwfMetadataWriterTest, PartsFollowTheChunksTheFileHas)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(BwfMetadata&)> edit;
        bool result;
        std::function<void(const BwfMetadata&)> check;
        bool touchesBext;
    };
    // The flags have no line in the Description, so without iXML they cannot be stored. A track
    // name can be, if the Description already has a line for that track: aTRK1 exists and is
    // rewritten, a second track has none and fails the save. In a full iXML, take 30 is one byte
    // longer than 3, and an inserted wild track element would need more than that.
    const Case cases[] = {
        {"only circled: bext untouched", fullFile(kDescriptionA), [](BwfMetadata& e) { e.circled = true; }, true,
         [](const BwfMetadata& r) { EXPECT_TRUE(r.circled); }, false},
        {"iXML without bext", WavBuilder{}.fmt(48000, 24, 1).ixml(kIxml, 2048, '\0').frames(10).bytes(),
         [](BwfMetadata& e) { e.scene = "20"; }, true, [](const BwfMetadata& r) { EXPECT_EQ(r.scene, "20"); }, false},
        {"bext without iXML: description read back",
         WavBuilder{}.fmt(48000, 24, 1).bext(bextWith(kDescriptionA)).frames(10).bytes(),
         [](BwfMetadata& e) { e.scene = "20"; }, true, [](const BwfMetadata& r) { EXPECT_EQ(r.scene, "20"); }, true},
        // Only an iXML chunk can keep a flag: the save fails and the scene is
        // not written either.
        {"bext without iXML and circled: nothing written",
         WavBuilder{}.fmt(48000, 24, 1).bext(bextWith(kDescriptionA)).frames(10).bytes(),
         [](BwfMetadata& e) { e.scene = "20"; e.circled = true; }, false,
         [](const BwfMetadata& r) { EXPECT_EQ(r.scene, "12"); EXPECT_FALSE(r.circled); }, false},
        {"bext without iXML and wild track: nothing written",
         WavBuilder{}.fmt(48000, 24, 1).bext(bextWith(kDescriptionA)).frames(10).bytes(),
         [](BwfMetadata& e) { e.notes = "n"; e.wildTrack = true; }, false,
         [](const BwfMetadata& r) { EXPECT_FALSE(r.wildTrack); }, false},
        // A track name the description keeps is rewritten there.
        {"bext without iXML and a track name: the description's track line",
         WavBuilder{}.fmt(48000, 24, 1).bext(bextWith(kDescriptionA + "aTRK1=Boom\n")).frames(10).bytes(),
         [](BwfMetadata& e) { e.scene = "20"; e.tracks = {{1, "Lav", ""}}; }, true,
         [](const BwfMetadata& r) {
             // The track line is rewritten where it stands, and the other lines stay in order, so
             // the text differs from the old one in two values.
             EXPECT_EQ(r.scene, "20");
             ASSERT_EQ(r.tracks.size(), 1u);
             EXPECT_EQ(r.tracks[0].name, "Lav");
             EXPECT_EQ(r.description, "aSCENE=20\naTAKE=3\naTAPE=R1\naSPEED=23.976-ND\naTRK1=Lav\n");
         },
         true},
        {"bext without iXML and a track name it does not keep: nothing written",
         WavBuilder{}.fmt(48000, 24, 1).bext(bextWith(kDescriptionA + "aTRK1=Boom\n")).frames(10).bytes(),
         [](BwfMetadata& e) { e.scene = "20"; e.tracks = {{1, "Boom", ""}, {2, "Lav", ""}}; }, false,
         [](const BwfMetadata& r) { EXPECT_EQ(r.scene, "12"); ASSERT_EQ(r.tracks.size(), 1u); EXPECT_EQ(r.tracks[0].name, "Boom"); },
         false},
        // The iXML keeps take 3 and the reader prefers it: the save fails and
        // the description is left alone too, so the file holds one take.
        {"full iXML: the save fails and writes nothing",
         fullFile(kDescriptionA, kIxml.substr(0, kIxml.size() - 1), 0), [](BwfMetadata& e) { e.take = "30"; }, false,
         [](const BwfMetadata& r) {
             EXPECT_EQ(r.take, "3");
             EXPECT_EQ(CantarMetadataParser::parseDescription(r.description).take, "3");
         },
         false},
        {"full iXML, only iXML fields", fullFile(kDescriptionA, kIxml.substr(0, kIxml.size() - 1), 0),
         [](BwfMetadata& e) { e.wildTrack = true; }, false, [](const BwfMetadata& r) { EXPECT_FALSE(r.wildTrack); }, false},
        {"more edited tracks than the file has", fullFile(kDescriptionA),
         [](BwfMetadata& e) { e.tracks = {{1, "Boom", "BOOM"}, {2, "Lav", "LAV"}, {3, "Extra", ""}}; }, false,
         [](const BwfMetadata& r) { EXPECT_EQ(r.tracks.size(), 2u); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Save s = saveEdit(dir, c.bytes, c.edit);
        EXPECT_EQ(s.result, c.result);
        c.check(s.readAfter);
        const Ranges r = rangesOf(c.bytes);
        // The iXML range is allowed in each case and is empty when there is no such chunk. For
        // failed saves this is too generous, so the check below demands identical bytes.
        writecheck::expectUnchangedOutside(s.before, s.after, join({r.ixml, c.touchesBext ? r.description : std::vector<Range>{}}));
        EXPECT_EQ(writecheck::chunkBody(s.after, "data"), writecheck::chunkBody(s.before, "data"));
        if (!c.result) {
            EXPECT_EQ(s.after, s.before) << "a failed save writes nothing";
        }
    }
}

TEST(BwfMetadataWriterTest, ChunkBeyondFourGiBCountsAsAbsent)
{
    TempDir dir;
    const std::string path = dir.file("huge.wav");
    // A JUNK chunk of almost 4 GiB pushes the iXML past 4 GiB; the hole is
    // sparse, so the file takes no disk.
    const uint32_t junk = 0xFFFFFFF0u;
    // The header takes 44 bytes: 12 for the file, 24 for fmt and 8 for JUNK. The iXML chunk
    // therefore starts at 44 + 4,294,967,280 = 4,294,967,324, just 28 bytes past what 32 bits can
    // address.
    std::string head = WavBuilder{}.fmt(48000, 16, 1).chunk("JUNK", "").declaredSize(junk).bytes();
    // The builder makes a complete file, and dropping its first 12 bytes leaves the bare chunk,
    // header included.
    const std::string ixml = WavBuilder{}.ixml(kIxml, 1024, '\0').bytes().substr(12);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
        // Seeking past the end and then writing leaves a hole that reads as zeros.
        out.seekp(static_cast<std::streamoff>(head.size() + junk));
        out.write(ixml.data(), static_cast<std::streamsize>(ixml.size()));
        ASSERT_TRUE(out.good());
    }
    const uint64_t size = std::filesystem::file_size(path);
    ASSERT_GT(size, uint64_t{1} << 32);

    BwfMetadata edited;
    edited.scene = "99";
    // The file has no bext chunk and its iXML is out of reach, so nothing can take the scene. A
    // position cut down to 32 bits would point back near the start of the file, and writing there
    // would damage it.
    EXPECT_FALSE(BwfMetadataWriter::writeMetadata(path, edited));
    EXPECT_EQ(std::filesystem::file_size(path), size);
    std::ifstream in(path, std::ios::binary);
    // Only the end of the file is compared, together with its size, which avoids reading 4 GiB of
    // zeros.
    in.seekg(static_cast<std::streamoff>(size - ixml.size()));
    std::string tail(ixml.size(), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    EXPECT_EQ(tail, ixml);
}

TEST(BwfMetadataWriterTest, LittleEndianWritersAndFixedStrings)
{
    std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
    BwfMetadataWriter::writeUint16LE(s, 0x0102);
    BwfMetadataWriter::writeUint32LE(s, 0x03040506);
    BwfMetadataWriter::writeUint64LE(s, 0x0708090A0B0C0D0EULL);
    // The width includes the closing NUL: "abcdef" in 4 bytes becomes "abc" and a NUL, and "x" in
    // 3 bytes gets two NULs. With the 2 + 4 + 8 bytes of the numbers the total is 21.
    BwfMetadataWriter::writeFixedString(s, "abcdef", 4);
    BwfMetadataWriter::writeFixedString(s, "x", 3);
    EXPECT_EQ(s.str(), std::string("\x02\x01\x06\x05\x04\x03\x0E\x0D\x0C\x0B\x0A\x09\x08\x07"
                                   "abc\0x\0\0", 21));
    // Skips the 16-bit number, so the read starts at the 32-bit one and must give back the value
    // that was written.
    s.seekg(2);
    EXPECT_EQ(BwfMetadataWriter::readUint32LE(s), 0x03040506u);

    std::stringstream field(std::string(8, '#'), std::ios::in | std::ios::out | std::ios::binary);
    // Takes a width of 4 and a position of 2. Three characters and a NUL land on bytes 2 to 5, and
    // the marks on both sides show that nothing outside the field is touched.
    BwfMetadataWriter::writeString(field, "hello", 4, 2);
    EXPECT_EQ(field.str(), std::string("##hel\0##", 8));
}

} // namespace
