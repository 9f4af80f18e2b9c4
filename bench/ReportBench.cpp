// A sound report of a whole roll in each format: loading the takes against
// the reader's own time for the same files, the CSV and ALE writers against
// writing the same bytes with one write, and the PDF of 1,000 and of 4,000
// takes: its time per take (which must not grow with the roll) and per page.
#include "BenchRoll.h"
#include "BwfMetadataReader.h"
#include "ReportWriters.h"
#include "TakeLoading.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The loaded takes go straight to DoNotOptimize, so the compiler cannot drop the work. Items are
// files, which makes the reported rate files per second.
void loadTakes(benchmark::State& state, const QList<QFileInfo>& files)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(takeloading::loadTakes(files));
    state.SetItemsProcessed(state.iterations() * files.size());
}

// A template because each writer is a lambda with a type of its own. The lambdas from main hold
// their takes by reference, so those vectors must outlive the benchmark run. main has already
// written each path once, so every iteration here, even the first, writes to the path of an
// existing report.
template <class Writer>
void writeReport(benchmark::State& state, Writer write, const QString& path)
{
    for (auto _ : state) {
        if (!write(path))
            state.SkipWithError("the report was not written");
    }
}

// The floor: the finished report's bytes, one open, one write, one close.
void oneWrite(benchmark::State& state, const QByteArray& bytes, const std::string& path)
{
    for (auto _ : state) {
        // O_TRUNC empties the file left by the previous iteration, so each pass writes the whole
        // content again.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const ssize_t written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
        ::close(fd);
        // Both sides are signed, so the -1 of a failed write counts as a mismatch just as a short
        // write does.
        if (written != bytes.size())
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The same with what a safe replace adds: a temporary file beside the
// target, fsync before the rename over it (what QSaveFile does).
void oneSafeWrite(benchmark::State& state, const QByteArray& bytes, const std::string& path)
{
    // The temporary keeps the target's directory because rename works only within one file system.
    const std::string temporary = path + ".tmp";
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const ssize_t written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
        ::fsync(fd);
        ::close(fd);
        // The rename is tried only once all bytes are written, so a short write never replaces the
        // target. A successful rename uses up the temporary name, and the next iteration creates
        // that file anew.
        if (written != bytes.size() || ::rename(temporary.c_str(), path.c_str()) != 0)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The first `count` takes of the roll, going round it again with renamed
// files when it holds fewer.
std::vector<TakeInfo> takesOf(const std::vector<TakeInfo>& roll, size_t count)
{
    std::vector<TakeInfo> takes;
    takes.reserve(count);
    // The test for an empty roll keeps the modulo below from dividing by zero; the result is then
    // empty, whatever count asks for.
    for (size_t i = 0; i < count && !roll.empty(); ++i) {
        TakeInfo take = roll[i % roll.size()];
        // The prefix is the number of the round. With a roll of 300 takes, i = 650 copies take 50
        // and puts "2_" before its name; the first round keeps its names unchanged.
        if (i >= roll.size())
            take.fileName = std::to_string(i / roll.size()) + "_" + take.fileName;
        takes.push_back(std::move(take));
    }
    return takes;
}

// Asks the external pdfinfo tool and parses its "Pages:" line. The result is 0 when no such line
// arrives, for instance because the tool is not installed; main then still runs, but printPdf
// leaves its lines out.
int pdfPages(const QString& path)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    info.waitForFinished(60000);
    for (const QByteArray& line : info.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // This must come before QApplication, whose constructor chooses the platform plugin. The
    // offscreen plugin needs no display, and a platform already chosen in the environment stays in
    // force.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt takes its own options out of argc and argv first, and the benchmark library parses what
    // remains.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BenchRoll roll;
    if (!roll.announce())
        return 1;
    // The directory and all reports in it are removed when main returns, on the early error
    // returns too.
    QTemporaryDir out;
    if (!out.isValid())
        return 1;

    QList<QFileInfo> files;
    for (const std::string& p : roll.paths())
        files.append(QFileInfo(QString::fromStdString(p)));
    const std::vector<TakeInfo> takes = takeloading::loadTakes(files);
    std::printf("roll: %zu takes\n", takes.size());

    const QString csv = out.filePath(QStringLiteral("roll.csv"));
    const QString ale = out.filePath(QStringLiteral("roll.ale"));
    const auto csvWriter = [&takes](const QString& p) { return reportwriter::writeCsv(p, takes); };
    const auto aleWriter = [&takes](const QString& p) { return reportwriter::writeAle(p, takes); };
    // One untimed write of each report supplies the bytes for the floors and ends the program
    // early if a writer fails.
    if (!csvWriter(csv) || !aleWriter(ale))
        return 1;
    QFile csvFile(csv), aleFile(ale);
    csvFile.open(QIODevice::ReadOnly);
    aleFile.open(QIODevice::ReadOnly);
    const QByteArray csvBytes = csvFile.readAll();
    const QByteArray aleBytes = aleFile.readAll();
    std::printf("CSV %lld bytes, ALE %lld bytes\n", static_cast<long long>(csvBytes.size()),
                static_cast<long long>(aleBytes.size()));

    // The PDF of a short and of a long roll: the long one must cost no more
    // per take than the short one.
    const std::vector<TakeInfo> shortRoll = takesOf(takes, 1000);
    const std::vector<TakeInfo> longRoll = takesOf(takes, 4000);
    const QString shortPdf = out.filePath(QStringLiteral("short.pdf"));
    const QString longPdf = out.filePath(QStringLiteral("long.pdf"));
    const auto shortPdfWriter = [&shortRoll](const QString& p) {
        return reportwriter::writePdf(p, shortRoll, ProductionInfo{}, QStringLiteral("BENCH"));
    };
    const auto longPdfWriter = [&longRoll](const QString& p) {
        return reportwriter::writePdf(p, longRoll, ProductionInfo{}, QStringLiteral("BENCH"));
    };
    if (!shortPdfWriter(shortPdf) || !longPdfWriter(longPdf))
        return 1;
    // Pages are counted once, outside any timing. Later runs write the same takes to the same
    // paths, so the counts serve for them as well.
    const int shortPages = pdfPages(shortPdf);
    const int longPages = pdfPages(longPdf);
    std::printf("PDF of %zu takes: %d pages; of %zu takes: %d pages\n", shortRoll.size(), shortPages,
                longRoll.size(), longPages);

    // The reporter looks times up by these names further down, so a benchmark renamed here must be
    // renamed there too.
    registerRepeated("loadTakes", loadTakes, files);
    registerRepeated("readMetadata", readRollMetadata, roll.paths());
    registerRepeated("writeCsv", writeReport<decltype(csvWriter)>, csvWriter, csv);
    // The floors write to files of their own and leave the real reports alone.
    registerRepeated("csvOneWrite", oneWrite, csvBytes, out.filePath(QStringLiteral("plain.csv")).toStdString());
    registerRepeated("csvOneSafeWrite", oneSafeWrite, csvBytes, out.filePath(QStringLiteral("safe.csv")).toStdString());
    registerRepeated("writeAle", writeReport<decltype(aleWriter)>, aleWriter, ale);
    registerRepeated("aleOneWrite", oneWrite, aleBytes, out.filePath(QStringLiteral("plain.ale")).toStdString());
    registerRepeated("aleOneSafeWrite", oneSafeWrite, aleBytes, out.filePath(QStringLiteral("safe.ale")).toStdString());
    // One iteration per repetition fixes the cost at three documents instead of letting the
    // library choose a count. Real time also includes waiting for the disk, which CPU time would
    // miss.
    benchmark::RegisterBenchmark("writePdf_1000", writeReport<decltype(shortPdfWriter)>, shortPdfWriter, shortPdf)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("writePdf_4000", writeReport<decltype(longPdfWriter)>, longPdfWriter, longPdf)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(3);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The same pairs in alternating rounds, so that a change of load on this
    // shared machine falls on both sides alike.
    const auto readAll = [&roll] {
        for (const std::string& p : roll.paths())
            benchmark::DoNotOptimize(BwfMetadataReader::readMetadata(p));
    };
    const std::string plainCsv = out.filePath(QStringLiteral("plain.csv")).toStdString();
    const std::string plainAle = out.filePath(QStringLiteral("plain.ale")).toStdString();
    const auto writeOnce = [](const QByteArray& bytes, const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())));
        ::close(fd);
    };
    // The order of this list fixes the indices used below: each measured step stands at an even
    // index, its floor at the odd one after it.
    const std::vector<double> medians = pairedMedians(
        {[&] { benchmark::DoNotOptimize(takeloading::loadTakes(files)); }, readAll,
         [&] { benchmark::DoNotOptimize(csvWriter(csv)); }, [&] { writeOnce(csvBytes, plainCsv); },
         [&] { benchmark::DoNotOptimize(aleWriter(ale)); }, [&] { writeOnce(aleBytes, plainAle); }},
        21);

    std::printf("\n");
    printMedianRatio("loadTakes / readMetadata", medians[0], medians[1], "goal: at most 1.5");
    printMedianRatio("writeCsv / one write", medians[2], medians[3], "goal: at most 3");
    printMedianRatio("writeAle / one write", medians[4], medians[5], "goal: at most 3");
    reporter.printRatio("loadTakes / readMetadata", "loadTakes", "readMetadata", "goal: at most 1.5");
    reporter.printRatio("writeCsv / one write", "writeCsv", "csvOneWrite", "goal: at most 3");
    reporter.printRatio("writeAle / one write", "writeAle", "aleOneWrite", "goal: at most 3");
    reporter.printRatio("writeCsv / one safe write (fsync, rename)", "writeCsv", "csvOneSafeWrite", "the fsync's share");
    reporter.printRatio("writeAle / one safe write (fsync, rename)", "writeAle", "aleOneSafeWrite", "the fsync's share");

    // The two PDFs in alternating rounds as well.
    const std::vector<double> pdfMedians = pairedMedians(
        {[&] { benchmark::DoNotOptimize(shortPdfWriter(shortPdf)); },
         [&] { benchmark::DoNotOptimize(longPdfWriter(longPdf)); }},
        5);
    // Without a time or a page count the line is left out, which also avoids dividing by zero
    // pages. For 1,000 takes on 50 pages in 2 seconds it prints 2000 ms, 2.000 ms per take and
    // 40.0 ms per page.
    const auto printPdf = [](size_t count, int pages, double seconds) {
        if (seconds > 0 && pages > 0)
            std::printf("PDF of %zu takes: %.0f ms, %.3f ms per take, %.1f ms per page (%d pages)\n", count,
                        1e3 * seconds, 1e3 * seconds / count, 1e3 * seconds / pages, pages);
    };
    printPdf(shortRoll.size(), shortPages, pdfMedians[0]);
    printPdf(longRoll.size(), longPages, pdfMedians[1]);
    // Each median is divided by its own number of takes first. With 1.0 s for 1,000 takes and 4.4
    // s for 4,000 the ratio is 1.1 ms to 1.0 ms, or 1.10; a cost growing with the square of the
    // takes would come out near 4.
    printMedianRatio("PDF per take: 4,000 takes / 1,000 takes", pdfMedians[1] / longRoll.size(),
                     pdfMedians[0] / shortRoll.size(), "goal: at most 1.25");
    const double fastestShort = reporter.seconds("writePdf_1000");
    const double fastestLong = reporter.seconds("writePdf_4000");
    // A filter on the command line can leave either benchmark out, so the ratio is printed only
    // when both have a time.
    if (fastestShort > 0 && fastestLong > 0)
        std::printf("PDF per take: 4,000 takes / 1,000 takes = %.2f   (fastest of 3 repetitions; goal: at most 1.25)\n",
                    (fastestLong / longRoll.size()) / (fastestShort / shortRoll.size()));
    return 0;
}
