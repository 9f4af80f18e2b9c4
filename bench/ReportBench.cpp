// A sound report of a whole roll in each format: loading the takes against
// the reader's own time for the same files, the CSV and ALE writers against
// writing the same bytes with one write, and the PDF's time per page.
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

void loadTakes(benchmark::State& state, const QList<QFileInfo>& files)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(takeloading::loadTakes(files));
    state.SetItemsProcessed(state.iterations() * files.size());
}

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
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const ssize_t written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
        ::close(fd);
        if (written != bytes.size())
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The same with what a safe replace adds: a temporary file beside the
// target, fsync before the rename over it (what QSaveFile does).
void oneSafeWrite(benchmark::State& state, const QByteArray& bytes, const std::string& path)
{
    const std::string temporary = path + ".tmp";
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const ssize_t written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
        ::fsync(fd);
        ::close(fd);
        if (written != bytes.size() || ::rename(temporary.c_str(), path.c_str()) != 0)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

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
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BenchRoll roll;
    if (!roll.announce())
        return 1;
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
    const QString pdf = out.filePath(QStringLiteral("roll.pdf"));
    const auto csvWriter = [&takes](const QString& p) { return reportwriter::writeCsv(p, takes); };
    const auto aleWriter = [&takes](const QString& p) { return reportwriter::writeAle(p, takes); };
    const auto pdfWriter = [&takes](const QString& p) {
        return reportwriter::writePdf(p, takes, ProductionInfo{}, QStringLiteral("BENCH"));
    };
    if (!csvWriter(csv) || !aleWriter(ale) || !pdfWriter(pdf))
        return 1;
    QFile csvFile(csv), aleFile(ale);
    csvFile.open(QIODevice::ReadOnly);
    aleFile.open(QIODevice::ReadOnly);
    const QByteArray csvBytes = csvFile.readAll();
    const QByteArray aleBytes = aleFile.readAll();
    const int pages = pdfPages(pdf);
    std::printf("CSV %lld bytes, ALE %lld bytes, PDF %d pages\n", static_cast<long long>(csvBytes.size()),
                static_cast<long long>(aleBytes.size()), pages);

    registerRepeated("loadTakes", loadTakes, files);
    registerRepeated("readMetadata", readRollMetadata, roll.paths());
    registerRepeated("writeCsv", writeReport<decltype(csvWriter)>, csvWriter, csv);
    registerRepeated("csvOneWrite", oneWrite, csvBytes, out.filePath(QStringLiteral("plain.csv")).toStdString());
    registerRepeated("csvOneSafeWrite", oneSafeWrite, csvBytes, out.filePath(QStringLiteral("safe.csv")).toStdString());
    registerRepeated("writeAle", writeReport<decltype(aleWriter)>, aleWriter, ale);
    registerRepeated("aleOneWrite", oneWrite, aleBytes, out.filePath(QStringLiteral("plain.ale")).toStdString());
    registerRepeated("aleOneSafeWrite", oneSafeWrite, aleBytes, out.filePath(QStringLiteral("safe.ale")).toStdString());
    benchmark::RegisterBenchmark("writePdf", writeReport<decltype(pdfWriter)>, pdfWriter, pdf)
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
    if (pages > 0 && reporter.seconds("writePdf") > 0)
        std::printf("PDF: %.1f ms per page (%d pages, %zu takes)\n", 1000.0 * reporter.seconds("writePdf") / pages,
                    pages, takes.size());
    return 0;
}
