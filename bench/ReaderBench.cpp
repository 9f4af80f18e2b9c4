// readMetadata over a whole sound roll, side by side with mediainfo on the
// same files and with the floors of reading each file's metadata bytes; and
// the iXML parse on hostile texts against a plain one of the same size.
#include "BenchRoll.h"
#include "BwfMetadataReader.h"

#include <cstdio>
#include <string>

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

constexpr size_t kHostileBytes = 1600 * 1024;

std::string repeatedTo(const std::string& unit, size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += unit;
    out.resize(bytes);
    return out;
}

// iXML texts of one size: what recorders write (elements and tracks), and
// texts built to defeat the tag search.
std::string ixmlText(int kind)
{
    switch (kind) {
    case 0:
        return "<BWFXML>\n<SCENE>12</SCENE>\n<TAKE>3</TAKE>\n<TRACK_LIST>\n"
            + repeatedTo("<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Boom</NAME><FUNCTION>BOOM</FUNCTION></TRACK>\n",
                         kHostileBytes - 120)
            + "</TRACK_LIST>\n</BWFXML>\n";
    case 1:
        return std::string(kHostileBytes, '<');  // many "<", no ">"
    case 2:
        return std::string(kHostileBytes - 1, '<') + ">";  // every "<" shares the last ">"
    default:
        return repeatedTo("<a>", kHostileBytes);  // the most tags a text can hold
    }
}

const char* const kIxmlKinds[] = {"parseIxml_plain", "parseIxml_manyLtNoGt", "parseIxml_manyLtOneGt",
                                  "parseIxml_tinyTags"};

void parseText(benchmark::State& state, int kind)
{
    const std::string text = ixmlText(kind);
    for (auto _ : state) {
        BwfMetadata m;
        BwfMetadataReader::parseIxml(text, m);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchRoll roll;
    if (!roll.announce())
        return 1;
    const auto& paths = roll.paths();
    const std::vector<MetadataLayout> layouts = metadataLayouts(paths);

    registerRepeated("readMetadata", readRollMetadata, paths);
    registerRepeated("readMetadata_threeOpens", readRollThreeOpens, paths);
    for (int kind = 0; kind < 4; ++kind)
        registerRepeated(kIxmlKinds[kind], parseText, kind);
    // One run over the roll takes tens of seconds.
    benchmark::RegisterBenchmark("mediainfo", mediainfoOnFolder, roll.folder())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(1);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The reader against its floors in alternating rounds: timed in separate
    // stretches, a change of load between them would decide the ratio.
    const std::vector<double> medians = pairedMedians(
        {[&] { readAllMetadata(paths); }, [&] { benchmark::DoNotOptimize(readFirst64KiB(paths)); },
         [&] { benchmark::DoNotOptimize(readHeadAndMetadata(paths, layouts)); }},
        21);

    std::printf("\n");
    reporter.printRatio("mediainfo / readMetadata (faster by)", "mediainfo", "readMetadata", "goal: at least 20");
    printMedianRatio("readMetadata / first 64 KiB", medians[0], medians[1], "goal: at most 3");
    printMedianRatio("readMetadata / 4 KiB + metadata preads", medians[0], medians[2], "goal: at most 1.5");
    reporter.printRatio("three opens / one shared stream", "readMetadata_threeOpens", "readMetadata", "above 1: sharing pays");
    for (int kind = 1; kind < 4; ++kind)
        reporter.printRatio(std::string(kIxmlKinds[kind]) + " / plain (per MB)", kIxmlKinds[kind], kIxmlKinds[0],
                            "goal: same order, at most 10");
    return 0;
}
