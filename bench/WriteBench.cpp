// writeMetadata changing one iXML field (circled) on every file of a synthetic
// sound roll, side by side with the lower bound of writing as many bytes into
// each file at the iXML chunk's offset (open, pwrite, close). Also times the
// readMetadata step every write starts with, to show where the time goes.
#include "BenchRoll.h"
#include "BwfMetadataReader.h"
#include "BwfMetadataWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct IxmlChunk {
    uint32_t pos = 0;
    uint32_t size = 0;
    std::string bytes;  // as the roll was written, so the files stay valid
};

std::vector<IxmlChunk> ixmlChunks(const std::vector<std::string>& paths)
{
    std::vector<IxmlChunk> chunks;
    for (const std::string& p : paths) {
        IxmlChunk c;
        std::ifstream in(p, std::ios::binary);
        if (BwfMetadataWriter::findChunk(in, "iXML", c.size, c.pos)) {
            c.bytes.assign(c.size, '\0');
            in.read(c.bytes.data(), static_cast<std::streamsize>(c.size));
        }
        chunks.push_back(std::move(c));
    }
    return chunks;
}

void writeRoll(benchmark::State& state, const std::vector<std::string>& paths)
{
    // The wanted value flips on every pass, so every call has a change to write.
    std::vector<bool> circled;
    for (const std::string& p : paths)
        circled.push_back(BwfMetadataReader::readMetadata(p).circled);
    size_t failures = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < paths.size(); ++i) {
            BwfMetadata edited;
            edited.circled = !circled[i];
            if (BwfMetadataWriter::writeMetadata(paths[i], edited))
                circled[i] = edited.circled;
            else
                ++failures;
        }
    }
    if (failures)
        state.SkipWithError("writeMetadata failed");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}

void writeSameBytes(benchmark::State& state, const std::vector<std::string>& paths,
                    const std::vector<IxmlChunk>& chunks)
{
    for (auto _ : state) {
        for (size_t i = 0; i < paths.size(); ++i) {
            const int fd = ::open(paths[i].c_str(), O_WRONLY);
            if (fd < 0)
                continue;
            benchmark::DoNotOptimize(::pwrite(fd, chunks[i].bytes.data(), chunks[i].bytes.size(), chunks[i].pos));
            ::close(fd);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchRoll roll;
    if (!roll.announce())
        return 1;
    const auto& paths = roll.paths();
    const std::vector<IxmlChunk> chunks = ixmlChunks(paths);

    // The lower bound writes the original chunks back, so it runs last (all
    // repetitions of one benchmark run before the next begins).
    registerRepeated("writeMetadata_oneIxmlField", writeRoll, paths);
    registerRepeated("readMetadata_stepOfTheWrite", readRollMetadata, paths);
    registerRepeated("writeSameBytesAtOffset", writeSameBytes, paths, chunks);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    reporter.printRatio("writeMetadata / same bytes at offset", "writeMetadata_oneIxmlField",
                        "writeSameBytesAtOffset", "goal: at most 3");
    reporter.printRatio("readMetadata step / same bytes at offset", "readMetadata_stepOfTheWrite",
                        "writeSameBytesAtOffset", "part of the write");
    return 0;
}
