#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A synthetic sound roll for benchmarks. Uses the folder named by the
// environment variable QUILLOX_BENCH_ROLL when set (bench/run.sh sets it);
// otherwise writes one with bench/make_roll.py into a temporary folder and
// removes it again when the object goes away.
class BenchRoll {
public:
    BenchRoll();
    ~BenchRoll();
    BenchRoll(const BenchRoll&) = delete;
    BenchRoll& operator=(const BenchRoll&) = delete;

    bool ok() const { return !paths_.empty(); }
    // Prints which roll the run uses, or why there is none; returns ok().
    bool announce() const;
    const std::string& folder() const { return folder_; }
    // The roll's .WAV files, sorted.
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::string folder_;
    std::vector<std::string> paths_;
    bool owned_ = false;
};

// A fresh temporary folder as HOME for the whole run, so the settings file
// the windows write stays away from the real one; removed again, with all
// it holds, when the object goes away.
class TemporaryHome {
public:
    // Prints why when it cannot create the folder (then ok() is false).
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Registers a wall-clock benchmark in milliseconds, repeated so that the
// fastest repetition, not other load on the machine, decides the ratios.
template <class Fn, class... Args>
benchmark::internal::Benchmark* registerRepeated(const char* name, Fn&& fn, Args&&... args)
{
    constexpr int kRepetitions = 5;
    return benchmark::RegisterBenchmark(name, std::forward<Fn>(fn), std::forward<Args>(args)...)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(kRepetitions);
}

// Benchmark bodies more than one benchmark program runs.
// readMetadata on every path, once.
void readAllMetadata(const std::vector<std::string>& paths);
// readAllMetadata, once per iteration.
void readRollMetadata(benchmark::State& state, const std::vector<std::string>& paths);
// mediainfo over a whole folder, once per iteration.
void mediainfoOnFolder(benchmark::State& state, const std::string& folder);

// The floor of any metadata reader: open each file, read its first 64 KiB
// with plain POSIX calls, close it. Returns the bytes read.
size_t readFirst64KiB(const std::vector<std::string>& paths);

// Where a file's metadata lies: what a reader must fetch at the least.
struct MetadataLayout {
    struct Range {
        uint64_t pos = 0;
        uint64_t size = 0;
    };
    std::vector<Range> beyondHead;  // metadata past the first 4 KiB, merged
};
std::vector<MetadataLayout> metadataLayouts(const std::vector<std::string>& paths);

// The tightest floor of a metadata reader that knows nothing in advance but
// must see every byte it reports: open, pread the first 4 KiB, pread each
// stretch of metadata beyond it only where a file has one, close.
size_t readHeadAndMetadata(const std::vector<std::string>& paths, const std::vector<MetadataLayout>& layouts);

// Times contenders in alternating rounds: every round runs each of them once,
// the order turning from round to round, so a change of machine load falls
// on all of them alike; afterEach runs untimed after every contender. Returns
// the median seconds of each, in order.
std::vector<double> pairedMedians(const std::vector<std::function<void()>>& contenders, int rounds,
                                  const std::function<void()>& afterEach = {});
// "label: a / b = ratio (goal)" from two medians.
void printMedianRatio(const std::string& label, double slow, double fast, const std::string& goal);

// Runs a program (no shell) with its output thrown away; true on exit code 0.
bool runQuietly(const std::vector<std::string>& argv);

// Console output as usual, plus the real seconds per iteration of every
// benchmark by name (the fastest repetition), for printing ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter();
    void ReportRuns(const std::vector<Run>& runs) override;
    // 0 when the benchmark did not run (filtered out).
    double seconds(const std::string& name) const;
    // Prints "label: a / b = ratio (goal ...)" when both ran.
    void printRatio(const std::string& label, const std::string& slow, const std::string& fast,
                    const std::string& goal) const;

private:
    std::map<std::string, double> seconds_;
};
