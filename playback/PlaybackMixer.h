#pragma once

#include <atomic>
#include <cstdint>

// Mixes one block of up to 64 interleaved tracks to dual-mono stereo with
// per-track gain, mute and solo, a fixed 1/sqrt(tracks) normalisation and a
// hard clip to full scale, measuring each track's peak on the way.
//
// Gain, mute and solo are relaxed atomics: the GUI thread sets them while the
// mixer thread mixes, and a change lands with the next block. reset() changes
// the track count and must not run while another thread mixes.
class PlaybackMixer {
public:
    static constexpr int kMaxTracks = 64;

    explicit PlaybackMixer(int trackCount = 0);

    void reset(int trackCount);

    // Out-of-range tracks are ignored. NaN, infinite and negative gains are
    // stored as 0; there is no upper limit.
    void setGain(int track, float gain);
    void setMuted(int track, bool on);
    void setSolo(int track, bool on);

    [[nodiscard]] float gain(int track) const;
    [[nodiscard]] bool muted(int track) const;
    [[nodiscard]] bool solo(int track) const;
    // Mute beats solo; with any solo set, unsoloed tracks are silent.
    [[nodiscard]] float effectiveGain(int track, bool anySolo) const;

    // in: frames x trackCount floats; outStereo: frames x 2 (left, right).
    // outPeaks (may be null): trackCount peaks after gain, before
    // normalisation. Mixer thread; allocates nothing, takes no lock.
    void mixToStereo(const float* in, int frames, float* outStereo, float* outPeaks) const;

    [[nodiscard]] int tracks() const { return trackCount; }
    [[nodiscard]] float normalisation() const { return normGain; }

private:
    int32_t trackCount = 0;
    float normGain = 1.0f;
    std::atomic<float> gains[kMaxTracks];
    std::atomic<bool> muteFlags[kMaxTracks];
    std::atomic<bool> soloFlags[kMaxTracks];
};
