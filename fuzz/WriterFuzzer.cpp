// The input as a WAV file, written in place with a fixed set of edits (and a
// subset of them chosen by the input): the size never changes, nothing outside
// the bext Description, the bext TimeReference and the iXML data changes, a
// false result leaves the file as it was, and a true result reads back with
// every requested value, which a second save then leaves as it is.
#include "BwfMetadataReader.h"
#include "BwfMetadataWriter.h"
#include "FuzzSupport.h"
#include "FuzzEdits.h"
#include "RecordText.h"

#include <algorithm>

namespace {

constexpr const char* kHarness = "writer";

struct Range {
    uint64_t begin = 0;
    uint64_t end = 0;
};

// What a write may touch, from the harness's own walk of the original bytes:
// only inside the first bext and iXML chunks, clipped to what they declare.
std::vector<Range> writableRanges(const std::string& file)
{
    std::vector<Range> ranges;
    const std::vector<fuzz::Chunk> chunks = fuzz::walkChunks(file);
    if (const fuzz::Chunk* bext = fuzz::firstChunk(chunks, "bext")) {
        ranges.push_back({bext->pos, bext->pos + std::min<uint32_t>(bext->size, 256)});
        if (bext->size >= 346)
            ranges.push_back({bext->pos + 338, bext->pos + 346});
    }
    if (const fuzz::Chunk* ixml = fuzz::firstChunk(chunks, "iXML"))
        ranges.push_back({ixml->pos, ixml->pos + ixml->size});
    return ranges;
}

bool inside(const std::vector<Range>& ranges, uint64_t at)
{
    return std::any_of(ranges.begin(), ranges.end(), [at](const Range& r) { return at >= r.begin && at < r.end; });
}

void expectReadsBack(const BwfMetadata& after, const BwfMetadata& edited, const std::string& detail)
{
    const struct {
        const char* name;
        const std::string& wanted;
        const std::string& read;
    } texts[] = {
        {"scene", edited.scene, after.scene}, {"project", edited.project, after.project},
        {"tape", edited.tape, after.tape},    {"take", edited.take, after.take},
        {"notes", edited.notes, after.notes},
    };
    for (const auto& t : texts) {
        if (!t.wanted.empty() && fuzz::readable(t.wanted) != fuzz::readable(t.read))
            fuzz::fail(kHarness, std::string("true, but ") + t.name + " reads back as [" + t.read + "]\n" + detail);
    }
    if (after.circled != edited.circled || after.wildTrack != edited.wildTrack)
        fuzz::fail(kHarness, "true, but a flag reads back unchanged\n" + detail);
    for (size_t i = 0; i < edited.tracks.size(); ++i) {
        if (i >= after.tracks.size() || fuzz::readable(after.tracks[i].name) != fuzz::readable(edited.tracks[i].name)
            || fuzz::readable(after.tracks[i].function) != fuzz::readable(edited.tracks[i].function))
            fuzz::fail(kHarness, "true, but track " + std::to_string(i + 1) + " does not read back\n" + detail);
    }
    if (edited.timeReference != 0 && after.timeReference != edited.timeReference)
        fuzz::fail(kHarness, "true, but the start reads back as " + std::to_string(after.timeReference) + "\n"
                       + detail);
}

void writeAndCheck(const std::string& path, const std::string& before, const BwfMetadata& edited)
{
    fuzz::writeFile(path, reinterpret_cast<const uint8_t*>(before.data()), before.size());
    const bool result = BwfMetadataWriter::writeMetadata(path, edited);
    const std::string after = fuzz::readFile(path);
    const std::string detail = "requested:\n" + fuzz::recordText(edited, false);

    if (after.size() != before.size())
        fuzz::fail(kHarness, "file size changed from " + std::to_string(before.size()) + " to "
                       + std::to_string(after.size()) + "\n" + detail);
    if (!result && after != before)
        fuzz::fail(kHarness, "false, but the file changed\n" + detail);
    const std::vector<Range> ranges = writableRanges(before);
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i] && !inside(ranges, i))
            fuzz::fail(kHarness, "byte " + std::to_string(i) + " changed outside bext and iXML\n" + detail);
    }
    if (!result)
        return;
    expectReadsBack(BwfMetadataReader::readMetadata(path), edited, detail);
    // Every copy the file keeps of a value now holds it: the same save again
    // has nothing left to write.
    bool changed = false;
    if (!BwfMetadataWriter::writeMetadata(path, edited, &changed) || changed)
        fuzz::fail(kHarness, "saving the same values again changed the file or failed\n" + detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchDir scratch;
    static const std::string path = scratch.file("take.wav");
    const std::string before(reinterpret_cast<const char*>(data), size);
    fuzz::writeFile(path, data, size);
    const BwfMetadata current = BwfMetadataReader::readMetadata(path);

    // The input picks a subset of edits and whether the new start needs a
    // high half, so files that cannot take every edit still get written.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    const uint64_t newStart = (hash & 0x8000'0000u) ? (uint64_t{1} << 32) + 48'000 : current.timeReference + 48'000;

    writeAndCheck(path, before, fuzz::editsFor(current, fuzz::kAll, newStart));
    writeAndCheck(path, before, fuzz::editsFor(current, hash & fuzz::kAll, newStart));
    return 0;
}
