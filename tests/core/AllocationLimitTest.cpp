// Sizes in a file are claims, not facts: reading or writing metadata must
// never reserve more memory than the bytes the file holds, whatever a chunk
// size states. This executable replaces the global operator new to record the
// largest single allocation (CountingAllocator), so it runs apart from the
// other core tests.
#include "BwfMetadataReader.h"
#include "BwfMetadataWriter.h"
#include "IxmlUpdater.h"

#include "CountingAllocator.h"
#include "TempDir.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

namespace {

constexpr uint32_t kClaimed = 0x7FFFFFF0u;  // about 2 GiB

std::string xmlOfSize(size_t size)
{
    std::string xml = "<BWFXML>\n  <SCENE>12</SCENE>\n  <NOTE>";
    xml.append(size - xml.size(), 'n');
    return xml;
}

BextFields bext(const std::string& codingHistory = {})
{
    BextFields b;
    b.description = "aSCENE=12\n";
    b.codingHistory = codingHistory;
    return b;
}

TEST(AllocationLimit, SizesClaimingMoreThanTheFileHoldsReserveNoMore)
{
    // Larger than the read window, so the end of the file is not in memory.
    const size_t body = 40 * 1024;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"iXML claiming 2 GiB, no data chunk",
         WavBuilder{}.fmt(48000, 24, 2).bext(bext()).ixml(xmlOfSize(body)).declaredSize(kClaimed).bytes()},
        {"bext coding history claiming 2 GiB",
         WavBuilder{}.fmt(48000, 24, 2).bext(bext(std::string(body, 'h'))).declaredSize(kClaimed).bytes()},
        {"iXML claiming 2 GiB after the audio",
         WavBuilder{}.fmt(48000, 24, 2).bext(bext()).frames(5000).ixml(xmlOfSize(body)).declaredSize(kClaimed).bytes()},
        {"RF64 with iXML claiming 2 GiB",
         WavBuilder{}.rf64().fmt(48000, 24, 2).bext(bext()).ixml(xmlOfSize(body)).declaredSize(kClaimed).bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("claims.wav");
        ASSERT_TRUE(WavBuilder::writeFile(path, c.bytes));
        ASSERT_GT(c.bytes.size(), size_t{16 * 1024});
        // Whatever a step holds at once, it is bounded by the file itself.
        const size_t limit = c.bytes.size() + 64 * 1024;

        BwfMetadata read;
        const size_t reading = largestAllocationDuring([&] { read = BwfMetadataReader::readMetadata(path); });
        EXPECT_GT(reading, size_t{0}) << "the counting operator new is in use";
        EXPECT_LE(reading, limit);
        EXPECT_EQ(read.sampleRate, 48000u);

        // The writer reads the present values the same way, then its iXML.
        BwfMetadata edited;
        edited.scene = "12A";
        edited.notes = "short";
        bool result = false;
        const size_t writing = largestAllocationDuring([&] { result = BwfMetadataWriter::writeMetadata(path, edited); });
        EXPECT_LE(writing, limit);
        (void)result;  // which parts fit is not the point here
        EXPECT_EQ(WavBuilder::readFile(path).size(), c.bytes.size());
    }
}

TEST(AllocationLimit, TagIndexStaysWithinASmallMultipleOfTheText)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const auto repeated = [](const std::string& unit, size_t bytes) {
        std::string out;
        while (out.size() < bytes)
            out += unit;
        return out;
    };
    const size_t mib = 1024 * 1024;
    const Case cases[] = {
        {"tiny tags", repeated("<a>", mib)},
        {"start tags only", repeated("<SCENE>", mib)},
        {"every byte a <, one > at the end", std::string(mib, '<') + ">"},
        {"recorder text", repeated("<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Boom</NAME></TRACK>", mib)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BwfMetadata record;
        const size_t used = largestAllocationDuring([&] { BwfMetadataReader::parseIxml(c.text, record); });
        EXPECT_LE(used, 3 * c.text.size());
    }
}

// Runs `run` while every allocation above `bytes` fails; tells whether
// anything escaped it.
template <typename Fn>
bool throwsWhenAllocationsAbove(size_t bytes, Fn run)
{
    bool threw = false;
    countingAllocator::refuseAbove.store(bytes);
    try {
        run();
    } catch (...) {
        threw = true;
    }
    countingAllocator::refuseAbove.store(SIZE_MAX);
    return threw;
}

TEST(AllocationLimit, RefusedAllocationsNeverEscapeReaderOrWriter)
{
    // A real iXML chunk of 2 MiB: more than the allocations allowed below.
    std::string xml = "<BWFXML>\n  <SCENE>12</SCENE>\n  <NOTE>";
    xml.append(2 * 1024 * 1024, 'n');
    xml += "</NOTE>\n</BWFXML>\n";
    TempDir dir;
    const std::string path = dir.file("big.wav");
    const std::string bytes = WavBuilder{}.fmt(48000, 24, 2).bext(bext()).ixml(xml, xml.size() + 512, '\0').frames(100).bytes();
    ASSERT_TRUE(WavBuilder::writeFile(path, bytes));
    BwfMetadata edited;
    edited.scene = "12A";

    for (size_t limit : {size_t{0}, size_t{64}, size_t{4096}, size_t{1024 * 1024}}) {
        SCOPED_TRACE(limit);
        bool written = true;
        EXPECT_FALSE(throwsWhenAllocationsAbove(limit, [&] { written = BwfMetadataWriter::writeMetadata(path, edited); }));
        EXPECT_FALSE(written);
        EXPECT_EQ(WavBuilder::readFile(path), bytes);

        BwfMetadata read;
        EXPECT_FALSE(throwsWhenAllocationsAbove(limit, [&] { read = BwfMetadataReader::readMetadata(path); }));
        EXPECT_FALSE(throwsWhenAllocationsAbove(limit, [&] { BwfMetadataReader::parseIxml(xml, read); }));
        std::string description;
        EXPECT_FALSE(throwsWhenAllocationsAbove(
            limit, [&] { (void)BwfMetadataWriter::rebuildDescription(read, edited, description); }));
        // The text update is all or nothing.
        std::string text = xml;
        BwfMetadata current;
        current.scene = "12";
        bool changed = true;
        EXPECT_FALSE(throwsWhenAllocationsAbove(limit, [&] { changed = IxmlUpdater::apply(text, current, edited); }));
        EXPECT_FALSE(changed);
        EXPECT_TRUE(text == xml);
    }
    // With memory to spare the same save goes through.
    EXPECT_TRUE(BwfMetadataWriter::writeMetadata(path, edited));
    EXPECT_EQ(BwfMetadataReader::readMetadata(path).scene, "12A");
}

TEST(AllocationLimit, IxmlChunksBeyondTheBoundAreReadInPartAndNeverEdited)
{
    // 20 MiB of real iXML: the scene stands in the first part, the take
    // beyond 16 MiB.
    std::string xml = "<BWFXML>\n  <SCENE>12</SCENE>\n  <NOTE>";
    xml.append(20 * 1024 * 1024, 'n');
    xml += "</NOTE>\n  <TAKE>4</TAKE>\n</BWFXML>\n";
    TempDir dir;
    const std::string path = dir.file("huge.wav");
    const std::string bytes = WavBuilder{}.fmt(48000, 24, 2).ixml(xml, xml.size() + 512, '\0').frames(100).bytes();
    ASSERT_TRUE(WavBuilder::writeFile(path, bytes));

    BwfMetadata read;
    const size_t reading = largestAllocationDuring([&] { read = BwfMetadataReader::readMetadata(path); });
    EXPECT_EQ(read.scene, "12");
    EXPECT_EQ(read.take, "");
    EXPECT_LE(reading, size_t{3} * BwfMetadataReader::kMaxIxmlSize);

    BwfMetadata edited;
    edited.scene = "13";
    bool written = true;
    const size_t writing = largestAllocationDuring([&] { written = BwfMetadataWriter::writeMetadata(path, edited); });
    EXPECT_FALSE(written);
    EXPECT_LE(writing, size_t{3} * BwfMetadataReader::kMaxIxmlSize);
    EXPECT_EQ(WavBuilder::readFile(path), bytes);
}

} // namespace
