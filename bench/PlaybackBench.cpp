// The playback engine: the track mix against the real-time budget, the
// synchronous sample reader against plain read() of the same bytes, and a
// sustained playback through the paced null output while other threads keep
// the machine busy, counting render calls that found the ring empty.
//
// Environment: QUILLOX_BENCH_PLAY_SECONDS (length of the sustained playback,
// default 120), QUILLOX_BENCH_BUSY_THREADS (threads of load beside it,
// default 4).

#include "BenchRoll.h"
#include "NullOutputCapture.h"
#include "PlaybackMixer.h"
#include "QuilloxAudioPlayer.h"
#include "WavFileReader.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;
// Frames per read of the reader comparison: the waveform view reads 8192.
constexpr int kReadFrames = 8192;

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// A RIFF file of `tracks` 24-bit tracks at 48 kHz: each track a sine riding
// on a positive offset, so the mix is never exactly 0 and a silent output
// frame can only be a frame the ring did not have.
bool writeTestFile(const std::string& path, int tracks, double seconds)
{
    const uint64_t frames = uint64_t(seconds * kRate);
    const uint32_t blockAlign = uint32_t(tracks) * 3;
    const uint64_t dataBytes = frames * blockAlign;
    std::ofstream out(path, std::ios::binary);
    auto u16 = [&](uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xFFFF)); u16(uint16_t(v >> 16)); };
    out.write("RIFF", 4);
    u32(uint32_t(36 + dataBytes));
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(uint16_t(tracks));
    u32(uint32_t(kRate));
    u32(uint32_t(kRate) * blockAlign);
    u16(uint16_t(blockAlign));
    u16(24);
    out.write("data", 4);
    u32(uint32_t(dataBytes));
    std::vector<char> chunk;
    for (uint64_t f0 = 0; f0 < frames; f0 += 48000) {
        const uint64_t n = std::min<uint64_t>(48000, frames - f0);
        chunk.resize(n * blockAlign);
        char* p = chunk.data();
        for (uint64_t i = 0; i < n; ++i)
            for (int t = 0; t < tracks; ++t) {
                const double v = 0.3 + 0.2 * std::sin(2.0 * std::numbers::pi * (220.0 + 110.0 * t) * double(f0 + i) / kRate);
                const int32_t s = int32_t(v * 8388607.0);
                *p++ = char(s & 0xFF);
                *p++ = char((s >> 8) & 0xFF);
                *p++ = char((s >> 16) & 0xFF);
            }
        out.write(chunk.data(), std::streamsize(chunk.size()));
    }
    return bool(out);
}

void mixBlock(benchmark::State& state, int tracks)
{
    PlaybackMixer mixer(tracks);
    std::vector<float> in(size_t(tracks) * kBlock);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (float& v : in)
        v = d(rng);
    std::vector<float> out(2 * kBlock);
    std::vector<float> peaks(static_cast<size_t>(tracks));
    for (auto _ : state) {
        mixer.mixToStereo(in.data(), kBlock, out.data(), peaks.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(peaks.data());
    }
}

// Whole file through the synchronous reader, 8192 frames a read.
void readerSync(benchmark::State& state, const std::string& path)
{
    WavFileReader reader;
    if (!reader.open(path)) {
        state.SkipWithError("cannot open");
        return;
    }
    std::vector<float> block(size_t(reader.channels) * kReadFrames);
    for (auto _ : state) {
        reader.setPosition(0);
        int64_t total = 0;
        while (!reader.isAtEnd()) {
            const int got = reader.readFrames(block.data(), kReadFrames, reader.channels);
            if (got < 1)
                break;
            total += got;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(reader.totalFrames) * reader.channels * 3);
}

// The same bytes with read(), in reads of the same size, no conversion.
void plainRead(benchmark::State& state, const std::string& path, size_t frameBytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("cannot open");
        return;
    }
    std::vector<char> buf(frameBytes * kReadFrames);
    int64_t bytes = 0;
    for (auto _ : state) {
        ::lseek(fd, 44, SEEK_SET);
        bytes = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n <= 0)
                break;
            bytes += n;
        }
        benchmark::DoNotOptimize(bytes);
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * bytes);
}

struct SustainedResult {
    bool ok = false;
    double seconds = 0.0;
    uint64_t renderCalls = 0;
    uint64_t emptyCalls = 0;
    uint64_t silentFrames = 0;
};

// Plays the file to its end through the null output with `busy` threads of
// mixing load beside it.
SustainedResult sustainedPlayback(const std::string& path, double seconds, int busy)
{
    SustainedResult r;
    setenv("QUILLOX_NULL_OUTPUT", "48000", 1);
    NullOutputCapture capture(size_t((seconds + 5.0) * kRate));
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < busy; ++i)
        load.emplace_back([&stop] {
            PlaybackMixer mixer(64);
            std::vector<float> in(64 * kBlock, 0.25f), out(2 * kBlock), peaks(64);
            while (!stop.load(std::memory_order_relaxed)) {
                mixer.mixToStereo(in.data(), kBlock, out.data(), peaks.data());
                benchmark::DoNotOptimize(out.data());
            }
        });

    QuilloxAudioPlayer player;
    if (player.open(path) && player.play()) {
        const auto start = std::chrono::steady_clock::now();
        while (!player.isFinished()
               && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds + 10.0))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        r.ok = player.isFinished();
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        player.close();
    }
    stop.store(true);
    for (auto& t : load)
        t.join();

    // Between the first and the last audible frame, every render call that
    // holds a silent frame found the ring short.
    const std::vector<float> s = capture.samples();
    const size_t frames = s.size() / 2;
    const size_t period = std::max<uint32_t>(1, capture.periodFrames());
    size_t first = 0, last = 0;
    for (size_t i = 0; i < frames; ++i)
        if (s[2 * i] != 0.0f) {
            if (first == 0 && last == 0)
                first = i;
            last = i;
        }
    // The first call that delivered audio may have been partly empty: the
    // ring was only starting to fill.
    const size_t from = (first / period + 1) * period;
    for (size_t call = from; call + period <= last; call += period) {
        size_t silent = 0;
        for (size_t i = call; i < call + period; ++i)
            silent += s[2 * i] == 0.0f;
        r.silentFrames += silent;
        r.emptyCalls += silent > 0;
        ++r.renderCalls;
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::filesystem::path dir = std::filesystem::temp_directory_path()
        / ("quillox-playback-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string readPath = (dir / "read8x24.wav").string();
    if (!writeTestFile(readPath, 8, 30.0)) {
        std::fprintf(stderr, "cannot write %s\n", readPath.c_str());
        return 1;
    }

    for (int tracks : {8, 32, 64})
        benchmark::RegisterBenchmark(("mixToStereo_" + std::to_string(tracks)).c_str(), mixBlock, tracks)
            ->Unit(benchmark::kNanosecond)
            ->Repetitions(5);
    registerRepeated("readerSync_8x24_30s", readerSync, readPath);
    registerRepeated("read_8x24_30s", plainRead, readPath, size_t(8 * 3));

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    const double budgetNs = double(kBlock) / kRate * 1e9;
    for (int tracks : {8, 32, 64}) {
        const double ns = reporter.seconds("mixToStereo_" + std::to_string(tracks)) * 1e9;
        if (ns > 0.0)
            std::printf("mixToStereo %d tracks x %d frames: %.0f ns per block = %.3f %% of one core in real time at 48 kHz%s\n",
                        tracks, kBlock, ns, 100.0 * ns / budgetNs, tracks == 64 ? " (goal: under 1 %)" : "");
    }
    reporter.printRatio("synchronous reader / read() of the same bytes", "readerSync_8x24_30s", "read_8x24_30s",
                        "goal: at most 2");

    const int playSeconds = envInt("QUILLOX_BENCH_PLAY_SECONDS", 120);
    const int busy = envInt("QUILLOX_BENCH_BUSY_THREADS", 4);
    if (playSeconds > 0) {
        const std::string playPath = (dir / "play8x24.wav").string();
        std::filesystem::remove(readPath);
        if (!writeTestFile(playPath, 8, double(playSeconds))) {
            std::fprintf(stderr, "cannot write %s\n", playPath.c_str());
        } else {
            std::printf("sustained playback: 8 tracks, 24-bit, %d s, null output at 48 kHz, %d busy threads...\n",
                        playSeconds, busy);
            std::fflush(stdout);
            const SustainedResult r = sustainedPlayback(playPath, double(playSeconds), busy);
            if (!r.ok)
                std::printf("sustained playback: did not finish\n");
            else
                std::printf("sustained playback: %.1f s, %llu render calls after the first block, %llu found the ring "
                            "empty or short (%llu silent frames) (goal: none)\n",
                            r.seconds, (unsigned long long)r.renderCalls, (unsigned long long)r.emptyCalls,
                            (unsigned long long)r.silentFrames);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
