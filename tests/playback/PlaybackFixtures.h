/*
 * Builds little-endian PCM and float sample bytes in memory from a per-sample callback, writes
 * float WAV files from them, and polls a condition under a time limit. The byte builders step
 * through frames outside and channels inside, so their output is interleaved, and writeFloatWav
 * hands such bytes to WavBuilder.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "WavBuilder.h"

// Sample bytes for data chunks, little-endian, built from per-sample values.
namespace PlaybackFixtures {

// value(frame, channel) in -1..1, quantised to `bits` signed integer PCM.
inline std::string pcmBytes(int bits, int channels, int64_t frames,
                            const std::function<double(int64_t, int)>& value)
{
    std::string out;
    const int bytes = bits / 8;
    const double scale = bits == 16 ? 32767.0 : bits == 24 ? 8388607.0 : 2147483647.0;
    out.reserve(size_t(frames) * size_t(channels) * size_t(bytes));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            // The cast truncates towards zero: 0.5 at 16 bits gives 16383.5, stored as 16383
            // (bytes FF 3F), and -1.0 gives -32767.
            const auto v = static_cast<int64_t>(value(f, c) * scale);
            const auto u = static_cast<uint32_t>(int32_t(v));
            for (int b = 0; b < bytes; ++b)
                out.push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
        }
    return out;
}

// 32-bit IEEE float samples, exactly value(frame, channel).
inline std::string floatBytes(int channels, int64_t frames, const std::function<float(int64_t, int)>& value)
{
    std::string out;
    out.reserve(size_t(frames) * size_t(channels) * 4);
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const float v = value(f, c);
            uint32_t u;
            // Copying the bits leaves NaN and infinities intact; the shifts below then fix the
            // byte order whatever the host's is.
            std::memcpy(&u, &v, 4);
            for (int b = 0; b < 4; ++b)
                out.push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
        }
    return out;
}

inline bool writeFloatWav(const std::string& path, uint32_t rate, int channels, int64_t frames,
                          const std::function<float(int64_t, int)>& value)
{
    return WavBuilder{}.fmt(rate, 32, uint16_t(channels), 3).data(floatBytes(channels, frames, value)).writeTo(path);
}

// Polls `done` every millisecond for at most `limit`; true when it held.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The clock is read only after `done` has failed, so even a zero limit tests the condition
        // once.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace PlaybackFixtures
