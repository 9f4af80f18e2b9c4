/*
 * Parses a WAVE header and turns the sample bytes behind it into interleaved floats. Opening walks
 * the chunks, fills the format fields and measures how many whole frames lie after the data
 * offset; reads are bounded by that measured count, not by the header's claim. A read takes frames
 * from the ring while prefetchRunning is set, and otherwise seeks, reads raw bytes into readBuffer
 * and converts them with the loop chosen for the sample format. The same flag decides whether
 * consumerPosition or position holds the current frame, so seeks and position queries branch on it
 * too.
 */
#include "WavFileReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Integer PCM scale factors: exact powers of two, so the results equal a
// division by 32768, 8388608 and 2147483648.
constexpr float kScale16 = 1.0f / 32768.0f;
constexpr float kScale24 = 1.0f / 8388608.0f;
constexpr float kScale32 = 1.0f / 2147483648.0f;

uint32_t le32(const unsigned char* p)
{
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more shifted
    // as int would reach the sign bit. Bytes 01 02 03 04 give 0x04030201 on any host.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float sampleToFloat(const unsigned char* p, int32_t formatTag, int32_t bits)
{
    if (formatTag == 3) {
        // Only 32-bit float is accepted by open, so the 4 bytes are the sample.
        float f;
        uint32_t u = le32(p);
        std::memcpy(&f, &u, sizeof f);
        return f;
    }
    switch (bits) {
    case 16:
        // The int16_t cast supplies the sign: bytes 00 80 form 0x8000, which becomes -32768 and
        // scales to -1.0.
        return float(int16_t(uint16_t(p[0] | p[1] << 8))) * kScale16;
    case 24: {
        int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
        // Bit 23 is the sign of a 24-bit sample. FF FF FF reads as 16777215, and subtracting
        // 16777216 gives -1.
        if (v & 0x800000)
            v -= 0x1000000;
        return float(v) * kScale24;
    }
    case 32:
        return float(int32_t(le32(p))) * kScale32;
    default:
        return 0.0f;
    }
}

} // namespace

WavFileReader::WavFileReader() = default;

WavFileReader::~WavFileReader()
{
    close();
}

bool WavFileReader::open(const std::string& path)
{
    close();
    filePath = path;
    file.open(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return false;
    if (!parseHeader()) {
        close();
        return false;
    }
    framesInFileAtOpen = measureFramesInFile();
    // A header claiming 1000 frames over a file that holds 600 gives 600 here, while totalFrames
    // stays 1000.
    heldFrames.store(std::min(totalFrames, framesInFileAtOpen), std::memory_order_release);
    // Measuring left the stream at the end of the file.
    file.seekg(dataStart);
    isOpen = true;
    position.store(0);
    readBuffer.resize(size_t(channels) * size_t(bytesPerSample) * kChunkFrames);
    return true;
}

void WavFileReader::close()
{
    // Must come first: the prefetch thread uses the stream, the format fields and the buffers
    // until it is joined. Stopping it also writes position, which is zeroed further down.
    stopPrefetch();
    if (file.is_open())
        file.close();
    file.clear();
    isOpen = false;
    isRF64 = false;
    sampleRate = 0;
    channels = 0;
    bitsPerSample = 0;
    bytesPerSample = 0;
    formatTag = 0;
    dataSize = 0;
    totalFrames = 0;
    dataStart = 0;
    framesInFileAtOpen = 0;
    heldFrames.store(0, std::memory_order_release);
    position.store(0);
}

// Searches forward from the current stream position only, so a chunk lying before it is not found.
// On success the stream stands at the chunk's payload, or at its id when stayAtData is false. Each
// round consumes at least the 8 bytes of id and size, so even chunks that skip nothing bring the
// loop to the end of the file.
bool WavFileReader::findChunk(const char* id, unsigned int& size, bool stayAtData)
{
    if (!file.good())
        return false;
    for (;;) {
        char got[4];
        if (!file.read(got, 4))
            return false;
        size = readUint32LE();
        if (!file.good())
            return false;
        if (std::memcmp(got, id, 4) == 0) {
            if (!stayAtData)
                file.seekg(-8, std::ios::cur);
            return true;
        }
        // 32-bit arithmetic on purpose: a size of 0xFFFFFFFF skips nothing.
        uint32_t skip = size + (size & 1u);
        // Chunk payloads are padded to an even length: a size of 5 skips 6 bytes.
        file.seekg(std::streamoff(skip), std::ios::cur);
        if (!file.good())
            return false;
    }
}

bool WavFileReader::parseHeader()
{
    char id[4];
    if (!file.read(id, 4))
        return false;
    if (std::memcmp(id, "RF64", 4) == 0)
        isRF64 = true;
    else if (std::memcmp(id, "RIFF", 4) != 0)
        return false;
    readUint32LE();
    if (!file.read(id, 4) || std::memcmp(id, "WAVE", 4) != 0)
        return false;

    uint64_t rf64DataSize = 0;
    if (isRF64) {
        if (!file.read(id, 4) || std::memcmp(id, "ds64", 4) != 0)
            return false;
        // Three 64-bit values, 24 bytes, are consumed whatever s says, and only the second, the
        // data size, is kept. The rest of the chunk is then skipped: s = 28 skips 4 more bytes.
        // Testing s first keeps the unsigned s - 24 from wrapping.
        uint32_t s = readUint32LE();
        readUint64LE();
        rf64DataSize = readUint64LE();
        readUint64LE();
        if (s >= 25)
            file.seekg(std::streamoff(s - 24), std::ios::cur);
        if (!file.good())
            return false;
    }

    unsigned int size = 0;
    if (!findChunk("fmt ", size, true))
        return false;
    formatTag = readUint16LE();
    channels = readUint16LE();
    sampleRate = readUint32LE();
    // Byte rate and block alignment are read only to move past them; the frame size used
    // everywhere is channels times bytesPerSample.
    readUint32LE();
    readUint16LE();
    bitsPerSample = readUint16LE();
    if (!file.good())
        return false;
    // 16 bytes of the chunk are consumed by now, so a size of 18 leaves 2 to skip before the next
    // chunk id.
    if (size >= 17)
        file.seekg(std::streamoff(size - 16), std::ios::cur);

    if (formatTag != 1 && formatTag != 3)
        return false;
    // The lower bound also keeps the frame size above zero for the division that yields
    // totalFrames.
    if (channels < 1 || channels > 64)
        return false;
    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return false;
    // A float sample is 4 bytes; narrower "float" samples would make every
    // conversion read past its sample.
    if (formatTag == 3 && bitsPerSample != 32)
        return false;
    bytesPerSample = bitsPerSample / 8;

    if (!findChunk("data", size, true))
        return false;
    dataStart = file.tellg();
    if (dataStart == std::streampos(-1))
        return false;
    // In RF64 a 32-bit size of 0xFFFFFFFF means that the real size is in ds64; any other value is
    // used as it stands.
    dataSize = (isRF64 && size == 0xFFFFFFFFu) ? rf64DataSize : uint64_t(size);
    // A trailing partial frame is dropped: 10 bytes of 16-bit stereo make 2 frames. A frame has at
    // least 2 bytes, so the quotient of any 64-bit size fits int64_t.
    totalFrames = int64_t(dataSize / (uint64_t(bytesPerSample) * uint64_t(channels)));
    return true;
}

uint16_t WavFileReader::readUint16LE()
{
    // Bytes that a short read does not deliver stay 0. The failure shows only in the stream state,
    // which header parsing checks after a group of reads.
    unsigned char b[2] = {0, 0};
    file.read(reinterpret_cast<char*>(b), 2);
    return uint16_t(b[0] | b[1] << 8);
}

uint32_t WavFileReader::readUint32LE()
{
    unsigned char b[4] = {0, 0, 0, 0};
    file.read(reinterpret_cast<char*>(b), 4);
    return le32(b);
}

uint64_t WavFileReader::readUint64LE()
{
    unsigned char b[8] = {};
    file.read(reinterpret_cast<char*>(b), 8);
    return uint64_t(le32(b)) | uint64_t(le32(b + 4)) << 32;
}

float WavFileReader::convertSampleToFloat(const unsigned char* sample) const
{
    // On a closed reader both fields are 0, so the result is 0.0f and the sample bytes are not
    // read.
    return sampleToFloat(sample, formatTag, bitsPerSample);
}

namespace {

// One loop per sample format, so that the compiler can vectorise the common
// case of all channels (the samples then lie back to back).
template <int Bytes, bool Float>
float decode(const unsigned char* p)
{
    if constexpr (Float) {
        return sampleToFloat(p, 3, 32);
    } else if constexpr (Bytes == 2) {
        return float(int16_t(uint16_t(p[0] | p[1] << 8))) * kScale16;
    } else if constexpr (Bytes == 3) {
        // Sign-extend from bit 23 by shifting the 24 bits to the top.
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return float(v) * kScale24;
    } else {
        return float(int32_t(le32(p))) * kScale32;
    }
}

uint32_t load32(const unsigned char* p)
{
    // Both branches put the first byte in the low bits, which the shifts in convert24Packed depend
    // on. memcpy is used because p need not be aligned.
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return le32(p);
    }
}

// 24-bit samples, four at a time from three 32-bit words: each sample's
// three bytes go to the top of a 32-bit integer, which scaled by 2^-31 is the
// sample times 2^-23, exactly (24 significant bits fit a float). Never reads
// past the last sample.
size_t convert24Packed(const unsigned char* src, size_t count, float* dst)
{
    constexpr float kTop = 1.0f / 2147483648.0f;
    size_t i = 0;
#if defined(__SSE2__)
    // 16 bytes at a time hold four samples and 4 bytes of the next: shift
    // the register left by 1 to 4 bytes so that sample k lands in the top
    // three bytes of lane k, and keep each lane's bytes from its own shift.
    const __m128i keep0 = _mm_set_epi32(0, 0, 0, int32_t(0xFFFFFF00u));
    const __m128i keep1 = _mm_set_epi32(0, 0, int32_t(0xFFFFFF00u), 0);
    const __m128i keep2 = _mm_set_epi32(0, int32_t(0xFFFFFF00u), 0, 0);
    const __m128i keep3 = _mm_set_epi32(int32_t(0xFFFFFF00u), 0, 0, 0);
    const __m128 scale = _mm_set1_ps(kTop);
    // Each round loads 16 bytes but uses 12, so 4 more must exist. Five samples are 15 bytes and
    // skip this loop; six are 18 bytes and allow one round.
    for (; 3 * i + 16 <= 3 * count; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        const __m128i top = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 1), keep0), _mm_and_si128(_mm_slli_si128(x, 2), keep1)),
            _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 3), keep2), _mm_and_si128(_mm_slli_si128(x, 4), keep3)));
        _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(top), scale));
    }
#endif
    for (; i + 4 <= count; i += 4) {
        const unsigned char* p = src + 3 * i;
        const uint32_t w0 = load32(p);
        const uint32_t w1 = load32(p + 4);
        const uint32_t w2 = load32(p + 8);
        // Sample 1 is bytes 3 to 5: the top byte of w0, then the low half of w1. Sample 2 is bytes
        // 6 to 8: the high half of w1, then the low byte of w2.
        const int32_t s[4] = {
            int32_t(w0 << 8),
            int32_t((w0 >> 24) << 8 | w1 << 16),
            int32_t((w1 >> 16) << 8 | w2 << 24),
            int32_t(w2 & 0xFFFFFF00u),
        };
        for (int k = 0; k < 4; ++k)
            dst[i + size_t(k)] = float(s[k]) * kTop;
    }
    // The number of samples converted, a multiple of four; the caller decodes the up to three that
    // remain.
    return i;
}

template <int Bytes, bool Float>
void convertBlock(const unsigned char* src, int frames, int fileChannels, float* dst, int dstChannels)
{
    if (dstChannels == fileChannels) {
        const size_t count = size_t(frames) * size_t(fileChannels);
        size_t i = 0;
        if constexpr (Bytes == 3)
            i = convert24Packed(src, count, dst);
        for (; i < count; ++i)
            dst[i] = decode<Bytes, Float>(src + i * Bytes);
        return;
    }
    // Each frame's first dstChannels samples are kept and the rest stepped over, so dstChannels
    // must not exceed fileChannels. One channel of a 6-channel 24-bit file decodes 3 bytes out of
    // every 18.
    const size_t frameBytes = size_t(fileChannels) * Bytes;
    for (int f = 0; f < frames; ++f) {
        const unsigned char* in = src + size_t(f) * frameBytes;
        float* out = dst + size_t(f) * size_t(dstChannels);
        for (int c = 0; c < dstChannels; ++c)
            out[c] = decode<Bytes, Float>(in + size_t(c) * Bytes);
    }
}

} // namespace

void WavFileReader::convertFrames(const unsigned char* src, int frames, float* dst, int dstChannels) const
{
    // Tested before the bit depth, because float and 32-bit integer samples both have
    // bitsPerSample 32.
    if (formatTag == 3)
        convertBlock<4, true>(src, frames, channels, dst, dstChannels);
    else if (bitsPerSample == 16)
        convertBlock<2, false>(src, frames, channels, dst, dstChannels);
    else if (bitsPerSample == 24)
        convertBlock<3, false>(src, frames, channels, dst, dstChannels);
    else if (bitsPerSample == 32)
        convertBlock<4, false>(src, frames, channels, dst, dstChannels);
    else
        std::fill(dst, dst + size_t(frames) * size_t(dstChannels), 0.0f);
}

void WavFileReader::seekStreamToFrame(int64_t frame)
{
    // Within the file, so the byte offset cannot overflow.
    const int64_t f = std::clamp<int64_t>(frame, 0, framesInFileAtOpen);
    // seekg has no effect while the stream's fail bit is set, so callers clear the state first.
    // With data at byte 44 and 4-byte frames, frame 100 is at byte 444.
    file.seekg(dataStart + std::streamoff(f) * std::streamoff(channels) * std::streamoff(bytesPerSample));
}

// Leaves the stream at the end of the file, so a caller must seek before it reads again. A failed
// tellg gives -1, which ends up as 0 frames.
int64_t WavFileReader::measureFramesInFile()
{
    file.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.clear();
    const std::streamoff start = dataStart;
    const int64_t frameBytes = int64_t(channels) * int64_t(bytesPerSample);
    if (frameBytes < 1 || start < 0 || end <= start)
        return 0;
    return int64_t(end - start) / frameBytes;
}

void WavFileReader::noteShortRead()
{
    const int64_t now = measureFramesInFile();
    // The count is only ever lowered: a read error on a file of unchanged length leaves it alone.
    if (now < heldFrames.load(std::memory_order_relaxed))
        heldFrames.store(now, std::memory_order_release);
}

int WavFileReader::readFrames(float* dst, int frames, int dstChannels)
{
    if (frames < 1 || !isOpen || !dst)
        return 0;
    const int c = (dstChannels >= 1 && dstChannels <= channels) ? dstChannels : channels;
    if (prefetchRunning.load(std::memory_order_acquire))
        return readFramesFromRing(dst, frames, c);
    return readFramesSync(dst, frames, c);
}

int WavFileReader::readFramesSync(float* dst, int frames, int dstChannels)
{
    const int64_t p = position.load();
    // Negative when a seek went beyond the frames held, since seeks are limited by totalFrames.
    // With 600 held and position 590, a request for 100 yields 10.
    const int64_t n = std::min<int64_t>(heldFrames.load(std::memory_order_relaxed) - p, frames);
    if (n < 1)
        return 0;
    const size_t frameBytes = size_t(channels) * size_t(bytesPerSample);
    const size_t bytes = frameBytes * size_t(n);
    if (readBuffer.size() < bytes)
        readBuffer.resize(bytes);
    file.clear();
    seekStreamToFrame(p);
    file.read(reinterpret_cast<char*>(readBuffer.data()), std::streamsize(bytes));
    const std::streamsize read = file.gcount();
    const int got = int(size_t(std::max<std::streamsize>(read, 0)) / frameBytes);
    if (got < n)
        noteShortRead();
    convertFrames(readBuffer.data(), got, dst, dstChannels);
    // Advances by what arrived, so a retry after a short read starts at the first missing frame.
    position.store(p + got);
    return got;
}

void WavFileReader::setPosition(long long frame)
{
    if (!isOpen)
        return;
    const int64_t t = std::clamp<int64_t>(frame, 0, totalFrames);
    if (prefetchRunning.load(std::memory_order_acquire)) {
        // Position first, so a position query never sees the old frame once
        // the seek is pending; the consumer delivers nothing until the
        // producer has taken it.
        consumerPosition.store(t, std::memory_order_relaxed);
        pendingSeek.store(t, std::memory_order_release);
    } else {
        position.store(t);
        file.clear();
        // Synchronous reads seek again from position, so that value decides where reading resumes.
        seekStreamToFrame(t);
    }
}

void WavFileReader::seekSeconds(double seconds)
{
    if (int32_t(sampleRate) < 1 || !isOpen)
        return;
    const double product = seconds * double(sampleRate);
    long long t = 0;
    // Converting NaN or an out-of-range double to an integer is undefined, so those cases are
    // settled first. The limit is 2^63, the first double too large for long long. In the ordinary
    // case 1.5 s at 44100 Hz gives frame 66150.
    if (std::isnan(product))
        t = 0;
    else if (product >= 9.2233720368547758e18)
        t = std::numeric_limits<long long>::max();
    else if (product <= -9.2233720368547758e18)
        t = std::numeric_limits<long long>::min();
    else
        t = static_cast<long long>(product);
    setPosition(t);
}

// Compares with the header's count, so in a file cut short reading alone never makes this true; a
// loop must also stop when readFrames returns 0. A closed reader counts as at its end.
bool WavFileReader::isAtEnd() const
{
    if (prefetchRunning.load(std::memory_order_acquire))
        return consumerPosition.load(std::memory_order_relaxed) >= totalFrames;
    return position.load() >= totalFrames;
}

double WavFileReader::getDuration() const
{
    if (int32_t(sampleRate) < 1)
        return 0.0;
    // Based on the header's count, so a file cut short still reports its full claimed length.
    return double(totalFrames) / double(sampleRate);
}

long long WavFileReader::currentFrame() const
{
    if (prefetchRunning.load(std::memory_order_acquire))
        return consumerPosition.load(std::memory_order_relaxed);
    return position.load();
}

long long WavFileReader::dataOffset() const
{
    return isOpen ? static_cast<long long>(dataStart) : 0;
}

// The value can fall between two calls, so a caller that sizes its work by it must still accept
// fewer frames.
long long WavFileReader::framesHeld() const
{
    return heldFrames.load(std::memory_order_acquire);
}
