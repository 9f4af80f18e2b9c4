#include "PlaybackMixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

PlaybackMixer::PlaybackMixer(int count)
{
    reset(count);
}

void PlaybackMixer::reset(int count)
{
    trackCount = std::clamp(count, 0, kMaxTracks);
    normGain = count < 1 ? 1.0f : 1.0f / std::sqrt(float(trackCount));
    for (int t = 0; t < kMaxTracks; ++t) {
        gains[t].store(1.0f, std::memory_order_relaxed);
        muteFlags[t].store(false, std::memory_order_relaxed);
        soloFlags[t].store(false, std::memory_order_relaxed);
    }
}

// GUI thread. Relaxed: each value stands alone and lands with the next block.
void PlaybackMixer::setGain(int track, float g)
{
    if (track < 0 || track >= trackCount)
        return;
    if (!std::isfinite(g) || g < 0.0f)
        g = 0.0f;
    gains[track].store(g, std::memory_order_relaxed);
}

void PlaybackMixer::setMuted(int track, bool on)
{
    if (track >= 0 && track < trackCount)
        muteFlags[track].store(on, std::memory_order_relaxed);
}

void PlaybackMixer::setSolo(int track, bool on)
{
    if (track >= 0 && track < trackCount)
        soloFlags[track].store(on, std::memory_order_relaxed);
}

float PlaybackMixer::gain(int track) const
{
    if (track < 0 || track >= trackCount)
        return 0.0f;
    return gains[track].load(std::memory_order_relaxed);
}

bool PlaybackMixer::muted(int track) const
{
    if (track < 0 || track >= trackCount)
        return true;
    return muteFlags[track].load(std::memory_order_relaxed);
}

bool PlaybackMixer::solo(int track) const
{
    if (track < 0 || track >= trackCount)
        return false;
    return soloFlags[track].load(std::memory_order_relaxed);
}

float PlaybackMixer::effectiveGain(int track, bool anySolo) const
{
    if (muteFlags[track].load(std::memory_order_relaxed))
        return 0.0f;
    if (anySolo && !soloFlags[track].load(std::memory_order_relaxed))
        return 0.0f;
    return gains[track].load(std::memory_order_relaxed);
}

// Mixer thread.
void PlaybackMixer::mixToStereo(const float* in, int frames, float* outStereo, float* outPeaks) const
{
    const int tracks = trackCount;
    if (!outStereo || !in || frames < 1 || tracks < 1) {
        if (outStereo && frames >= 1)
            std::fill(outStereo, outStereo + 2 * size_t(frames), 0.0f);
        if (outPeaks && tracks >= 1)
            std::fill(outPeaks, outPeaks + tracks, 0.0f);
        return;
    }

    // The atomics are read once per block; the loop below runs on plain floats.
    bool anySolo = false;
    for (int t = 0; t < tracks; ++t)
        anySolo = anySolo || soloFlags[t].load(std::memory_order_relaxed);
    float effective[kMaxTracks];
    float peaks[kMaxTracks];
    for (int t = 0; t < tracks; ++t) {
        effective[t] = effectiveGain(t, anySolo);
        peaks[t] = 0.0f;
    }

    constexpr float kLargest = std::numeric_limits<float>::max();
    const float norm = normGain;
    for (int f = 0; f < frames; ++f) {
        const float* frame = in + size_t(f) * size_t(tracks);
        float sum = 0.0f;
        for (int t = 0; t < tracks; ++t) {
            // A NaN or infinite sample in a float file is silence: on a
            // device it would be a full-scale click or worse.
            const float s = std::fabs(frame[t]) <= kLargest ? frame[t] : 0.0f;
            const float v = s * effective[t];
            const float a = std::fabs(v);
            peaks[t] = a > peaks[t] ? a : peaks[t];
            sum += v;
        }
        // Finite samples times a large gain can still overflow, and opposite
        // overflows sum to NaN: clip to full scale, NaN as silence.
        float out = sum * norm;
        out = out > 1.0f ? 1.0f : out;
        out = out < -1.0f ? -1.0f : out;
        out = std::isnan(out) ? 0.0f : out;
        outStereo[2 * size_t(f)] = out;
        outStereo[2 * size_t(f) + 1] = out;
    }
    if (outPeaks)
        for (int t = 0; t < tracks; ++t)
            outPeaks[t] = std::min(peaks[t], kLargest);
}
