// Listing a whole sound roll in the main window: openFiles on an offscreen
// window, timed until the last row is added and the columns are sized (that
// is when openFiles returns), next to mediainfo on the same folder.
#include "BenchRoll.h"
#include "MetadataManagerWindow.h"

#include <QApplication>
#include <QList>
#include <QString>

#include <cstdio>
#include <memory>

namespace {

void listRoll(benchmark::State& state, const QList<QString>& paths)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<MetadataManagerWindow>();
        state.ResumeTiming();

        window->openFiles(paths);

        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}

} // namespace

int main(int argc, char** argv)
{
    // The window remembers folders in the settings file: keep that away from
    // the real one.
    const TemporaryHome temporaryHome;
    if (!temporaryHome.ok())
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    int result = 0;
    {
        BenchRoll roll;
        if (!roll.announce()) {
            result = 1;
        } else {
            QList<QString> paths;
            for (const std::string& p : roll.paths())
                paths.append(QString::fromStdString(p));

            benchmark::RegisterBenchmark("openFiles_listing", listRoll, paths)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark("mediainfo", mediainfoOnFolder, roll.folder())
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);

            RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            std::printf("\n");
            std::printf("openFiles listing: %.3f s for %zu files (goal: under 2 s for 2,000)\n",
                        reporter.seconds("openFiles_listing"), roll.paths().size());
            reporter.printRatio("mediainfo / openFiles listing (faster by)", "mediainfo", "openFiles_listing",
                                "goal: above 1");
        }
    }
    benchmark::Shutdown();
    return result;
}
