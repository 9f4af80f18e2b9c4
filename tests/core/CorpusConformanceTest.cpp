// Real recorder files against the values their makers' tools and peer
// libraries state (corpus EXPECTED.tsv). Every row is either checked against
// the record or named below as a fact the record does not hold, so a new row
// cannot be skipped silently.
#include "BwfMetadataReader.h"

#include "Corpus.h"
#include "MetadataCompare.h"
#include "TempDir.h"
#include "Timecode.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

// One data line of the expectation table: which files it covers, which fact it states and the
// stated value as text.
struct Row {
    std::string files;
    std::string field;
    std::string value;
    // Counted from one with the header and blank lines included, so a failure message points at
    // the line an editor shows.
    int line = 0;
};

// The table lies beside the corpus directory, not in it. parent_path only drops a closing slash if
// there is one, so the directory has to come without it. Without a corpus the result is empty.
std::string expectedTsvPath()
{
    const std::string dir = corpus::filesDir();
    return dir.empty() ? std::string() : (std::filesystem::path(dir).parent_path() / "EXPECTED.tsv").string();
}

// A table that cannot be opened gives no rows rather than an error; the caller has to assert that
// the list is not empty.
std::vector<Row> readExpected()
{
    std::vector<Row> rows;
    std::ifstream in(expectedTsvPath());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before the skip below, so that skipped lines do not shift the numbers of later
        // rows.
        ++number;
        if (number == 1 || line.empty())
            continue; // header
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t'))
            cols.push_back(col);
        // Columns after the third are ignored.
        if (cols.size() >= 3)
            rows.push_back(Row{cols[0], cols[1], cols[2], number});
    }
    return rows;
}

// Strips blanks only, not tabs. A text of nothing but blanks has no first position and gives an
// empty string.
std::string trimmed(const std::string& s)
{
    const size_t b = s.find_first_not_of(' ');
    const size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A file column is one name, a shell glob or a comma-separated list.
std::vector<std::string> expandFiles(const std::string& pattern)
{
    std::vector<std::string> out;
    std::stringstream ss(pattern);
    std::string part;
    // Results follow the order of the parts, then the corpus order within a part. A name matched
    // by two parts is listed twice, and a part that matches nothing adds nothing, which the caller
    // reports when the whole list stays empty.
    while (std::getline(ss, part, ',')) {
        // In "a.wav, b.wav" the second part starts with a blank and would match no file untrimmed.
        part = trimmed(part);
        for (const std::string& name : corpus::fileNames())
            if (fnmatch(part.c_str(), name.c_str(), 0) == 0)
                out.push_back(name);
    }
    return out;
}

// Empty pieces are kept, so "a\r\nb\r\n" gives "a", "b" and "", and an empty text gives one empty
// piece. The separator must not be empty: the search position would then never advance and the
// loop would not end.
std::vector<std::string> split(const std::string& s, const std::string& sep)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return out;
        from = at + sep.size();
    }
}

// "T1=MKH516 A; T2=Boom" as channel index -> name.
std::map<int, std::string> trackNames(const std::string& list)
{
    std::map<int, std::string> out;
    for (const std::string& item : split(list, "; ")) {
        // For "T1=MKH516 A" the sign is at position 2, so the one character after T gives index 1
        // and the rest is the name. Later equals signs stay in the name. Items without a leading T
        // or an equals sign are skipped, and a repeated index keeps the last name.
        const size_t eq = item.find('=');
        if (item.size() > 1 && item[0] == 'T' && eq != std::string::npos)
            out[std::stoi(item.substr(1, eq - 1))] = item.substr(eq + 1);
    }
    return out;
}

// Formats whole seconds, so 3661 gives "01:01:01". Hours are not wrapped at 24.
std::string clock(long long seconds)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buf;
}

// Start timecode as the main window counts it: timeReference in the stamp
// rate (else the sample rate), frames at the nominal rate.
// The start as the record's timecode rate and the core labeller give it.
std::string startTimecode(const BwfMetadata& m)
{
    // A zero stamp rate means none was stated, so the samples are then counted at the audio rate.
    const uint32_t rate = m.tcSampleRate ? m.tcSampleRate : m.sampleRate;
    // A zero reference counts as no start, and without a rate the samples cannot be turned into
    // frames, so the label stays empty instead of reading as midnight.
    if (m.timeReference == 0 || rate == 0 || m.frameRate <= 0)
        return "";
    return Timecode::fromSamples(m.timeReference, rate, m.frameRate, m.dropFrame).toString();
}

uint64_t sampleCount(const BwfMetadata& m)
{
    // The count is recovered from seconds, so it is rounded: 11.0 s at 48000 Hz is 528000, and a
    // product that lands a hair below the whole number would lose a sample if it were cut off.
    return static_cast<uint64_t>(std::llround(m.duration * m.sampleRate));
}

using Check = std::function<void(const BwfMetadata&, const std::string& value, const std::string& path)>;

// Maps the exact field text of the table, bracketed remarks included, to the code that compares it
// with the record. A field spelled differently finds no entry and fails in the main test. The map
// is built on the first call and shared afterwards.
const std::map<std::string, Check>& checks()
{
    static const std::map<std::string, Check> table = {
        {"fmt.sample_rate", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(std::to_string(m.sampleRate), v); }},
        {"fmt.channels", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(std::to_string(m.channels), v); }},
        {"fmt.bits_per_sample", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(std::to_string(m.bitsPerSample), v); }},
        {"fmt.block_align", [](const BwfMetadata& m, const std::string& v, auto&) {
             // Bytes for one sample on all channels, worked out from other fields: 24-bit stereo
             // gives 2 * (24 / 8) = 6.
             EXPECT_EQ(std::to_string(m.channels * (m.bitsPerSample / 8)), v);
         }},
        {"fmt.byte_rate", [](const BwfMetadata& m, const std::string& v, auto&) {
             // Derived the same way: one 24-bit channel at 48000 Hz gives 48000 * 1 * 3 = 144000
             // bytes per second.
             EXPECT_EQ(std::to_string(m.sampleRate * m.channels * (m.bitsPerSample / 8)), v);
         }},
        {"data.frames", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(std::to_string(sampleCount(m)), v); }},
        {"data.bytes", [](const BwfMetadata& m, const std::string& v, auto&) {
             // sampleCount comes first in the product, so the whole of it is computed in 64 bits
             // and does not wrap for data above 4 GB.
             EXPECT_EQ(std::to_string(sampleCount(m) * m.channels * (m.bitsPerSample / 8)), v);
         }},
        {"duration_seconds (ffprobe format.duration)",
         [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_NEAR(m.duration, std::stod(v), 1e-6); }},
        {"riff.form", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.isRF64, v == "RF64"); }},
        {"riff.form_type", [](const BwfMetadata& m, const std::string& v, auto&) {
             // An ASSERT in these functions leaves only the function itself; the main loop goes on
             // with the next file.
             ASSERT_EQ(v, "WAVE");
             EXPECT_NE(m.sampleRate, 0u); // only a WAVE form gets its format read
         }},
        {"riff.size32 + 8", [](const BwfMetadata& m, auto&, const std::string& path) {
             // The stated number is not used; the record's size is compared with the size of the
             // file on disk.
             EXPECT_EQ(m.fileSize, std::filesystem::file_size(path));
         }},
        {"recorder (as documented)", [](const BwfMetadata& m, const std::string& v, auto&) {
             // "Sound Devices 702T": the model as the originator names it.
             EXPECT_NE(m.originator.find(v.substr(v.rfind(' ') + 1)), std::string::npos) << m.originator;
         }},
        {"bext.description (lines)", [](const BwfMetadata& m, const std::string& v, auto&) {
             // The table joins the lines with " | ", while the record keeps the raw text, so both
             // are split and compared as lists.
             std::vector<std::string> lines = split(m.description, "\r\n");
             // A closing CR LF leaves one empty piece that the table does not list. Only that one
             // is removed, so a blank line before the end still counts as a difference.
             if (!lines.empty() && lines.back().empty())
                 lines.pop_back();
             EXPECT_EQ(lines, split(v, " | "));
         }},
        {"bext.originator", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.originator, v); }},
        {"bext.originator (ffprobe encoded_by)", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.originator, v); }},
        {"bext.originator_reference", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.originatorReference, v); }},
        {"bext.origination_date", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.originationDate, v); }},
        {"bext.origination_date (ffprobe date)", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.originationDate, v); }},
        {"bext.origination_time", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.originationTime, v); }},
        {"bext.origination_time (ffprobe creation_time)",
         [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.originationTime, v); }},
        // The iXML SPEED stamp replaces the bext value; on these files both agree.
        {"bext.time_reference", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(std::to_string(m.timeReference), v); }},
        {"bext.coding_history", [](const BwfMetadata& m, const std::string& v, auto&) {
             // The sources print the text without its closing CR LF.
             EXPECT_EQ(m.codingHistory, v + "\r\n");
         }},
        {"bext.coding_history (prefix; the issue shows trailing spaces after it)",
         [](const BwfMetadata& m, const std::string& v, auto&) {
             // The text must start with the stated value, and whatever follows may hold blanks
             // only. A text shorter than the value fails here, and the search below then simply
             // finds nothing.
             EXPECT_EQ(m.codingHistory.substr(0, v.size()), v);
             EXPECT_EQ(m.codingHistory.find_first_not_of(' ', v.size()), std::string::npos);
         }},
        {"ixml.PROJECT", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.project, v); }},
        {"ixml.SCENE", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.scene, v); }},
        {"ixml.TAKE", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.take, v); }},
        {"ixml.TAPE", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.tape, v); }},
        {"ixml.TRACK[CHANNEL_INDEX=1]/NAME", [](const BwfMetadata& m, const std::string& v, auto&) {
             // Stops before front(), which is undefined on an empty list.
             ASSERT_FALSE(m.tracks.empty());
             EXPECT_EQ(m.tracks.front().channelIndex, 1);
             EXPECT_EQ(m.tracks.front().name, v);
         }},
        {"report.channels", [](const BwfMetadata& m, const std::string& v, auto&) {
             // Compares the count in front of a bracket; without a bracket the whole value is
             // used.
             EXPECT_EQ(std::to_string(m.channels), v.substr(0, v.find('(')));
         }},
        {"report.tape", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.tape, v); }},
        {"report.scene", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(m.scene, v); }},
        {"report.take", [](const BwfMetadata& m, const std::string& v, auto&) {
             // The peer's report zero-pads the take; the 702T's iXML says "1" and the record keeps that text.
             const bool padded = m.filename.rfind("A101", 0) == 0;
             // For names that start with A101 the value goes through a number to lose its zeros,
             // so "001" is compared as "1". Other files keep their zeros in the record and are
             // compared as text.
             EXPECT_EQ(m.take, padded ? std::to_string(std::stoi(v)) : v);
         }},
        {"report.sample_rate", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(std::to_string(m.sampleRate), v); }},
        {"report.frame_rate", [](const BwfMetadata& m, const std::string& v, auto&) {
             // "23.97 ND" is the peer's two-decimal label of 24000/1001, non-drop.
             EXPECT_NEAR(m.frameRate, std::stod(v), 0.01);
             // Any label without " DF" counts as non-drop. The tolerance above accepts 23.976 for
             // 23.97, being 0.006 apart, but not 24, which is 0.03 apart.
             EXPECT_EQ(m.dropFrame, v.find(" DF") != std::string::npos);
         }},
        {"report.bit_depth", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(std::to_string(m.bitsPerSample), v); }},
        {"report.length", [](const BwfMetadata& m, const std::string& v, auto&) {
             // The duration is cut to whole seconds, not rounded: 11.9 s is expected as 00:00:11.
             EXPECT_EQ(clock(static_cast<long long>(m.duration)), v);
         }},
        {"report.start_tc", [](const BwfMetadata& m, const std::string& v, auto&) { EXPECT_EQ(startTimecode(m), v); }},
        {"report.notes", [](const BwfMetadata& m, const std::string& v, auto&) {
             // The table writes "(empty)" for a field that is stated to be blank.
             EXPECT_EQ(m.notes, v == "(empty)" ? "" : v);
         }},
        {"report.track_names", [](const BwfMetadata& m, const std::string& v, auto&) {
             // Keyed by channel index, so the order of the tracks does not matter, while a missing
             // or an extra track still makes the maps differ.
             std::map<int, std::string> ours;
             for (const BwfTrackInfo& t : m.tracks)
                 ours[t.channelIndex] = t.name;
             EXPECT_EQ(ours, trackNames(v));
         }},
        // A family lists the tracks of all its mono files; each file holds its own.
        {"report.track_names (family)", [](const BwfMetadata& m, const std::string& v, auto&) {
             const std::map<int, std::string> family = trackNames(v);
             // Guards the tracks[0] accesses below and states the rule for these files: exactly
             // one track each.
             ASSERT_EQ(m.tracks.size(), 1u);
             const auto it = family.find(m.tracks[0].channelIndex);
             // Stops before the iterator is read when the family does not list this channel.
             ASSERT_NE(it, family.end());
             EXPECT_EQ(m.tracks[0].name, it->second);
         }},
    };
    return table;
}

// Rows that state facts the record has no field for.
const std::set<std::string>& notRecordFields()
{
    // Matched by the exact field text. The main test looks here before it looks in checks(), so a
    // field named in both places would not be compared.
    static const std::set<std::string> fields = {
        "ixml.FILE_SET/FAMILY_NAME", "ixml.FILE_SET/FAMILY_UID", "ixml.STEINBERG", // not read by the reader
        "report.family",                                                         // grouping is the report's
        "peer assertions",                                                       // no literal values
        "audio.track_carries_LTC", "ltc.wall_clock_start_seconds (decoded from the audio, not from metadata)",
        "ds64.chunk_size", "fmt.chunk_size", "fmt.format_tag",                   // not kept in the record
        "same recording session (equal sample counts)",                          // checked in its own test
    };
    return fields;
}

} // namespace

// Walks the table row by row: expands the file column, finds the comparison for the field and runs
// it on the record of each matching file. Failures do not stop the walk, so one run shows every
// row that disagrees.
TEST(CorpusConformance, EveryExpectedValueThatMapsOntoTheRecord)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    const std::vector<Row> rows = readExpected();
    ASSERT_FALSE(rows.empty()) << "EXPECTED.tsv not found or empty";
    // Many rows name the same files, so each file is read once and its record kept for later rows.
    std::map<std::string, BwfMetadata> records;
    int checked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("EXPECTED.tsv line " + std::to_string(row.line) + ": " + row.field);
        const std::vector<std::string> files = expandFiles(row.files);
        // Tested before the skip below, so even a row that is not compared must name a file the
        // corpus holds.
        EXPECT_FALSE(files.empty()) << row.files;
        if (notRecordFields().count(row.field))
            continue;
        const auto check = checks().find(row.field);
        // A field in neither list is a failure, which forces whoever adds a row to map it or to
        // name it as not held.
        if (check == checks().end()) {
            ADD_FAILURE() << "no mapping for field '" << row.field << "'";
            continue;
        }
        for (const std::string& name : files) {
            SCOPED_TRACE(name);
            const std::string path = corpus::file(name);
            // Inserts an empty record if the name is new; fresh tells whether it still has to be
            // filled. The reference stays valid as the map grows.
            auto [it, fresh] = records.try_emplace(name);
            if (fresh)
                it->second = BwfMetadataReader::readMetadata(path);
            check->second(it->second, row.value, path);
            ++checked;
        }
    }
    // Counts pairs of row and file, not rows. It keeps the test from passing when hardly anything
    // was compared.
    EXPECT_GT(checked, 100);
}

TEST(CorpusConformance, OneTakeOnThreeFilesHasOneStartAndLength)
{
    // The first name also decides whether the test is skipped, so the three files are expected to
    // be present together.
    const std::string names[] = {"ZOOM0004_LR.WAV", "ZOOM0004_Tr1.WAV", "ZOOM0004_Tr2.WAV"};
    if (corpus::file(names[0]).empty())
        GTEST_SKIP() << corpus::kMissing;
    const BwfMetadata first = BwfMetadataReader::readMetadata(corpus::file(names[0]));
    // Pinned to a number because equal counts alone would also hold if every file were read as
    // empty.
    EXPECT_EQ(sampleCount(first), 633664u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const BwfMetadata m = BwfMetadataReader::readMetadata(corpus::file(name));
        EXPECT_EQ(sampleCount(m), sampleCount(first));
        // The bext clock, not the LTC in the Tr1 audio (about five hours later).
        EXPECT_EQ(m.timeReference, 2345328000u);
        EXPECT_EQ(m.frameRate, 0.0); // the H6 states no timecode rate anywhere
        EXPECT_TRUE(m.scene.empty()); // bext only, empty description
    }
}

// No peer states values for the Zoom F8 files; these are the corpus notes'
// observations of the files themselves.
TEST(CorpusConformance, ZoomF8DiscreteFilesMatchTheirObservedLayout)
{
    // The file's own track number and the channel index in its metadata are separate numberings:
    // Tr1 holds channel 3 and Tr7 holds channel 9, so one cannot be worked out from the other by
    // name.
    struct Case {
        const char* file;
        int32_t channelIndex;
        const char* name;
    };
    const Case cases[] = {
        {"Scene_1_2AG-T001_Tr1.WAV", 3, "BOOM"},   {"Scene_1_2AG-T001_Tr2.WAV", 4, "MID"},
        {"Scene_1_2AG-T001_Tr3.WAV", 5, "Jade"},   {"Scene_1_2AG-T001_Tr4.WAV", 6, "Quinn"},
        {"Scene_1_2AG-T001_Tr1_D.WAV", 7, "BOOM_D"}, {"Scene_1_2AG-T001_Tr2_D.WAV", 8, "MID_D"},
        {"Scene_1_2AG-T001_Tr7.WAV", 9, "Bob"},    {"Scene_1_2AG-T001_Tr8.WAV", 10, "Ajax"},
    };
    // One file stands for the set: without the first the test is skipped, with it the others are
    // expected too.
    if (corpus::file(cases[0].file).empty())
        GTEST_SKIP() << corpus::kMissing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const BwfMetadata m = BwfMetadataReader::readMetadata(corpus::file(c.file));
        EXPECT_EQ(m.channels, 1u);
        EXPECT_EQ(m.bitsPerSample, 24u);
        EXPECT_EQ(m.sampleRate, 48000u);
        EXPECT_DOUBLE_EQ(m.duration, 11.0);
        EXPECT_DOUBLE_EQ(m.frameRate, 25.0);
        EXPECT_FALSE(m.dropFrame);
        EXPECT_EQ(m.originator, "ZOOM F8");
        EXPECT_EQ(m.scene, "Scene_1_2AG");
        // The take is kept as text with its zeros; storing it as a number would lose them.
        EXPECT_EQ(m.take, "001");
        EXPECT_EQ(m.tape, "WINFO");
        // The iXML track wins over the description's "TR5=Tr1" style lines.
        ASSERT_EQ(m.tracks.size(), 1u);
        // Indexes tracks[0], which the size ASSERT above has secured.
        EXPECT_EQ(m.tracks[0].channelIndex, c.channelIndex);
        EXPECT_EQ(m.tracks[0].name, c.name);
        // Per-channel mixer state in a 512-byte field, ended by NULs.
        EXPECT_EQ(m.codingHistory.rfind("A=PCM,F=48000,W=24,M=mono,T=F8;VERSION=1.10;", 0), 0u);
        // A std::string can carry NULs inside it, so this finds padding that was copied along with
        // the text.
        EXPECT_EQ(m.codingHistory.find('\0'), std::string::npos);
    }
}

// Reads each corpus file in three ways, in one call, in three steps by path and in three steps on
// an open stream, and expects the same record from all of them.
TEST(CorpusConformance, SharedStreamReadsLikeThreeSeparateSteps)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    for (const std::string& name : corpus::fileNames()) {
        SCOPED_TRACE(name);
        const std::string path = corpus::file(name);
        const BwfMetadata a = BwfMetadataReader::readMetadata(path);
        BwfMetadata b;
        // The three steps fill one record in this order. iXML comes last because its stamp
        // replaces the time reference taken from bext.
        BwfMetadataReader::readFileInfo(path, b);
        BwfMetadataReader::readBextChunk(path, b);
        BwfMetadataReader::readIxmlChunk(path, b);
        expectSameRecord(a, b);

        BwfMetadata plain;
        // One stream serves all three steps with no rewind or clear() between them, so each step
        // has to cope with the position and the end-of-file state the one before it left.
        std::ifstream in(path, std::ios::binary);
        BwfMetadataReader::readFileInfo(in, plain);
        BwfMetadataReader::readBextChunk(in, plain);
        BwfMetadataReader::readIxmlChunk(in, plain);
        // A bare stream carries no path, so nothing that depends on the file's name can be filled
        // in from it.
        expectSameRecord(a, plain, false);
    }
}

// Every cut of a real file near a chunk boundary, as a copy cut short by a
// full card or an interrupted transfer would be: the reader neither crashes
// nor hangs, and what it reads obeys the record's rules.
TEST(CorpusConformance, TruncatedCopiesOfRealFilesReadSafely)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    const char* families[] = {"A101_1.WAV", "A101_1_1.WAV", "Sr001-001-06_01.WAV", "Scene_1_2AG-T001_Tr1.WAV",
                              "ZOOM0004_LR.WAV", "RF64-16bit-8kHz-stereo-reaper.wav"};
    TempDir dir;
    for (const char* name : families) {
        SCOPED_TRACE(name);
        const std::string bytes = WavBuilder::readFile(corpus::file(name));
        // Past the 12-byte RIFF header there must be something to cut; a file that could not be
        // read stops the test here.
        ASSERT_GT(bytes.size(), 12u);
        // Cuts in and just after the RIFF header: nothing at all, part of the header, exactly the
        // header (12), part of the first chunk header (13 and 19) and that header complete (20). A
        // set drops the repeats the walk below adds.
        std::set<size_t> cuts = {0, 4, 8, 11, 12, 13, 19, 20};
        // Walks the chunks from the end of the RIFF header and stops when fewer than 8 bytes are
        // left for a chunk's id and size.
        for (uint64_t at = 12; at + 8 <= bytes.size();) {
            uint32_t size = 0;
            std::memcpy(&size, bytes.data() + at + 4, 4); // little-endian host
            // Offsets count from the start of the chunk's body. For a chunk at 12 the body starts
            // at 20, so the cuts fall at 19, 20, 21, 24, 28, 29 and 120: one byte short of the
            // header, right after it, and a little way into the body.
            for (int64_t d : {-1, 0, 1, 4, 8, 9, 100})
                if (at + d + 8 <= bytes.size())
                    cuts.insert(static_cast<size_t>(at + d + 8));
            // Chunks are padded to an even length, so a size of 5 moves on by 8 + 5 + 1 = 14. The
            // sum is done in 64 bits: a size of 0xFFFFFFFF then jumps past the end and stops the
            // walk instead of wrapping back into the file.
            at += 8 + uint64_t(size) + (size & 1);
        }
        // The smallest possible loss, where only the final byte is missing.
        cuts.insert(bytes.size() - 1);
        for (size_t n : cuts) {
            SCOPED_TRACE(n);
            const std::string path = dir.file("cut.wav");
            // The same path is overwritten in each round, so a cut is read before the next one is
            // written.
            ASSERT_TRUE(WavBuilder::writeFile(path, bytes.substr(0, n)));
            const BwfMetadata m = BwfMetadataReader::readMetadata(path);
            // The size must be that of the shortened copy, not the one its RIFF header still
            // claims.
            EXPECT_EQ(m.fileSize, n);
            // Either no UMID or a complete one of 128 characters; a cut inside the field must not
            // leave a partial text.
            EXPECT_TRUE(m.umid.empty() || m.umid.size() == 128);
            // Bounds the reference, so that a field broken by the cut does not surface as a huge
            // start time.
            EXPECT_LE(m.timeReference, 20'000'000'000ULL);
            // The windowed stream reads what a plain file stream reads.
            BwfMetadata plain;
            std::ifstream in(path, std::ios::binary);
            BwfMetadataReader::readFileInfo(in, plain);
            BwfMetadataReader::readBextChunk(in, plain);
            BwfMetadataReader::readIxmlChunk(in, plain);
            expectSameRecord(m, plain, false);
        }
    }
}
