#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Samples of one WAVE file (RIFF, or RF64 with ds64 first) as interleaved
// 32-bit float frames. Accepts integer PCM of 16, 24 or 32 bits and 32-bit
// IEEE float, 1 to 64 channels; anything else fails open().
//
// Two ways to read:
// - synchronously: every readFrames() seeks and reads the file on the calling
//   thread (the waveform view);
// - prefetching: after startPrefetch() a thread of the reader keeps a ring of
//   65536 frames filled, and one consumer thread takes frames from it without
//   touching the file (the player's mixer thread). Seeks may then come from
//   another thread; they are handed over through atomics, never a lock.
//
// open, close and startPrefetch must not run while another thread is inside
// readFrames. No operation throws for bad file content.
class WavFileReader {
public:
    WavFileReader();
    ~WavFileReader();
    WavFileReader(const WavFileReader&) = delete;
    WavFileReader& operator=(const WavFileReader&) = delete;

    // path is UTF-8. Closes first; false (reader closed) when the file cannot
    // be opened or its header is not one of the accepted formats.
    [[nodiscard]] bool open(const std::string& path);
    // Stops the prefetch thread, closes the file and zeroes the format.
    void close();

    // Up to `frames` frames of min(dstChannels, channels) samples each into
    // dst (dstChannels outside 1..channels means all channels). Returns the
    // frames delivered; 0 at the end, while a seek waits for the prefetch
    // thread, or when nothing can be read.
    int readFrames(float* dst, int frames, int dstChannels);

    // Frame limited to 0..totalFrames. Safe from a second thread while
    // prefetching.
    void setPosition(long long frame);
    // Seconds times the sample rate, truncated; NaN means 0.
    void seekSeconds(double seconds);

    [[nodiscard]] bool isAtEnd() const;
    [[nodiscard]] double getDuration() const;

    // Starts the prefetch thread holding `channels` samples per frame
    // (outside 1..channels means all). False when the reader is closed,
    // already prefetching, or the thread cannot be started; the reader then
    // stays synchronous.
    bool startPrefetch(int channels);
    void stopPrefetch();

    // One sample of the open file's format as float.
    [[nodiscard]] float convertSampleToFloat(const unsigned char* sample) const;
    uint16_t readUint16LE();
    uint32_t readUint32LE();
    uint64_t readUint64LE();

    // File frame of the next frame the consumer receives while prefetching,
    // else the synchronous read position.
    [[nodiscard]] long long currentFrame() const;
    // Byte offset of the first sample in the file; 0 when closed.
    [[nodiscard]] long long dataOffset() const;
    // Frames the file really holds: totalFrames, or fewer when the file ends
    // before its data chunk does (cut short when written, or while open; a
    // read that comes up short measures the file again). Safe from any
    // thread; never rises while the file is open.
    [[nodiscard]] long long framesHeld() const;

    // Format of the open file; zero when closed. Read-only for callers, and
    // changed only by open and close.
    bool isOpen = false;
    bool isRF64 = false;
    uint32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    int32_t formatTag = 0;
    int64_t totalFrames = 0;

private:
    static constexpr int kChunkFrames = 4096;
    static constexpr uint64_t kRingFrames = 65536;
    static constexpr uint64_t kRingMask = kRingFrames - 1;

    bool parseHeader();
    bool findChunk(const char* id, unsigned int& size, bool stayAtData);
    int readFramesSync(float* dst, int frames, int dstChannels);
    int readFramesFromRing(float* dst, int frames, int dstChannels);
    void prefetchLoop();
    // Beyond the frames the file held when opened, the stream goes to the
    // end of those: a header may claim frame counts whose byte offsets no
    // stream position can hold.
    void seekStreamToFrame(int64_t frame);
    // Whole frames between dataStart and the file's end as it is now.
    int64_t measureFramesInFile();
    // After a read that delivered fewer frames than asked: the file may now
    // hold fewer than counted.
    void noteShortRead();
    void convertFrames(const unsigned char* src, int frames, float* dst, int dstChannels) const;

    std::string filePath;
    std::ifstream file;
    int32_t bytesPerSample = 0;
    uint64_t dataSize = 0;
    std::streampos dataStart = 0;
    // Whole frames after dataStart when the file was opened (opening thread).
    int64_t framesInFileAtOpen = 0;
    // Written by the thread that reads the file: the opening thread, then
    // the synchronous reader or the prefetch thread (release); loaded by
    // any thread (acquire).
    std::atomic<int64_t> heldFrames{0};
    std::atomic<int64_t> position{0};
    std::vector<unsigned char> readBuffer;
    std::thread prefetchThread;
    std::atomic<bool> prefetchRunning{false};

    // Prefetch ring. Counters count frames since prefetching started and are
    // never wrapped; frame f lives in slot f & kRingMask.
    int32_t ringChannels = 0;
    std::vector<float> ring;
    std::vector<unsigned char> chunkBuffer;
    std::atomic<uint64_t> writeFrame{0};
    std::atomic<uint64_t> readFrame{0};
    std::atomic<uint64_t> seekGeneration{0};
    std::atomic<uint64_t> seekBase{0};
    uint64_t seenGeneration = 0;
    std::atomic<int64_t> pendingSeek{-1};
    std::atomic<int64_t> consumerPosition{0};
};
