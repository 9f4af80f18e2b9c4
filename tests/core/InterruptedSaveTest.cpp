// A save stopped by force between its writes (the program killed, the card
// pulled) leaves a file that reads wholly as before or wholly as saved, and
// saving the same values again brings every stored copy of every value up to
// date. This file stands in for the C library's pwrite (forwarding to it) to
// stop a save in a child process at its k-th write, or to fail that write or
// every write from it on.
#include "BwfMetadataReader.h"
#include "BwfMetadataWriter.h"
#include "CantarMetadataParser.h"

#include "TempDir.h"
#include "WavBuilder.h"
#include "WriteCheck.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace {

enum class AtWrite { Pass, Kill, Fail, FailFromThenOn };
AtWrite atWrite = AtWrite::Pass;
int stopAt = 0;     // the write (counted from 1) that is stopped
// Counts writes while atWrite is not Pass. A forked child works on its own copy, so what it counts
// doesn't reach the parent.
int writesSeen = 0;

ssize_t realPwrite(int fd, const void* buf, size_t n, off_t at)
{
    using Fn = ssize_t (*)(int, const void*, size_t, off_t);
    // RTLD_NEXT looks for the definition that follows this one in search order. A plain call to
    // pwrite here would land in the replacement below and recurse without end. The static keeps
    // the lookup to one.
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "pwrite"));
    return real(fd, buf, n, at);
}

} // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t at)
{
    if (atWrite == AtWrite::FailFromThenOn && ++writesSeen >= stopAt) {
        errno = ENOSPC;
        return -1;
    }
    if (atWrite != AtWrite::Pass && atWrite != AtWrite::FailFromThenOn && ++writesSeen == stopAt) {
        if (atWrite == AtWrite::Kill)
            ::raise(SIGKILL);
        errno = EIO;
        return -1;
    }
    return realPwrite(fd, buf, n, at);
}

namespace {

// The values a save asks for, as the record reads them.
struct Values {
    // valuesOf and kOld fill these members by position, so a change of order here must be made in
    // both of them too.
    std::string scene, take, tape, notes, project, track1;
    uint64_t start = 0;
    bool circled = false;
    bool operator==(const Values&) const = default;
};

// Stands for the track list by its first name, or by an empty text when the list is empty.
Values valuesOf(const BwfMetadata& r)
{
    return {r.scene, r.take, r.tape, r.notes, r.project, r.tracks.empty() ? "" : r.tracks[0].name, r.timeReference,
            r.circled};
}

// Joins the values into one line, so that a mismatch prints all of them. kOld gives
// "OLD1|OLD2|OLD3|OLD4 note|OLD5|OLDTRK|172800000|-".
std::string shown(const Values& v)
{
    return v.scene + "|" + v.take + "|" + v.tape + "|" + v.notes + "|" + v.project + "|" + v.track1 + "|"
        + std::to_string(v.start) + "|" + (v.circled ? "circled" : "-");
}

// Each text carries "OLD", so a search for those three letters finds any copy a save left behind.
// The start is one hour at 48000 samples a second: 48000 * 3600 = 172,800,000.
const Values kOld{"OLD1", "OLD2", "OLD3", "OLD4 note", "OLD5", "OLDTRK", 172'800'000, false};

// States the start time twice, under SPEED and under BEXT, beside the copy in the bext chunk. The
// second track carries no "OLD" because the edits leave it as it is.
const std::string kIxml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n"
    "  <PROJECT>OLD5</PROJECT>\n  <SCENE>OLD1</SCENE>\n  <TAKE>OLD2</TAKE>\n  <TAPE>OLD3</TAPE>\n"
    "  <NOTE>OLD4 note</NOTE>\n  <CIRCLED>FALSE</CIRCLED>\n"
    "  <SPEED>\n    <TIMECODE_RATE>25</TIMECODE_RATE>\n    <TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE>\n"
    "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>\n"
    "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>172800000</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>\n  </SPEED>\n"
    "  <BEXT>\n    <BWF_TIME_REFERENCE_LOW>172800000</BWF_TIME_REFERENCE_LOW>\n"
    "    <BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH>\n  </BEXT>\n"
    "  <TRACK_LIST>\n"
    "    <TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>OLDTRK</NAME><FUNCTION>BOOM</FUNCTION></TRACK>\n"
    "    <TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>Lav</NAME><FUNCTION>LAV</FUNCTION></TRACK>\n"
    "  </TRACK_LIST>\n"
    "</BWFXML>\n";

// Takes the start from kOld, so the bext chunk and the iXML agree before the save.
BextFields bextWith(const std::string& description)
{
    BextFields b;
    b.description = description;
    b.originator = "Recorder";
    b.timeReference = kOld.start;
    return b;
}

// hasIxml tells the checks whether there is an iXML copy to examine and whether the circled flag
// can be kept.
struct Fixture {
    const char* name;
    std::string bytes;
    bool hasIxml;
};

std::vector<Fixture> fixtures()
{
    // A Sound Devices style description beside a full iXML, and a
    // description-only file as Zoom F-series recorders write.
    const std::string soundDevices = "sSCENE=OLD1\r\nsTAKE=OLD2\r\nsTAPE=OLD3\r\nsPROJECT=OLD5\r\nsTRK1=OLDTRK\r\n"
                                     "sNOTE=OLD4 note\r\nsSWVER=2.67\r\n";
    // The project sits in the aTAG line here and in sPROJECT in the other description;
    // expectEveryCopyAgrees looks for it in parsed.tag in both cases.
    const std::string codecOnly = "aSCENE=OLD1\naTAKE=OLD2\naTAPE=OLD3\naTAG=OLD5\naNOTE=OLD4 note\naTRK1=OLDTRK\n";
    return {
        {"bext and iXML",
         WavBuilder{}.fmt(48000, 24, 2).bext(bextWith(soundDevices)).ixml(kIxml, 4096, '\0').frames(2000).bytes(), true},
        {"iXML before bext",
         WavBuilder{}.fmt(48000, 24, 2).ixml(kIxml, 4096, '\0').bext(bextWith(soundDevices)).frames(2000).bytes(), true},
        {"bext only", WavBuilder{}.fmt(48000, 24, 2).bext(bextWith(codecOnly)).frames(2000).bytes(), false},
    };
}

// The new texts differ in how they compare with the old lengths: the scene grows from 4 to 11
// characters, the take stays at 4 and the note shrinks from 9 to 4. None contains "OLD", which the
// search for leftovers relies on.
BwfMetadata editsFor(const BwfMetadata& before, bool hasIxml)
{
    BwfMetadata e;
    e.scene = "NEW scene 1";
    e.take = "NEW2";
    e.tape = "NEW tape 3";
    e.notes = "NEW4";
    e.project = "NEW project 5";
    e.timeReference = 2 * kOld.start;
    e.tracks = before.tracks;
    // The list is copied from the file, so the channel indexes and the second track stay as read.
    // at() throws if a fixture has no track.
    e.tracks.at(0).name = "NEW track";
    e.circled = hasIxml;  // only an iXML chunk keeps the flag
    return e;
}

// Every place the file keeps a requested value states the new one: the bext
// TimeReference, the description's lines (no old value left in any maker's
// line) and, read on its own, the iXML.
void expectEveryCopyAgrees(const std::string& bytes, const BwfMetadata& edited, bool hasIxml)
{
    uint64_t pos = 0;
    uint32_t size = 0;
    ASSERT_TRUE(writecheck::chunkAt(bytes, "bext", pos, size));
    uint64_t stored = 0;
    // The eight bytes at offset 338 of the bext body are little-endian, so the loop starts at the
    // highest. For 345,600,000 (0x14997000) the file holds 00 70 99 14 and four zeros. The cast
    // stops a byte such as 0x99 from being sign-extended over the rest.
    for (int i = 7; i >= 0; --i)
        stored = (stored << 8) | static_cast<unsigned char>(bytes[pos + 338 + i]);
    EXPECT_EQ(stored, edited.timeReference) << "bext TimeReference";

    // The Description field is 256 bytes wide; c_str() cuts the text at the first NUL, so the
    // padding is not compared.
    const std::string description = bytes.substr(pos, 256).c_str();
    EXPECT_EQ(description.find("OLD"), std::string::npos) << description;
    const CantarMetadata parsed = CantarMetadataParser::parseDescription(description);
    EXPECT_EQ(parsed.scene, edited.scene);
    EXPECT_EQ(parsed.take, edited.take);
    EXPECT_EQ(parsed.tape, edited.tape);
    EXPECT_EQ(parsed.note, edited.notes);
    EXPECT_EQ(parsed.tag, edited.project);
    ASSERT_FALSE(parsed.trackNames.empty());
    EXPECT_EQ(parsed.trackNames[0], edited.tracks[0].name);

    if (hasIxml) {
        const std::string ixml = writecheck::chunkBody(bytes, "iXML");
        EXPECT_EQ(ixml.find("OLD"), std::string::npos) << ixml;
        // A blank record has no description to fall back on, so a value missing from the iXML
        // shows up as a mismatch.
        BwfMetadata own;
        BwfMetadataReader::parseIxml(ixml, own);
        EXPECT_EQ(shown(valuesOf(own)), shown(valuesOf(edited)));
    }
}

// Raises k from 1, with a new file each time, until the child gets through its save. A save of
// three writes is killed at k = 1, 2 and 3 and completes at k = 4. A save that needs eight or more
// never completes within the loop, and the check after it fails.
TEST(InterruptedSave, StoppedAtAnyWriteReadsWhollyOldOrNewAndTheNextSaveRepairs)
{
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        int completedAt = 0;
        for (int k = 1; k <= 8 && completedAt == 0; ++k) {
            SCOPED_TRACE("killed at write " + std::to_string(k));
            TempDir dir;
            const std::string path = dir.file("take.wav");
            ASSERT_TRUE(WavBuilder::writeFile(path, f.bytes));
            const BwfMetadata before = BwfMetadataReader::readMetadata(path);
            ASSERT_EQ(shown(valuesOf(before)), shown(kOld));
            const BwfMetadata edited = editsFor(before, f.hasIxml);

            // The child sets the mode in its own copy of the globals, so the parent stays at Pass
            // and its later saves run unhindered. The child leaves through _exit, which runs no
            // destructors, so it does not destroy the TempDir the parent still needs.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                atWrite = AtWrite::Kill;
                stopAt = k;
                const bool ok = BwfMetadataWriter::writeMetadata(path, edited);
                ::_exit(ok ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0) << "the save failed";
                completedAt = k;
            } else {
                // Death by another signal, such as a crash in the writer, is not accepted as a
                // stop.
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            }

            const std::string stopped = WavBuilder::readFile(path);
            EXPECT_EQ(writecheck::chunkBody(stopped, "data"), writecheck::chunkBody(f.bytes, "data"));
            // A mixture, such as the new scene beside the old take, equals neither set and fails.
            const Values read = valuesOf(BwfMetadataReader::readMetadata(path));
            EXPECT_TRUE(read == kOld || read == valuesOf(edited)) << shown(read);

            // One more save of the same values mends whatever the stop left.
            bool changed = false;
            EXPECT_TRUE(BwfMetadataWriter::writeMetadata(path, edited, &changed));
            const std::string repaired = WavBuilder::readFile(path);
            // The flag must tell whether bytes changed: if the stopped file was already complete,
            // this save has nothing to do and must report false.
            EXPECT_EQ(changed, repaired != stopped);
            EXPECT_EQ(writecheck::chunkBody(repaired, "data"), writecheck::chunkBody(f.bytes, "data"));
            EXPECT_EQ(shown(valuesOf(BwfMetadataReader::readMetadata(path))), shown(valuesOf(edited)));
            expectEveryCopyAgrees(repaired, edited, f.hasIxml);

            // Then nothing is left to write.
            EXPECT_TRUE(BwfMetadataWriter::writeMetadata(path, edited, &changed));
            EXPECT_FALSE(changed);
        }
        // A value of 1 means the save made no write through pwrite, and 0 means the loop ran out
        // before a save completed; either way the test has not shown what it is for.
        EXPECT_GT(completedAt, 1) << "the save was never stopped part way";
    }
}

// Saves the fixture's edits into a fresh copy of it while its writes fail as
// mode says, from write k.
struct FailingSave {
    bool ok = false;
    bool changed = false;
    int writesSeen = 0;
    std::string bytesAfter;
};

FailingSave saveWhileWritesFail(const Fixture& f, AtWrite mode, int k, bool changedBefore)
{
    TempDir dir;
    const std::string path = dir.file("take.wav");
    FailingSave save;
    if (!WavBuilder::writeFile(path, f.bytes)) {
        ADD_FAILURE() << "cannot write the fixture";
        return save;
    }
    const BwfMetadata edited = editsFor(BwfMetadataReader::readMetadata(path), f.hasIxml);
    atWrite = mode;
    stopAt = k;
    writesSeen = 0;
    save.changed = changedBefore;
    save.ok = BwfMetadataWriter::writeMetadata(path, edited, &save.changed);
    save.writesSeen = writesSeen;
    atWrite = AtWrite::Pass;
    save.bytesAfter = WavBuilder::readFile(path);
    return save;
}

TEST(InterruptedSave, AFailedWriteAtAnyPointLeavesTheFileAsItWas)
{
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        bool completed = false;
        for (int k = 1; k <= 8 && !completed; ++k) {
            SCOPED_TRACE("write " + std::to_string(k) + " fails");
            const FailingSave save = saveWhileWritesFail(f, AtWrite::Fail, k, true);
            completed = save.writesSeen < k;
            EXPECT_EQ(save.ok, completed);
            EXPECT_EQ(save.changed, completed);
            if (!completed) {
                EXPECT_EQ(save.bytesAfter, f.bytes);
            }
        }
        EXPECT_TRUE(completed);
    }
}

TEST(InterruptedSave, AFileWhoseRestoreFailsTooCountsAsChanged)
{
    // The disk fills at write k: the save fails, and so does every write that
    // would put the original bytes back. Whatever the file then holds, a
    // caller told "unchanged" would keep showing what it read before.
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        bool sawHalfWritten = false;
        for (int k = 1; k <= 4; ++k) {
            SCOPED_TRACE("writes fail from write " + std::to_string(k) + " on");
            const FailingSave save = saveWhileWritesFail(f, AtWrite::FailFromThenOn, k, false);
            EXPECT_EQ(save.ok, save.writesSeen < k);
            EXPECT_TRUE(save.changed);
            sawHalfWritten = sawHalfWritten || (!save.ok && save.bytesAfter != f.bytes);
        }
        // With bext and iXML to write, the first write lands before the disk fills.
        EXPECT_EQ(sawHalfWritten, f.hasIxml);
    }
}

} // namespace
