#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Records what the null output renders, for tests and benchmarks. While a
// capture exists, every null output unit appends each period it renders
// (interleaved left, right) until `capacityFrames` frames are kept; render
// calls are counted beyond that.
//
// Create it before the unit starts rendering (before QuilloxAudioPlayer::open)
// and keep it until the unit is disposed (QuilloxAudioPlayer::close). At most
// one capture exists at a time. The getters are safe from any thread while
// the null output renders.
class NullOutputCapture {
public:
    explicit NullOutputCapture(size_t capacityFrames);
    ~NullOutputCapture();
    NullOutputCapture(const NullOutputCapture&) = delete;
    NullOutputCapture& operator=(const NullOutputCapture&) = delete;

    // Stereo frames kept so far.
    [[nodiscard]] size_t frames() const;
    // Copy of the first frames() frames, left then right.
    [[nodiscard]] std::vector<float> samples() const;
    [[nodiscard]] uint64_t renderCalls() const;
    // Frames per render call of the null output (a few milliseconds).
    [[nodiscard]] uint32_t periodFrames() const;

    // Null output thread: appends one rendered period. No allocation.
    static void record(const float* left, const float* right, uint32_t frameCount) noexcept;

private:
    std::vector<float> storage;
    std::atomic<size_t> kept{0};
    std::atomic<uint64_t> calls{0};
    std::atomic<uint32_t> period{0};
};
