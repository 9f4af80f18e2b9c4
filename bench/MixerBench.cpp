// The playback window's two costs that grow with the material:
// - loading the waveform of a 60-minute, 8-channel, 24-bit, 48 kHz file (real
//   samples on disk, written here and deleted at the end), timed next to
//   `cat FILE > /dev/null` on the same warm file, with the process's peak
//   memory during one load;
// - the 50 ms poll of a window with 64 strips while it plays through the
//   null output.
#include "BenchRoll.h"
#include "FilePlaybackMixerDialog.h"
#include "WaveformWidget.h"

#include <QApplication>
#include <QMetaObject>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Writes the low byte first, as RIFF fields need, whatever the host's byte order: 0x1234 becomes
// 34 12.
void putU16(std::string& s, uint16_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void putU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

// Builds the 44 bytes in front of the samples. The RIFF size counts all that follows its own
// field, hence 36 + dataBytes, and the caller must keep that sum within 32 bits. For 8 channels of
// 24 bits at 48 kHz the frame size is 24 bytes and the byte rate 1,152,000.
std::string pcmHeader(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t dataBytes)
{
    std::string h = "RIFF";
    putU32(h, 36 + dataBytes);
    h += "WAVEfmt ";
    putU32(h, 16);
    putU16(h, 1);
    putU16(h, channels);
    putU32(h, rate);
    putU32(h, rate * channels * (bits / 8));
    putU16(h, uint16_t(channels * (bits / 8)));
    putU16(h, bits);
    h += "data";
    putU32(h, dataBytes);
    return h;
}

// Integer PCM of `seconds`: a different tone per channel under a little noise,
// in eight distinct one-second blocks written in turn. Every byte is on disk.
bool writePcm(const std::string& path, uint16_t bits, uint16_t channels, uint32_t seconds)
{
    constexpr uint32_t rate = 48000;
    const uint32_t bytesPerSample = bits / 8;
    // Widening the first factor keeps the whole product in 64 bits, so the check below sees the
    // true size. The hour file comes to 3600 * 48000 * 8 * 3 = 4,147,200,000 bytes, just under the
    // 4,294,967,259 that the header can describe; a longer or wider file is refused before
    // anything is opened.
    const uint64_t dataBytes = uint64_t(seconds) * rate * channels * bytesPerSample;
    if (dataBytes > 0xFFFFFFFFull - 36)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string header = pcmHeader(rate, bits, channels, uint32_t(dataBytes));
    out.write(header.data(), std::streamsize(header.size()));

    constexpr int kBlocks = 8;
    std::vector<std::string> blocks(kBlocks);
    uint32_t noise = 12345;
    for (int b = 0; b < kBlocks; ++b) {
        std::string& block = blocks[size_t(b)];
        block.resize(size_t(rate) * channels * bytesPerSample);
        char* p = block.data();
        for (uint32_t i = 0; i < rate; ++i) {
            for (uint16_t c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                // Every frequency is a multiple of 110 Hz, so each one-second block holds whole
                // cycles and the tone's phase carries on from one block into the next.
                const double tone = std::sin(2.0 * M_PI * (110.0 * (c + 1)) * (double(i) / rate + b));
                // The tone stays within 0.4 and the noise within 0.01 of zero, so the scaling
                // below cannot clip.
                const double v = 0.4 * tone * (0.5 + 0.5 * std::sin(0.7 * b + c)) + 0.02 * (double(noise >> 8) / 16777216.0 - 0.5);
                const auto s = int32_t(std::lround(v * ((1 << (bits - 1)) - 1)));
                // Low byte first; a negative sample keeps its two's complement form when the upper
                // bytes are dropped, so -1 at 24 bits is written as FF FF FF.
                for (uint32_t k = 0; k < bytesPerSample; ++k)
                    *p++ = char((uint32_t(s) >> (8 * k)) & 0xFF);
            }
        }
    }
    // Only the eight blocks are held in memory, about 9.2 MB for the hour file, however long the
    // file gets.
    for (uint32_t s = 0; s < seconds; ++s)
        out.write(blocks[s % kBlocks].data(), std::streamsize(blocks[s % kBlocks].size()));
    // Closing flushes what is still buffered, so a disk that fills up at the very end also shows
    // in the returned state.
    out.close();
    return bool(out);
}

// The peak resident size of this process, in bytes, and a way to start
// measuring it afresh (Linux: writing 5 to clear_refs resets VmHWM).
uint64_t peakResident()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives this value in kB; strtoull skips the padding after the colon and stops
        // at the unit.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
    // Reached where there is no such status file or line.
    return 0;
}
bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The write is buffered, so a refusal by the kernel only becomes visible once the stream is
    // closed.
    clear.close();
    return bool(clear);
}

void loadWaveform(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        WaveformWidget view;
        if (!view.loadFile(path))
            state.SkipWithError("loadFile failed");
    }
}

void catFile(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        // The path goes in as $0 instead of being pasted into the command, so spaces or quotes in
        // it need no escaping. The time includes starting the shell and cat.
        if (!runQuietly({"/bin/sh", "-c", "cat \"$0\" > /dev/null", path}))
            state.SkipWithError("cat failed");
    }
}

// One poll of a playing 64-strip window, optionally with the repaints it
// asked for.
void uiTick(benchmark::State& state, FilePlaybackMixerDialog* dialog, bool paint)
{
    for (auto _ : state) {
        // The slot is looked up by this string at run time and runs to its end inside the call;
        // renaming it in the dialog means changing the string here too.
        QMetaObject::invokeMethod(dialog, "onUiTick", Qt::DirectConnection);
        if (paint)
            QCoreApplication::processEvents();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first and so destroyed last: the large files written below lie in this folder and
    // go away with it, also on the failure path.
    const TemporaryHome temporaryHome;
    if (!temporaryHome.ok())
        return 1;
    const std::string& home = temporaryHome.path();
    ::setenv("QUILLOX_NULL_OUTPUT", "1", 1);
    // Has to be settled before the QApplication is constructed, since that is when Qt loads its
    // platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    int result = 0;
    const std::string hour = home + "/hour-8ch-24bit.wav";
    const std::string strips64 = home + "/64ch-16bit.wav";
    std::printf("writing a 60-minute 8-channel 24-bit file and a 64-channel file ...\n");
    std::fflush(stdout);
    if (!writePcm(hour, 24, 8, 3600) || !writePcm(strips64, 16, 64, 20)) {
        std::fprintf(stderr, "cannot write the benchmark files under %s\n", home.c_str());
        result = 1;
    } else {
        std::error_code ec;
        const uint64_t fileBytes = std::filesystem::file_size(hour, ec);

        // Warm the cache, then one load with its memory peak.
        runQuietly({"/bin/sh", "-c", "cat \"$0\" > /dev/null", hour});
        // This peak still includes the blocks writePcm held, which is why the mark is reset before
        // the load.
        const uint64_t before = peakResident();
        const bool reset = resetPeakResident();
        {
            WaveformWidget view;
            (void)view.loadFile(hour);
        }
        // The mark outlives the widget, so reading it after the scope has ended still gives the
        // peak of the load. If the reset failed, it may be an earlier, higher peak; the report
        // says which.
        const uint64_t during = peakResident();

        // 64 strips, playing.
        auto dialog = std::make_unique<FilePlaybackMixerDialog>(QString::fromStdString(strips64), QList<QString>{},
                                                                BwfMetadata{}, nullptr);
        dialog->show();
        // Handles the events of showing the window before playback starts, so they do not fall
        // into the first timed tick.
        QCoreApplication::processEvents();
        QMetaObject::invokeMethod(dialog.get(), "onPlayPause", Qt::DirectConnection);

        // One load per repetition, because a single one is long enough to time. The results are
        // looked up by these names further down, so both places must agree.
        benchmark::RegisterBenchmark("waveform_loadFile", loadWaveform, hour)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
        benchmark::RegisterBenchmark("cat", catFile, hour)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
        // The benchmark holds a bare pointer, so the dialog must live until RunSpecifiedBenchmarks
        // has returned; it is released right after that.
        benchmark::RegisterBenchmark("uiTick_64_strips", uiTick, dialog.get(), false)
            ->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
        benchmark::RegisterBenchmark("uiTick_64_strips_with_repaint", uiTick, dialog.get(), true)
            ->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);

        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        dialog.reset();

        std::printf("\n");
        reporter.printRatio("waveform load / cat, 60 min 8 ch 24 bit", "waveform_loadFile", "cat",
                        "goal: at most 2");
        std::printf("file: %.1f MB; process peak memory during one load: %.1f MB (%.1f MB before; peak "
                    "measured afresh: %s); peak / file = %.4f (goal: under 50 MB)\n",
                    double(fileBytes) / 1e6, double(during) / 1e6, double(before) / 1e6, reset ? "yes" : "no",
                    fileBytes ? double(during) / double(fileBytes) : 0.0);
        // A frame is 8 * 3 = 24 bytes and a float 4, so the hour's 172.8 million frames would need
        // about 691.2 MB.
        std::printf("one channel-0 float per frame would have been %.1f MB\n", double(fileBytes) / 24.0 * 4.0 / 1e6);
        const double tick = reporter.seconds("uiTick_64_strips");
        const double tickPaint = reporter.seconds("uiTick_64_strips_with_repaint");
        // Zero means the benchmark was filtered out. The last figure is the tick as a share of 2
        // ms: a tick of 0.5 ms prints 0.250.
        if (tick > 0)
            std::printf("50 ms tick, 64 strips: %.3f ms (%.3f ms with its repaints); tick / 2 ms = %.3f (goal: "
                        "below 1)\n",
                        tick * 1e3, tickPaint * 1e3, tick * 1e3 / 2.0);
    }
    benchmark::Shutdown();
    return result;
}
