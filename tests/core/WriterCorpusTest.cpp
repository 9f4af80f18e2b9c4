#include "BwfMetadataReader.h"
#include "BwfMetadataWriter.h"
#include "CantarMetadataParser.h"
#include "Corpus.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "WriteCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using writecheck::Range;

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

std::string audioOf(const std::string& bytes)
{
    uint64_t pos = 0;
    uint32_t size = 0;
    if (!writecheck::chunkAt(bytes, "data", pos, size) || pos > bytes.size())
        return {};
    return bytes.substr(pos, size);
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
        const std::string path = dir.file(name);
        fs::copy_file(corpus::file(name), path);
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
        EXPECT_EQ(audioOf(after), audioOf(before));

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
