#include "AudioRateConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <soxr.h>

struct AudioRateConverter::Impl {
    soxr_t handle = nullptr;
};

namespace {
void disposeHandle(soxr_t& handle)
{
    if (handle) {
        soxr_delete(handle);
        handle = nullptr;
    }
}
} // namespace

AudioRateConverter::AudioRateConverter() : impl(std::make_unique<Impl>()) {}

AudioRateConverter::~AudioRateConverter()
{
    disposeHandle(impl->handle);
}

bool AudioRateConverter::setup(double in, double out)
{
    disposeHandle(impl->handle);
    inRate = 0.0;
    outRate = 0.0;
    passthrough = true;
    if (!(in > 0.0) || !(out > 0.0) || !std::isfinite(in) || !std::isfinite(out))
        return false;
    inRate = in;
    outRate = out;
    passthrough = std::fabs(in - out) < 0.01;
    if (passthrough)
        return true;

    // Interleaved float stereo on both sides, high quality, on the calling
    // thread only. Small transforms keep each call's output close to its
    // input times the rate ratio (about 336 frames for 256 at 44.1 -> 48 kHz
    // instead of bursts of 890) and the delay near 3 ms.
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_large_dft_size = 10;
    impl->handle = soxr_create(in, out, 2, &error, &io, &quality, &runtime);
    if (error || !impl->handle) {
        disposeHandle(impl->handle);
        passthrough = false;
        return false;
    }
    return true;
}

// Mixer thread.
int AudioRateConverter::convert(const float* in, int inFrames, float* out, int outCapacity)
{
    if (outCapacity < 1 || inFrames < 1 || !in || !out)
        return 0;
    if (!passthrough && impl->handle) {
        size_t used = 0;
        size_t produced = 0;
        soxr_error_t error = soxr_process(impl->handle, in, size_t(inFrames), &used, out,
                                          size_t(outCapacity), &produced);
        if (error)
            return 0;
        // Input soxr did not take (its output was full) is dropped.
        return int(produced);
    }
    const int n = std::min(outCapacity, inFrames);
    std::memcpy(out, in, sizeof(float) * 2 * size_t(n));
    return n;
}

// Mixer thread.
int AudioRateConverter::drain(float* out, int outCapacity)
{
    if (outCapacity < 1 || !out || passthrough || !impl->handle)
        return 0;
    size_t produced = 0;
    // No input tells the resampler that the stream has ended.
    if (soxr_process(impl->handle, nullptr, 0, nullptr, out, size_t(outCapacity), &produced))
        return 0;
    return int(produced);
}

void AudioRateConverter::reset()
{
    if (impl->handle)
        soxr_clear(impl->handle);
}

void AudioRateConverter::teardown()
{
    disposeHandle(impl->handle);
    inRate = 0.0;
    outRate = 0.0;
    passthrough = true;
}
