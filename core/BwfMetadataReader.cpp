#include "BwfMetadataReader.h"

#include "FileWindowBuf.h"
#include "ReaderSteps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <istream>
#include <limits>

namespace {

constexpr uint32_t kBextFixedSize = 602;
constexpr uint64_t kMaxTimeReference = BwfMetadataReader::kMaxTimeReference;

uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t le64(const unsigned char* p)
{
    return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

// Reads up to n bytes at the current position; returns how many arrived.
size_t readSome(std::istream& s, void* into, size_t n)
{
    s.read(static_cast<char*>(into), static_cast<std::streamsize>(n));
    return static_cast<size_t>(s.gcount());
}

// Checks "RIFF"/"RF64" + size + "WAVE" from byte 0. isRf64 tells whether the
// file begins with "RF64", also when the form type is wrong.
bool checkHeader(std::istream& s, bool& isRf64)
{
    isRf64 = false;
    s.clear();
    s.seekg(0);
    unsigned char h[12] = {};
    if (!s || readSome(s, h, sizeof h) < 4)
        return false;
    isRf64 = std::memcmp(h, "RF64", 4) == 0;
    if (!isRf64 && std::memcmp(h, "RIFF", 4) != 0)
        return false;
    return std::memcmp(h + 8, "WAVE", 4) == 0;
}

// Bytes from pos to the end of the file, 0 when pos lies beyond it or the end
// cannot be determined. Bounds every read whose length comes from the file.
uint64_t bytesLeftFrom(std::istream& s, uint64_t pos)
{
    s.clear();
    s.seekg(0, std::ios::end);
    const std::streamoff end = s.tellg();
    s.clear();
    if (end < 0 || static_cast<uint64_t>(end) <= pos)
        return 0;
    return static_cast<uint64_t>(end) - pos;
}

// Copies the first n bytes of a chunk's data into out (zero-filled first).
// Bytes beyond the chunk's declared size or the end of the file stay zero, so
// a short chunk never lends its fields the bytes of the chunk after it.
void readChunkPrefix(std::istream& s, uint32_t pos, uint32_t size, unsigned char* out, size_t n)
{
    std::memset(out, 0, n);
    s.clear();
    s.seekg(pos);
    if (!s)
        return;
    readSome(s, out, n < size ? n : size);
}

// A fixed-width text field ends at its first NUL, else fills the width.
std::string fixedText(const unsigned char* p, size_t width)
{
    const void* nul = std::memchr(p, 0, width);
    const size_t n = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) : width;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Reads up to `want` bytes at pos, never more than the file holds.
std::string readBounded(std::istream& s, uint64_t pos, uint64_t want)
{
    const uint64_t left = bytesLeftFrom(s, pos);
    const uint64_t n = want < left ? want : left;
    std::string text;
    if (n == 0)
        return text;
    s.seekg(static_cast<std::streamoff>(pos));
    if (!s)
        return text;
    text.resize(static_cast<size_t>(n));
    text.resize(readSome(s, text.data(), text.size()));
    return text;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "HH:MM:SS" by shape only; the values are not range-checked.
bool isClockText(const std::string& t)
{
    if (t.size() != 8 || t[2] != ':' || t[5] != ':')
        return false;
    for (size_t i : {0, 1, 3, 4, 6, 7})
        if (!isDigit(t[i]))
            return false;
    return true;
}

std::string hexText(const unsigned char* p, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = kDigits[p[i] >> 4];
        out[2 * i + 1] = kDigits[p[i] & 0x0F];
    }
    return out;
}

template <typename T, size_t N>
T readLE(std::istream& s)
{
    unsigned char b[N] = {};
    readSome(s, b, N);
    T v = 0;
    for (size_t i = 0; i < N; ++i)
        v |= static_cast<T>(static_cast<T>(b[i]) << (8 * i));
    return v;
}


// The last component of a path as std::filesystem::path::filename gives it
// on POSIX: what follows the last "/", empty after a trailing one.
std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs `steps` on one stream of the file at path. With fileFields the name
// and size come first, so a file that does not open still has them. Nothing
// throws out of here: on allocation failure the record keeps what was read so
// far.
template <typename Steps>
void readFromPath(const std::string& path, BwfMetadata& record, bool fileFields, Steps steps)
{
    try {
        if (fileFields)
            record.filename = lastComponent(path);
        FileWindowBuf file;
        const bool opened = file.open(path, FileWindowBuf::Access::Read);
        if (fileFields) {
            // The open file tells its size without another look-up by path.
            std::error_code ec;
            const uintmax_t size = opened ? file.regularFileSize() : std::filesystem::file_size(path, ec);
            record.fileSize = ec ? 0 : static_cast<uint64_t>(size);
        }
        if (opened) {
            std::istream in(&file);
            steps(in);
        }
    } catch (...) {
    }
}

} // namespace

uint16_t BwfMetadataReader::readUint16LE(std::istream& stream)
{
    return readLE<uint16_t, 2>(stream);
}

uint32_t BwfMetadataReader::readUint32LE(std::istream& stream)
{
    return readLE<uint32_t, 4>(stream);
}

uint64_t BwfMetadataReader::readUint64LE(std::istream& stream)
{
    return readLE<uint64_t, 8>(stream);
}

bool BwfMetadataReader::findChunk(std::istream& stream, const char* id, uint32_t& size, uint32_t& pos)
{
    // Every search starts afresh at byte 12, whatever an earlier read left.
    stream.clear();
    stream.seekg(12);
    if (!stream)
        return false;
    uint64_t at = 12;
    for (;;) {
        unsigned char h[8];
        if (readSome(stream, h, sizeof h) != sizeof h)
            return false;
        const uint32_t chunkSize = le32(h + 4);
        const uint64_t dataPos = at + 8;
        // Positions are 32-bit: a chunk whose data begins at or past 4 GiB
        // cannot be reported, and neither can any chunk after it.
        if (dataPos > std::numeric_limits<uint32_t>::max())
            return false;
        if (std::memcmp(h, id, 4) == 0) {
            size = chunkSize;
            pos = static_cast<uint32_t>(dataPos);
            return true;
        }
        // 64-bit sum: a size of 0xFFFFFFFF moves on by exactly 4 GiB.
        at = dataPos + chunkSize + (chunkSize & 1u);
        if (at >= std::numeric_limits<uint32_t>::max())
            return false;
        stream.seekg(static_cast<std::streamoff>(at));
        if (!stream)
            return false;
    }
}

void BwfMetadataReader::readFileInfo(const std::string& path, BwfMetadata& record)
{
    readFromPath(path, record, true, [&](std::istream& in) { readFileInfo(in, record); });
}

void BwfMetadataReader::readFileInfo(std::istream& s, BwfMetadata& record)
{
    try {
        reader_steps::readFileInfo(s, record);
    } catch (...) {
        // Out of memory: the record keeps what was read.
    }
}

void reader_steps::readFileInfo(std::istream& s, BwfMetadata& record)
{
    bool rf64 = false;
    const bool wave = checkHeader(s, rf64);
    record.isRF64 = rf64;
    if (!wave)
        return;

    uint64_t audioBytes = 0;
    uint32_t size = 0;
    uint32_t pos = 0;
    uint32_t dataPos = 0;
    if (rf64) {
        if (BwfMetadataReader::findChunk(s, "ds64", size, pos)) {
            unsigned char ds[16];
            readChunkPrefix(s, pos, size, ds, sizeof ds);
            audioBytes = le64(ds + 8);
        }
        size = 0;
        if (audioBytes != 0 && !BwfMetadataReader::findChunk(s, "data", size, dataPos))
            dataPos = 0;
    } else if (BwfMetadataReader::findChunk(s, "data", size, pos)) {
        audioBytes = size;
        dataPos = pos;
    }
    // A file cut short (a card pulled while copying) holds fewer audio bytes
    // than its header claims: its length is that of the frames it holds, as
    // the player plays them.
    if (dataPos != 0)
        audioBytes = std::min(audioBytes, bytesLeftFrom(s, dataPos));

    size = 0;
    pos = 0;
    if (!BwfMetadataReader::findChunk(s, "fmt ", size, pos))
        return;
    unsigned char f[16];
    readChunkPrefix(s, pos, size, f, sizeof f);
    record.channels = le16(f + 2);
    record.sampleRate = le32(f + 4);
    record.bitsPerSample = le16(f + 14);

    const uint64_t bytesPerFrame = static_cast<uint64_t>(record.bitsPerSample / 8) * record.channels;
    if (audioBytes != 0 && bytesPerFrame != 0 && record.sampleRate != 0)
        record.duration = static_cast<double>(audioBytes / bytesPerFrame) / record.sampleRate;
}

void BwfMetadataReader::readBextChunk(const std::string& path, BwfMetadata& record)
{
    readFromPath(path, record, false, [&](std::istream& in) { readBextChunk(in, record); });
}

void BwfMetadataReader::readBextChunk(std::istream& s, BwfMetadata& record)
{
    try {
        reader_steps::readBextChunk(s, record);
    } catch (...) {
        // Out of memory: the record keeps what was read.
    }
}

void reader_steps::readBextChunk(std::istream& s, BwfMetadata& record)
{
    bool rf64 = false;
    if (!checkHeader(s, rf64))
        return;
    uint32_t size = 0;
    uint32_t pos = 0;
    if (!BwfMetadataReader::findChunk(s, "bext", size, pos))
        return;

    std::array<unsigned char, kBextFixedSize> b;
    readChunkPrefix(s, pos, size, b.data(), b.size());
    record.description = fixedText(&b[0], 256);
    record.originator = fixedText(&b[256], 32);
    record.originatorReference = fixedText(&b[288], 32);
    record.originationDate = fixedText(&b[320], 10);
    const std::string time = fixedText(&b[330], 8);
    if (isClockText(time))
        record.originationTime = time;
    const uint64_t timeReference = le64(&b[338]);
    if (timeReference >= 1 && timeReference <= kMaxTimeReference)
        record.timeReference = timeReference;
    record.bextVersion = le16(&b[346]);
    record.umid = hexText(&b[348], 64);

    if (size > kBextFixedSize) {
        std::string history = readBounded(s, static_cast<uint64_t>(pos) + kBextFixedSize, size - kBextFixedSize);
        const size_t nul = history.find('\0');
        if (nul != std::string::npos)
            history.resize(nul);
        record.codingHistory = std::move(history);
    }
}

void BwfMetadataReader::readIxmlChunk(const std::string& path, BwfMetadata& record)
{
    readFromPath(path, record, false, [&](std::istream& in) { readIxmlChunk(in, record); });
}

void BwfMetadataReader::readIxmlChunk(std::istream& s, BwfMetadata& record)
{
    try {
        reader_steps::readIxmlChunk(s, record);
    } catch (...) {
        // Out of memory: the record keeps what was read.
    }
}

void reader_steps::readIxmlChunk(std::istream& s, BwfMetadata& record)
{
    bool rf64 = false;
    if (!checkHeader(s, rf64))
        return;
    uint32_t size = 0;
    uint32_t pos = 0;
    std::string text;
    // Without an iXML chunk the text stays empty and only the description
    // fallback can fill anything: bext-only recorders keep their metadata there.
    if (BwfMetadataReader::findChunk(s, "iXML", size, pos))
        text = readBounded(s, pos, std::min(size, BwfMetadataReader::kMaxIxmlSize));
    reader_steps::parseIxml(text, record);
}

BwfMetadata BwfMetadataReader::readMetadata(const std::string& path)
{
    BwfMetadata record;
    // One stream serves the three steps; each re-checks the header and walks
    // from byte 12 itself, so the record is the one the three path-based
    // steps give.
    readFromPath(path, record, true, [&](std::istream& in) {
        readFileInfo(in, record);
        readBextChunk(in, record);
        readIxmlChunk(in, record);
    });
    return record;
}
