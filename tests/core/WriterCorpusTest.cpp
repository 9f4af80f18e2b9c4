#include "BwfMetadataReader.h"
#include "BwfMetadataWriter.h"
#include "CantarMetadataParser.h"
#include "Corpus.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "WriteCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using writecheck::Range;

// A copy of the corpus file `name` in `dir`, for a test to write into.
std::string corpusCopy(const TempDir& dir, const std::string& name)
{
    const std::string path = dir.file(name);
    fs::copy_file(corpus::file(name), path);
    return path;
}

using CorpusEdit = std::function<void(const BwfMetadata& original, BwfMetadata& edited)>;

// A copy of the corpus file `name` as read before a save, and the record of
// changes `edit` makes from that.
struct EditedCopy {
    EditedCopy(const std::string& name, const CorpusEdit& edit)
        : path(corpusCopy(dir, name)), before(WavBuilder::readFile(path)),
          original(BwfMetadataReader::readMetadata(path))
    {
        edit(original, edited);
    }

    TempDir dir;
    const std::string path;
    const std::string before;
    const BwfMetadata original;
    BwfMetadata edited;
};

std::vector<Range> writableRanges(const std::string& bytes)
{
    std::vector<Range> ranges;
    uint64_t pos = 0;
    uint32_t size = 0;
    if (writecheck::chunkAt(bytes, "bext", pos, size)) {
        ranges.push_back({pos, 256});
        ranges.push_back({pos + 338, 8});
    }
    if (writecheck::chunkAt(bytes, "iXML", pos, size))
        ranges.push_back({pos, size});
    return ranges;
}

// A copy of a real file: edit what a save of one file edits, read it back,
// and check that nothing else changed.
TEST(WriterCorpusTest, EditsOnCopiesOfRealFilesReadBack)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;

    for (const std::string& name : corpus::fileNames()) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = corpusCopy(dir, name);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);

        const std::string before = WavBuilder::readFile(path);
        const BwfMetadata original = BwfMetadataReader::readMetadata(path);
        uint64_t pos = 0;
        uint32_t size = 0;
        const bool hasBext = writecheck::chunkAt(before, "bext", pos, size);
        const bool hasIxml = writecheck::chunkAt(before, "iXML", pos, size);

        BwfMetadata edited;
        edited.scene = "77B";
        edited.take = "9";
        edited.notes = "Plane & <wind>";
        edited.circled = !original.circled;
        edited.wildTrack = original.wildTrack;
        edited.timeReference = original.timeReference ? original.timeReference + 48000 : 172'800'000;
        if (!original.tracks.empty()) {
            edited.tracks = original.tracks;
            edited.tracks[0].name = "Boom & Co";
        }

        bool result = BwfMetadataWriter::writeMetadata(path, edited);
        std::string after = WavBuilder::readFile(path);

        // Without iXML the file has nowhere to keep the flag or a track name:
        // the save fails and nothing is written. Without those it goes ahead.
        if (!hasIxml) {
            EXPECT_FALSE(result);
            EXPECT_EQ(after, before);
            edited.circled = original.circled;
            edited.tracks.clear();
            result = BwfMetadataWriter::writeMetadata(path, edited);
            after = WavBuilder::readFile(path);
        }
        const BwfMetadata read = BwfMetadataReader::readMetadata(path);

        writecheck::expectUnchangedOutside(before, after, writableRanges(before));
        EXPECT_EQ(writecheck::chunkBody(after, "data"), writecheck::chunkBody(before, "data"));

        if (!hasBext && !hasIxml) {
            EXPECT_FALSE(result);
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_TRUE(result);

        BwfMetadata expected = original;
        expected.scene = edited.scene;
        expected.take = edited.take;
        expected.notes = edited.notes;
        expected.timeReference = edited.timeReference;
        expected.circled = edited.circled;
        if (hasIxml)
            expected.tracks = edited.tracks;
        // The Description is rebuilt with the edits, or left as it was when
        // the rebuilt text and the lines it carries do not fit.
        if (read.description != original.description) {
            const CantarMetadata parsed = CantarMetadataParser::parseDescription(read.description);
            EXPECT_EQ(parsed.scene, edited.scene);
            EXPECT_EQ(parsed.take, edited.take);
            EXPECT_LE(read.description.size(), 255u);
        }

        // A file that states no frame rate still states none after the
        // rebuild: the writer never makes one up.
        writecheck::expectSameRecord(read, expected);
    }
}

} // namespace

namespace {

// `text` with each of `edits` (the first occurrence of a piece, by one of the
// same length) applied; fails the test when a piece is absent.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& edits)
{
    for (const auto& [from, to] : edits) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    return text;
}

// Edits of the length the text had change only the edited bytes of the
// iXML (its padding and the start's unchanged high half keep theirs), and
// the rebuilt Description holds one value per item.
TEST(WriterCorpusTest, SameLengthEditsChangeOnlyTheEditedBytes)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;

    const struct {
        const char* file;
        CorpusEdit edit;
        std::vector<std::pair<std::string, std::string>> ixmlEdits;
        std::vector<std::string> descriptionHas, descriptionLacks;
    } cases[] = {
        {"A101_1.WAV", [](const BwfMetadata&, BwfMetadata& e) { e.scene = "A102"; },
         {{"<SCENE>A101<", "<SCENE>A102<"}},
         {"aSCENE=A102\n", "sTAKE=1\r\n", "sSWVER=2.67\r\n", "sPROJECT=BMH\r\n"},
         {"sSCENE="}},
        {"Sr001-001-06_01.WAV", [](const BwfMetadata&, BwfMetadata& e) { e.take = "12"; },
         {{"<TAKE>06<", "<TAKE>12<"}},
         {"aTAKE=12\n", "gSCENE=001\r\n"},
         {"gTAKE="}},
        {"A101_1.WAV", [](const BwfMetadata& o, BwfMetadata& e) { e.timeReference = o.timeReference + 48000; },
         {{"_LO>2190940753<", "_LO>2190988753<"}},
         {},
         {}},
        {"Scene_1_2AG-T001_Tr1.WAV",
         [](const BwfMetadata& o, BwfMetadata& e) { e.timeReference = o.timeReference + 1; },
         {{"_LO>3917280000<", "_LO>3917280001<"}},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (corpus::file(c.file).empty())
            GTEST_SKIP() << c.file << " is not in the corpus";
        const EditedCopy copy(c.file, c.edit);
        const std::string& path = copy.path;
        const std::string& before = copy.before;
        const BwfMetadata& edited = copy.edited;

        EXPECT_TRUE(BwfMetadataWriter::writeMetadata(path, edited));
        const std::string after = WavBuilder::readFile(path);
        writecheck::expectUnchangedOutside(before, after, writableRanges(before));
        EXPECT_EQ(writecheck::chunkBody(after, "iXML"), replaced(writecheck::chunkBody(before, "iXML"), c.ixmlEdits));

        const std::string description = BwfMetadataReader::readMetadata(path).description;
        for (const std::string& line : c.descriptionHas)
            EXPECT_NE(description.find(line), std::string::npos) << line << " in " << description;
        for (const std::string& key : c.descriptionLacks)
            EXPECT_EQ(description.find(key), std::string::npos) << key << " in " << description;
    }
}

// What a user may type that a real file cannot hold fails the save with the
// file untouched; what it can hold reads back.
TEST(WriterCorpusTest, EditsAFileCannotHoldFailCleanly)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;

    const struct {
        const char* file;
        CorpusEdit edit;
        bool result;
        std::function<void(const BwfMetadata& read)> check;
    } cases[] = {
        // Its TRACKs have no FUNCTION element, and none is inserted.
        {"A101_1.WAV",
         [](const BwfMetadata& o, BwfMetadata& e) {
             e.tracks = o.tracks;
             e.tracks.at(0).function = "BOOM";
         },
         false, nullptr},
        // bext only: the notes' line break becomes a space in the description.
        {"ZOOM0004_LR.WAV", [](const BwfMetadata&, BwfMetadata& e) { e.notes = "Ton: Müller — Regen\nzweite Zeile"; },
         true, [](const BwfMetadata& r) { EXPECT_EQ(r.notes, "Ton: Müller — Regen zweite Zeile"); }},
        {"ZOOM0004_Tr2.WAV", [](const BwfMetadata&, BwfMetadata& e) { e.project = "Neu"; }, true,
         [](const BwfMetadata& r) { EXPECT_EQ(r.project, "Neu"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (corpus::file(c.file).empty())
            GTEST_SKIP() << c.file << " is not in the corpus";
        const EditedCopy copy(c.file, c.edit);
        const std::string& path = copy.path;
        const std::string& before = copy.before;
        const BwfMetadata& edited = copy.edited;

        EXPECT_EQ(BwfMetadataWriter::writeMetadata(path, edited), c.result);
        const std::string after = WavBuilder::readFile(path);
        if (c.result)
            writecheck::expectUnchangedOutside(before, after, writableRanges(before));
        else
            EXPECT_EQ(after, before);
        if (c.check)
            c.check(BwfMetadataReader::readMetadata(path));
    }
}

} // namespace

namespace {

// The Description's lines, each with its line end as stored.
std::vector<std::string> linesOf(const std::string& description)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < description.size();) {
        const size_t end = description.find('\n', at);
        lines.push_back(description.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
        at = end == std::string::npos ? description.size() : end + 1;
    }
    return lines;
}

// An edit leaves no line of any maker with the old value of what it
// changed, and every line for something else byte for byte.
TEST(WriterCorpusTest, EditsLeaveNoStaleDescriptionLines)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;

    const struct {
        const char* file;
        CorpusEdit edit;
        std::vector<std::string> changedLines;  // the lines whose item the edit changes
        std::vector<std::string> newLines;
    } cases[] = {
        // Sound Devices: the project is in sPROJECT (the codec's TAG is
        // absent), track names in sTRKn.
        {"A101_1.WAV",
         [](const BwfMetadata& o, BwfMetadata& e) {
             e.project = "Neu";
             e.tracks = o.tracks;
             e.tracks.at(0).name = "Boom 2";
         },
         {"sPROJECT=BMH\r\n", "sTRK1=MKH516 A\r\n"},
         {"aTAG=Neu\n", "aTRK1=Boom 2\n"}},
        // Codec keys with CR LF line ends: the other items keep theirs.
        {"Scene_1_2AG-T001_Tr1.WAV", [](const BwfMetadata&, BwfMetadata& e) { e.scene = "S2"; },
         {"SCENE=Scene_1_2AG\r\n"},
         {"aSCENE=S2\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (corpus::file(c.file).empty())
            GTEST_SKIP() << c.file << " is not in the corpus";
        const EditedCopy copy(c.file, c.edit);
        const std::string& path = copy.path;
        const std::string& before = copy.before;
        const BwfMetadata& original = copy.original;
        const BwfMetadata& edited = copy.edited;

        ASSERT_TRUE(BwfMetadataWriter::writeMetadata(path, edited));
        writecheck::expectUnchangedOutside(before, WavBuilder::readFile(path), writableRanges(before));
        const BwfMetadata read = BwfMetadataReader::readMetadata(path);
        const std::vector<std::string> after = linesOf(read.description);
        for (const std::string& line : linesOf(original.description)) {
            const bool changed = std::find(c.changedLines.begin(), c.changedLines.end(), line) != c.changedLines.end();
            EXPECT_EQ(std::count(after.begin(), after.end(), line), changed ? 0 : 1) << line;
            const std::string oldValue = line.substr(line.find('=') + 1);
            if (changed) {
                EXPECT_EQ(read.description.find("=" + oldValue), std::string::npos) << read.description;
            }
        }
        for (const std::string& line : c.newLines)
            EXPECT_EQ(std::count(after.begin(), after.end(), line), 1) << line << " in " << read.description;
        if (!edited.project.empty()) {
            EXPECT_EQ(read.project, edited.project);
        }
        if (!edited.scene.empty()) {
            EXPECT_EQ(read.scene, edited.scene);
        }
        if (!edited.tracks.empty()) {
            EXPECT_EQ(read.tracks.at(0).name, edited.tracks[0].name);
        }
    }
}

} // namespace
