// Listing takes in the main window, two ways:
// - openFiles on a window that is never shown, over the synthetic roll, timed
//   until the last row is added and the columns are sized, next to mediainfo
//   on the same folder;
// - the window as the user has it: started and shown as start-up does (dark
//   palette, application style sheet), a folder of copies of one short real
//   take dropped on it (the road "Add..." takes too: the folder is expanded,
//   then the rows are added), timed until the window has handled every event
//   the listing left behind. Against readMetadata of the same files, in
//   alternating rounds, for each count of copies.
#include "BenchRoll.h"
#include "BwfMetadataReader.h"
#include "MetadataManagerWindow.h"
#include "QuilloxApplication.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QTableWidget>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fs = std::filesystem;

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

// The take that is copied: QUILLOX_BENCH_TAKE, else a short take of the
// shared corpus of recorder files.
std::string takePath()
{
    if (const char* take = std::getenv("QUILLOX_BENCH_TAKE"); take && *take)
        return take;
    return std::string(QUILLOX_CORPUS_DIR) + "/files/A101_3.WAV";
}

// Counts of copies: QUILLOX_BENCH_LISTING_COUNTS ("2000,20000" by default).
std::vector<int> listingCounts()
{
    const char* env = std::getenv("QUILLOX_BENCH_LISTING_COUNTS");
    const std::string text = env && *env ? env : "2000,20000";
    std::vector<int> counts;
    size_t start = 0;
    while (start < text.size()) {
        const size_t comma = text.find(',', start);
        const int n = std::atoi(text.substr(start, comma - start).c_str());
        if (n > 0)
            counts.push_back(n);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return counts;
}

// A folder of n copies of one take, removed with the object. Each copy has
// the take's length and every byte of its chunks except the audio samples,
// which are a hole: listing never reads them, and 20,000 copies then take
// a few blocks each instead of the take's full size.
class TakeCopies {
public:
    TakeCopies(const std::string& take, int n)
    {
        std::ifstream in(take, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const size_t audio = audioStart(bytes);
        if (audio == 0) {
            std::fprintf(stderr, "cannot read the take %s\n", take.c_str());
            return;
        }
        std::string tmpl = (fs::temp_directory_path() / "quillox-bench-takes-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            std::fprintf(stderr, "cannot create a folder for the copies\n");
            return;
        }
        folder_ = tmpl;
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/T%05d.WAV", i + 1);
            const std::string path = folder_ + name;
            if (!writeCopy(path, bytes, audio)) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                paths_.clear();
                return;
            }
            paths_.push_back(path);
        }
    }
    ~TakeCopies()
    {
        std::error_code ec;
        if (!folder_.empty())
            fs::remove_all(folder_, ec);
    }
    TakeCopies(const TakeCopies&) = delete;
    TakeCopies& operator=(const TakeCopies&) = delete;

    bool ok() const { return !paths_.empty(); }
    const std::string& folder() const { return folder_; }
    const std::vector<std::string>& paths() const { return paths_; }

private:
    // Offset of the first audio byte: the payload of the "data" chunk, found
    // by walking the chunks from byte 12; 0 when there is none.
    static size_t audioStart(const std::vector<char>& bytes)
    {
        size_t pos = 12;
        while (bytes.size() >= 8 && pos <= bytes.size() - 8) {
            uint32_t size = 0;
            std::memcpy(&size, bytes.data() + pos + 4, 4);   // little-endian hosts only, as the benches run
            if (std::memcmp(bytes.data() + pos, "data", 4) == 0)
                return pos + 8;
            pos += 8 + size + (size & 1u);
        }
        return 0;
    }

    static bool writeCopy(const std::string& path, const std::vector<char>& bytes, size_t audio)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const bool ok = ::write(fd, bytes.data(), audio) == static_cast<ssize_t>(audio)
                        && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
        return ::close(fd) == 0 && ok;
    }

    std::string folder_;
    std::vector<std::string> paths_;
};

// Heap bytes in use; 0 where the C library cannot tell.
double heapInUse()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
}

// One main window at a time, started and shown as start-up shows it.
class ShownWindow {
public:
    explicit ShownWindow(QuilloxApplication& app) : app_(app) { restart(); }

    void restart()
    {
        window_.reset();
        settle();
        window_ = std::make_unique<MetadataManagerWindow>();
        app_.adoptMainWindow(*window_);
        settle();
    }

    // Drags the folder onto the window, drops it there and waits until the
    // window is idle. Returns the rows of the file table.
    int drop(const std::string& folder)
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder))});
        const QPointF pos(600, 200);
        QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_.get(), &enter);
        QDropEvent event(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_.get(), &event);
        settle();
        return rows();
    }

private:
    int rows() const
    {
        for (const QTableWidget* table : window_->findChildren<QTableWidget*>())
            if (table->columnCount() == 14)
                return table->rowCount();
        return 0;
    }

    QuilloxApplication& app_;
    std::unique_ptr<MetadataManagerWindow> window_;
};

struct ShownFigures {
    int count = 0;
    double listing = 0;   // seconds, median
    double reading = 0;   // seconds, median
    double bytesPerRow = 0;
};

ShownFigures measureShown(QuilloxApplication& app, const TakeCopies& copies)
{
    ShownFigures figures;
    figures.count = static_cast<int>(copies.paths().size());

    ShownWindow window(app);
    // Heap growth of one listing, after a first one has warmed every cache.
    if (window.drop(copies.folder()) != figures.count) {
        std::printf("the drop did not list %d rows\n", figures.count);
        return {};
    }
    window.restart();
    const double before = heapInUse();
    window.drop(copies.folder());
    figures.bytesPerRow = (heapInUse() - before) / figures.count;
    window.restart();

    // Each listing gets a fresh shown window; making it is not timed.
    const int rounds = figures.count > 5000 ? 3 : 7;
    const std::vector<double> medians = pairedMedians(
        {[&] { window.drop(copies.folder()); }, [&] { readAllMetadata(copies.paths()); }}, rounds,
        [&] { window.restart(); });
    figures.listing = medians[0];
    figures.reading = medians[1];
    return figures;
}

void runShownListing(QuilloxApplication& app)
{
    const std::string take = takePath();
    if (!fs::is_regular_file(take)) {
        std::printf("shown listing skipped: no take at %s (set QUILLOX_BENCH_TAKE)\n", take.c_str());
        return;
    }
    std::printf("\nshown window, copies of %s, dropped as one folder:\n", take.c_str());
    std::vector<ShownFigures> all;
    for (int n : listingCounts()) {
        const TakeCopies copies(take, n);
        if (!copies.ok())
            return;
        all.push_back(measureShown(app, copies));
        if (all.back().count == 0)
            return;
        const ShownFigures& f = all.back();
        char label[64];
        std::snprintf(label, sizeof label, "listing / readMetadata, %d files", f.count);
        printMedianRatio(label, f.listing, f.reading, "goal: at most 4");
        std::printf("%-44s %10.1f KiB   (goal: at most 8 KiB)\n", "heap per listed row", f.bytesPerRow / 1024);
        std::fflush(stdout);
    }
    if (all.size() >= 2) {
        const ShownFigures& first = all.front();
        const ShownFigures& last = all.back();
        const double files = static_cast<double>(last.count) / first.count;
        std::printf("growth %d -> %d files: listing x %.2f for x %.1f the files (goal: at most x %.1f)\n",
                    first.count, last.count, last.listing / first.listing, files, 1.2 * files);
    }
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
    QuilloxApplication app(argc, argv);
    app.configure();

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
    runShownListing(app);
    benchmark::Shutdown();
    return result;
}
