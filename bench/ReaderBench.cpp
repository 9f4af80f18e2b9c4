// readMetadata over a whole sound roll, side by side with mediainfo on the
// same files and with the floor of reading the first 64 KiB of each file.
#include "BenchRoll.h"
#include "BwfMetadataReader.h"

#include <cstdio>

namespace {

// The three steps each opening the file themselves, as readMetadata did
// before it shared one stream between them.
void readRollThreeOpens(benchmark::State& state, const std::vector<std::string>& paths)
{
    for (auto _ : state)
        for (const std::string& p : paths) {
            BwfMetadata m;
            BwfMetadataReader::readFileInfo(p, m);
            BwfMetadataReader::readBextChunk(p, m);
            BwfMetadataReader::readIxmlChunk(p, m);
            benchmark::DoNotOptimize(m);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}

void first64KiB(benchmark::State& state, const std::vector<std::string>& paths)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readFirst64KiB(paths));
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

    registerRepeated("readMetadata", readRollMetadata, paths);
    registerRepeated("readMetadata_threeOpens", readRollThreeOpens, paths);
    registerRepeated("first64KiB", first64KiB, paths);
    // One run over the roll takes tens of seconds.
    benchmark::RegisterBenchmark("mediainfo", mediainfoOnFolder, roll.folder())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(1);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    reporter.printRatio("mediainfo / readMetadata (faster by)", "mediainfo", "readMetadata", "goal: at least 20");
    reporter.printRatio("readMetadata / first 64 KiB (of the floor)", "readMetadata", "first64KiB", "goal: at most 3");
    reporter.printRatio("three opens / one shared stream", "readMetadata_threeOpens", "readMetadata", "above 1: sharing pays");
    return 0;
}
