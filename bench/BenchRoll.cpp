/*
 * Supplies benchmarks with a folder of WAV files, a temporary HOME, workloads to time on those
 * files and two ways to report a ratio. BenchRoll finds or generates the files, and its sorted
 * paths feed the readers. metadataLayouts works out ahead of time the ranges that
 * readHeadAndMetadata reads, matched by index, so both need the same path list. Ratios come either
 * from pairedMedians and printMedianRatio, or from RatioReporter, which collects times during the
 * run for printRatio to use afterwards. The raw readers share static buffers and must not run on
 * several threads at once.
 */
#include "BenchRoll.h"

#include "BwfMetadataReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it on gives child processes the current
// environment, including a HOME set by TemporaryHome.
extern char** environ;

namespace fs = std::filesystem;

BenchRoll::BenchRoll()
{
    // An empty variable counts as unset. A folder named this way is not owned, so the destructor
    // leaves it alone.
    if (const char* env = std::getenv("QUILLOX_BENCH_ROLL"); env && *env) {
        folder_ = env;
    } else {
        std::string tmpl = (fs::temp_directory_path() / "quillox-roll-XXXXXX").string();
        // mkdtemp replaces the X's in place, so tmpl holds the real name only after this call.
        if (!::mkdtemp(tmpl.data()))
            return;
        folder_ = tmpl;
        // Set before the generator runs, so a half-written roll is removed too.
        owned_ = true;
        std::fprintf(stderr, "writing a synthetic roll into %s ...\n", folder_.c_str());
        if (!runQuietly({"python3", QUILLOX_BENCH_DIR "/make_roll.py", folder_}))
            return;
    }
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".WAV" || ext == ".wav"))
            paths_.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting makes each run visit the files in the same order.
    std::sort(paths_.begin(), paths_.end());
}

BenchRoll::~BenchRoll()
{
    std::error_code ec;
    if (owned_)
        fs::remove_all(folder_, ec);
}

bool BenchRoll::announce() const
{
    if (!ok()) {
        std::fprintf(stderr, "no roll: set QUILLOX_BENCH_ROLL or install python3\n");
        return false;
    }
    std::printf("roll: %zu files in %s\n", paths_.size(), folder_.c_str());
    return true;
}

// Create it before anything looks up HOME and before other threads start, since setenv is not
// thread-safe.
TemporaryHome::TemporaryHome()
{
    std::string tmpl = (fs::temp_directory_path() / "quillox-bench-home-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "cannot create a temporary HOME\n");
        return;
    }
    path_ = tmpl;
    ::setenv("HOME", path_.c_str(), 1);
}

TemporaryHome::~TemporaryHome()
{
    std::error_code ec;
    if (ok())
        fs::remove_all(path_, ec);
}

void readAllMetadata(const std::vector<std::string>& paths)
{
    for (const std::string& p : paths) {
        BwfMetadata m = BwfMetadataReader::readMetadata(p);
        // Keeps the compiler from dropping a result that nobody uses.
        benchmark::DoNotOptimize(m);
    }
}

void readRollMetadata(benchmark::State& state, const std::vector<std::string>& paths)
{
    for (auto _ : state)
        readAllMetadata(paths);
    // One item is one file, so the report shows files per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}

void mediainfoOnFolder(benchmark::State& state, const std::string& folder)
{
    // One process handles the whole folder, and its start and exit are part of the measured time.
    for (auto _ : state)
        if (!runQuietly({"mediainfo", folder}))
            state.SkipWithError("mediainfo failed or is not installed");
}

size_t readFirst64KiB(const std::vector<std::string>& paths)
{
    static char buffer[64 * 1024];
    size_t total = 0;
    for (const std::string& p : paths) {
        const int fd = ::open(p.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        // A shorter file gives fewer bytes, so the total adds up what was read, not what was asked
        // for.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            total += static_cast<size_t>(n);
        ::close(fd);
    }
    return total;
}

std::vector<MetadataLayout> metadataLayouts(const std::vector<std::string>& paths)
{
    // Must equal the size of the first pread in readHeadAndMetadata, or bytes would be skipped or
    // read twice.
    constexpr uint64_t kHead = 4096;
    std::vector<MetadataLayout> layouts;
    for (const std::string& p : paths) {
        std::ifstream in(p, std::ios::binary);
        std::vector<MetadataLayout::Range> ranges;
        for (const char* id : {"ds64", "fmt ", "bext", "iXML"}) {
            uint32_t size = 0;
            uint32_t pos = 0;
            if (BwfMetadataReader::findChunk(in, id, size, pos))
                ranges.push_back({pos, size});
        }
        uint32_t size = 0;
        uint32_t pos = 0;
        // Only the 8 header bytes in front of the audio are wanted, hence the step back from pos.
        if (BwfMetadataReader::findChunk(in, "data", size, pos))
            ranges.push_back({pos - 8u, 8});  // its header gives the length
        // In order of position, a range can only meet the last one kept, so one look back is
        // enough to merge.
        std::sort(ranges.begin(), ranges.end(), [](auto& a, auto& b) { return a.pos < b.pos; });
        MetadataLayout layout;
        for (MetadataLayout::Range r : ranges) {
            const uint64_t end = r.pos + r.size;
            if (end <= kHead)
                continue;
            // Cuts off what the head read already covers: 600 bytes at 4000 end at 4600 and become
            // 504 bytes at 4096.
            r.pos = std::max(r.pos, kHead);
            r.size = end - r.pos;
            if (!layout.beyondHead.empty()) {
                MetadataLayout::Range& last = layout.beyondHead.back();
                if (r.pos <= last.pos + last.size) {
                    // 1000 bytes at 5000 and 500 at 5800 become 1300 at 5000. The maximum matters
                    // when the new range ends inside the last one.
                    last.size = std::max(last.pos + last.size, end) - last.pos;
                    continue;
                }
            }
            layout.beyondHead.push_back(r);
        }
        // Added even when nothing lies beyond the head, so that layouts[i] stays the entry of
        // paths[i].
        layouts.push_back(std::move(layout));
    }
    return layouts;
}

size_t readHeadAndMetadata(const std::vector<std::string>& paths, const std::vector<MetadataLayout>& layouts)
{
    static std::vector<char> buffer(1 << 20);
    size_t total = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        const int fd = ::open(paths[i].c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        ssize_t n = ::pread(fd, buffer.data(), 4096, 0);
        total += n > 0 ? static_cast<size_t>(n) : 0;
        for (const MetadataLayout::Range& r : layouts[i].beyondHead) {
            // The buffer keeps its larger size for later files and calls, so growth is paid for
            // once.
            if (r.size > buffer.size())
                buffer.resize(r.size);
            n = ::pread(fd, buffer.data(), r.size, static_cast<off_t>(r.pos));
            total += n > 0 ? static_cast<size_t>(n) : 0;
        }
        ::close(fd);
    }
    return total;
}

// Running the contenders in turn within each round spreads slow drifts of the machine over all of
// them. With three contenders, round 1 runs 1, 2, 0. The leads come out equal when rounds is a
// multiple of the number of contenders.
std::vector<double> pairedMedians(const std::vector<std::function<void()>>& contenders, int rounds,
                                  const std::function<void()>& afterEach)
{
    std::vector<std::vector<double>> times(contenders.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            // Round r starts with contender r mod n: each leads as often.
            const size_t which = (k + static_cast<size_t>(round)) % contenders.size();
            const auto start = std::chrono::steady_clock::now();
            contenders[which]();
            times[which].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // Runs after the clock has been read, so its cost is in no contender's time.
            if (afterEach)
                afterEach();
        }
    }
    std::vector<double> medians;
    for (std::vector<double>& t : times) {
        std::sort(t.begin(), t.end());
        const size_t n = t.size();
        // An even count takes the mean of the middle two: 1, 2, 4, 9 gives 3. No rounds give 0.0,
        // for which printMedianRatio prints nothing.
        medians.push_back(n == 0 ? 0.0 : (n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2));
    }
    return medians;
}

void printMedianRatio(const std::string& label, double slow, double fast, const std::string& goal)
{
    if (slow <= 0 || fast <= 0)
        return;
    std::printf("%-44s %10.3f ms / %10.3f ms = %8.2f   (median of alternating rounds; %s)\n", label.c_str(),
                slow * 1e3, fast * 1e3, slow / fast, goal.c_str());
}

// Needs at least one element, the program, which is looked up on PATH. Only standard output is
// silenced; the child's error messages still appear.
bool runQuietly(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    // These pointers lead into argv's strings, which must stay unchanged until the spawn returns.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself. A program that cannot be run may instead show
    // up below as exit status 127.
    if (rc != 0)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0)
        return false;
    // A child ended by a signal did not exit normally and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Colour only on a terminal, so logs and pipes stay plain text.
RatioReporter::RatioReporter()
    : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
{
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    // With repetitions the fastest one counts: other load on the machine
    // only ever adds time.
    for (const Run& run : runs) {
        // Leaves out aggregates such as mean and median, and runs without a usable time.
        if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred)
            continue;
        // The accumulated time covers all iterations: 0.5 s over 100 of them is 0.005 s each.
        const double s = run.real_accumulated_time / static_cast<double>(run.iterations);
        // function_name carries no arguments, so runs of one benchmark with different arguments
        // share an entry.
        auto [it, fresh] = seconds_.try_emplace(run.run_name.function_name, s);
        if (!fresh && s < it->second)
            it->second = s;
    }
    ConsoleReporter::ReportRuns(runs);
}

double RatioReporter::seconds(const std::string& name) const
{
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
}

void RatioReporter::printRatio(const std::string& label, const std::string& slow, const std::string& fast,
                               const std::string& goal) const
{
    const double s = seconds(slow);
    const double f = seconds(fast);
    // seconds gives 0 for a benchmark that did not run, for instance when filtered out; then no
    // line is printed and nothing is divided by zero.
    if (s <= 0 || f <= 0)
        return;
    std::printf("%-44s %10.3f ms / %10.3f ms = %8.2f   (%s)\n", label.c_str(), s * 1e3, f * 1e3, s / f, goal.c_str());
}
