#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "AudioRateConverter.h"
#include "WavFileReader.h"

struct OutputUnit;

// Everything the player shares between its threads. The render callback gets
// a pointer to it as its context.
//
// OutputRing: 8192 stereo frames; stream frame k lives at ring frame k & 8191.
// writeIndex has one writer (the mixer thread), readIndex one (the render
// callback); each stores its own index with release after touching the frames
// and loads the other's with acquire.
//
// Emptying the ring and resetting the converter for stop and seek are handed
// to the threads that own them: the GUI thread raises flushRequest; the mixer
// thread, at the start of its next pass, resets the converter, publishes its
// writeIndex as flushBase and then flushDone = flushRequest; the render
// callback plays silence while flushRequest != flushDone and, on a new
// flushDone, moves readIndex to flushBase, skipping every frame mixed before
// the request.
//
// Position: the render callback counts the frames it plays (heardFrames)
// since the request it took last (renderFlushSeen, published after the count
// is reset). The GUI thread keeps the file frame of its latest request
// (positionBase); once renderFlushSeen equals flushRequest, the position is
// that frame plus heardFrames at the file's rate.
struct PlayerState {
    static constexpr uint32_t kRingFrames = 8192;
    static constexpr uint32_t kRingMask = kRingFrames - 1;
    static constexpr int kMaxTracks = 64;

    WavFileReader reader;
    AudioRateConverter converter;
    OutputUnit* outputUnit = nullptr;
    uint32_t outputDevice = 0;
    std::thread mixerThread;
    std::atomic<bool> running{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> open{false};
    std::atomic<bool> started{false};
    std::vector<float> ring = std::vector<float>(2 * kRingFrames, 0.0f);
    std::atomic<uint32_t> writeIndex{0};
    std::atomic<uint32_t> readIndex{0};
    std::atomic<float> meterPeaks[kMaxTracks] = {};
    float meterDecay = 0.92f;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitDepth = 0;
    int32_t formatCode = 0;
    double deviceRate = 48000.0;

    // Stop and seek hand-over (see above).
    std::atomic<uint32_t> flushRequest{0};  // GUI thread: fetch_add, release
    std::atomic<uint32_t> flushDone{0};     // mixer thread: release
    std::atomic<uint32_t> flushBase{0};     // mixer thread: release, before flushDone
    uint32_t mixerFlushSeen = 0;            // mixer thread only
    uint32_t mixerFlushBase = 0;            // mixer thread only
    std::atomic<uint32_t> renderFlushSeen{0}; // render callback: release
    std::atomic<uint64_t> heardFrames{0};     // render callback: relaxed
    int64_t positionBase = 0;                 // GUI thread only
};
