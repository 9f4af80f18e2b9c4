// writeMetadata changing one iXML field (circled) on every file of a synthetic
// sound roll, side by side with the lower bound of writing as many bytes into
// each file at the iXML chunk's offset (open, pwrite, fdatasync, close): the
// writer flushes before it reports success, so the bound flushes too. Also
// times the readMetadata step every write starts with, to show where the time
// goes.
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

// Flips circled on every file, so every call has a change to write.
class RollWriter {
public:
    explicit RollWriter(const std::vector<std::string>& paths) : paths(paths)
    {
        for (const std::string& p : paths)
            circled.push_back(BwfMetadataReader::readMetadata(p).circled);
    }
    size_t writeAll()
    {
        size_t failures = 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            BwfMetadata edited;
            edited.circled = !circled[i];
            if (BwfMetadataWriter::writeMetadata(paths[i], edited))
                circled[i] = edited.circled;
            else
                ++failures;
        }
        return failures;
    }

private:
    const std::vector<std::string>& paths;
    std::vector<bool> circled;
};

void writeRoll(benchmark::State& state, const std::vector<std::string>& paths)
{
    RollWriter writer(paths);
    size_t failures = 0;
    for (auto _ : state)
        failures += writer.writeAll();
    if (failures)
        state.SkipWithError("writeMetadata failed");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}

void writeSameBytesAll(const std::vector<std::string>& paths, const std::vector<IxmlChunk>& chunks)
{
    for (size_t i = 0; i < paths.size(); ++i) {
        const int fd = ::open(paths[i].c_str(), O_WRONLY);
        if (fd < 0)
            continue;
        benchmark::DoNotOptimize(::pwrite(fd, chunks[i].bytes.data(), chunks[i].bytes.size(), chunks[i].pos));
        benchmark::DoNotOptimize(::fdatasync(fd));
        ::close(fd);
    }
}

void writeSameBytes(benchmark::State& state, const std::vector<std::string>& paths,
                    const std::vector<IxmlChunk>& chunks)
{
    for (auto _ : state)
        writeSameBytesAll(paths, chunks);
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

    // The same two in alternating rounds. After each run the bound's bytes
    // are taken afresh from the files (untimed), so it writes back what the
    // writer left and the writer always has a change to make.
    std::vector<IxmlChunk> current = ixmlChunks(paths);
    RollWriter writer(paths);
    size_t failures = 0;
    const std::vector<double> medians = pairedMedians(
        {[&] { failures += writer.writeAll(); }, [&] { writeSameBytesAll(paths, current); }}, 11,
        [&] { current = ixmlChunks(paths); });

    std::printf("\n");
    if (failures)
        std::printf("writeMetadata failed %zu times\n", failures);
    reporter.printRatio("writeMetadata / same bytes at offset", "writeMetadata_oneIxmlField",
                        "writeSameBytesAtOffset", "fastest runs, both with fdatasync; goal: at most 3");
    printMedianRatio("writeMetadata / same bytes at offset", medians[0], medians[1],
                     "both with fdatasync; goal: at most 3");
    reporter.printRatio("readMetadata step / same bytes at offset", "readMetadata_stepOfTheWrite",
                        "writeSameBytesAtOffset", "part of the write");
    return 0;
}
