// The prefetch ring of WavFileReader: one producer (the prefetch thread) and
// one consumer (the player's mixer thread), plus seeks from a third thread.
//
// Frames: the producer writes a chunk's slots, then publishes them with a
// release store of writeFrame; the consumer's acquire load of writeFrame makes
// them visible. The consumer gives slots back with a release store of
// readFrame; the producer's acquire load of it precedes any overwrite, and the
// producer only reads when a whole chunk of slots is free.
//
// Seeks: the seeking thread stores the target into consumerPosition, then
// (release) into pendingSeek. While pendingSeek is set the consumer delivers
// nothing. The producer takes the request by publishing seekBase and raising
// seekGeneration, and only then clears pendingSeek (compare-exchange, so a
// newer seek that came in meanwhile stays pending). A consumer that finds
// pendingSeek cleared therefore also sees the new generation and skips to
// seekBase, never delivering a frame buffered before the seek.

#include "WavFileReader.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace {
constexpr auto kIdleSleep = std::chrono::milliseconds(5);
} // namespace

bool WavFileReader::startPrefetch(int wantChannels)
{
    if (!isOpen || prefetchRunning.load(std::memory_order_acquire))
        return false;
    ringChannels = (wantChannels >= 1 && wantChannels <= channels) ? wantChannels : channels;
    try {
        ring.assign(kRingFrames * size_t(ringChannels), 0.0f);
        chunkBuffer.resize(size_t(channels) * size_t(bytesPerSample) * kChunkFrames);
    } catch (const std::bad_alloc&) {
        return false;
    }
    writeFrame.store(0, std::memory_order_release);
    readFrame.store(0, std::memory_order_release);
    seekGeneration.store(0, std::memory_order_release);
    seekBase.store(0, std::memory_order_release);
    seenGeneration = 0;
    consumerPosition.store(position.load(), std::memory_order_relaxed);
    pendingSeek.store(-1, std::memory_order_release);
    prefetchRunning.store(true, std::memory_order_release);
    try {
        prefetchThread = std::thread(&WavFileReader::prefetchLoop, this);
    } catch (const std::system_error&) {
        prefetchRunning.exchange(false);
        return false;
    }
    return true;
}

void WavFileReader::stopPrefetch()
{
    const bool wasRunning = prefetchRunning.exchange(false);
    if (prefetchThread.joinable())
        prefetchThread.join();
    if (wasRunning) {
        // Synchronous reads go on from where the consumer stood.
        position.store(consumerPosition.load(std::memory_order_relaxed));
        file.clear();
    }
}

// Prefetch thread.
void WavFileReader::prefetchLoop()
{
    int64_t pos = position.load();
    const size_t frameBytes = size_t(channels) * size_t(bytesPerSample);
    while (prefetchRunning.load(std::memory_order_acquire)) {
        int64_t s = pendingSeek.load(std::memory_order_acquire);
        if (s >= 0) {
            pos = std::clamp<int64_t>(s, 0, totalFrames);
            seekBase.store(writeFrame.load(std::memory_order_relaxed), std::memory_order_release);
            seekGeneration.fetch_add(1, std::memory_order_release);
            pendingSeek.compare_exchange_strong(s, -1, std::memory_order_seq_cst);
        }

        const uint64_t w = writeFrame.load(std::memory_order_relaxed);
        const uint64_t r = readFrame.load(std::memory_order_acquire);
        const uint64_t fill = w >= r ? w - r : 0;
        const int64_t held = heldFrames.load(std::memory_order_relaxed);
        if (kRingFrames - fill < uint64_t(kChunkFrames) || held - pos < 1) {
            std::this_thread::sleep_for(kIdleSleep);
            continue;
        }

        const int64_t n = std::min<int64_t>(held - pos, kChunkFrames);
        file.clear();
        seekStreamToFrame(pos);
        file.read(reinterpret_cast<char*>(chunkBuffer.data()), std::streamsize(size_t(n) * frameBytes));
        const std::streamsize read = file.gcount();
        const int got = int(size_t(std::max<std::streamsize>(read, 0)) / frameBytes);
        if (got < n)
            noteShortRead();
        if (got < 1) {
            // The file ends here, or could not be read: try again later
            // rather than inventing frames.
            std::this_thread::sleep_for(kIdleSleep);
            continue;
        }

        // A short read can leave the write position anywhere, so a chunk may
        // wrap round the ring's end: convert it in two pieces then.
        const uint64_t slot = w & kRingMask;
        const int first = int(std::min<uint64_t>(uint64_t(got), kRingFrames - slot));
        float* ringAt = ring.data() + slot * size_t(ringChannels);
        convertFrames(chunkBuffer.data(), first, ringAt, ringChannels);
        if (first < got)
            convertFrames(chunkBuffer.data() + size_t(first) * frameBytes, got - first, ring.data(), ringChannels);
        writeFrame.store(w + uint64_t(got), std::memory_order_release);
        pos += got;
    }
}

// Consumer thread. No lock, no allocation, no system call.
int WavFileReader::readFramesFromRing(float* dst, int frames, int dstChannels)
{
    if (pendingSeek.load(std::memory_order_acquire) >= 0)
        return 0;
    const uint64_t g = seekGeneration.load(std::memory_order_acquire);
    uint64_t r = readFrame.load(std::memory_order_relaxed);
    if (g != seenGeneration) {
        r = seekBase.load(std::memory_order_acquire);
        seenGeneration = g;
    }
    const uint64_t w = writeFrame.load(std::memory_order_acquire);
    const uint64_t avail = w > r ? w - r : 0;
    const int n = int(std::min<uint64_t>(avail, uint64_t(frames)));
    if (n < 1) {
        readFrame.store(r, std::memory_order_release);
        return 0;
    }
    const int rc = ringChannels;
    const int copy = std::min(rc, dstChannels);
    for (int i = 0; i < n; ++i) {
        const float* slot = ring.data() + ((r + uint64_t(i)) & kRingMask) * size_t(rc);
        float* out = dst + size_t(i) * size_t(dstChannels);
        for (int c = 0; c < copy; ++c)
            out[c] = slot[c];
        for (int c = copy; c < dstChannels; ++c)
            out[c] = 0.0f;
    }
    readFrame.store(r + uint64_t(n), std::memory_order_release);
    consumerPosition.fetch_add(n, std::memory_order_relaxed);
    return n;
}
