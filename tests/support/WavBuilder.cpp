/*
 * Collects chunks in a list and turns them into a WAV or RF64 file image only when bytes() is
 * called. The setters just record what is wanted, so header settings may come at any point, but
 * fmt() has to precede frames(), which takes the frame size from it, and declaredSize() and
 * noPad() act on the chunk added just before them. bytes() changes nothing in the builder and can
 * be called again after more chunks are added.
 */
#include "WavBuilder.h"

#include <fstream>
#include <iterator>

namespace {

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12.
void putU16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void putU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putU64(std::string& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putFixed(std::string& out, const std::string& text, size_t width)
{
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    out += field;
}

// Keeps ids at exactly four bytes, since a shorter one would shift everything after it: "fmt"
// becomes "fmt ".
std::string fourcc(const std::string& id)
{
    std::string f = id.substr(0, 4);
    f.resize(4, ' ');
    return f;
}

} // namespace

WavBuilder& WavBuilder::rf64(bool realSizesIn32Bit)
{
    isRf64 = true;
    rf64RealSizes = realSizesIn32Bit;
    return *this;
}

WavBuilder& WavBuilder::formType(const std::string& f)
{
    form = fourcc(f);
    return *this;
}

WavBuilder& WavBuilder::riffId(const std::string& id)
{
    headerId = fourcc(id);
    return *this;
}

WavBuilder& WavBuilder::fmt(uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels, uint16_t formatTag)
{
    // Sample width is rounded up to whole bytes: 24 bits in 2 channels gives 2 * 3 = 6 bytes per
    // frame, and 12 bits takes 2 bytes per sample.
    blockAlign = static_cast<uint16_t>(channels * ((bitsPerSample + 7) / 8));
    std::string p;
    putU16(p, formatTag);
    putU16(p, channels);
    putU32(p, sampleRate);
    putU32(p, sampleRate * blockAlign);
    putU16(p, blockAlign);
    putU16(p, bitsPerSample);
    return chunk("fmt ", p);
}

std::string WavBuilder::bextPayload(const BextFields& b)
{
    // The order and widths fix the offsets: the five texts take 256 + 32 + 32 + 10 + 8 = 338
    // bytes, so timeReference starts at 338, and the remaining fixed fields end at 602.
    std::string p;
    putFixed(p, b.description, 256);
    putFixed(p, b.originator, 32);
    putFixed(p, b.originatorReference, 32);
    putFixed(p, b.originationDate, 10);
    putFixed(p, b.originationTime, 8);
    putU64(p, b.timeReference); // low then high 32 bits, little-endian
    putU16(p, b.version);
    putFixed(p, b.umid, 64);
    p.append(10, '\0');         // loudness values
    p.append(180, '\0');        // reserved
    p += b.codingHistory;
    return p;
}

WavBuilder& WavBuilder::bext(const BextFields& fields)
{
    return chunk("bext", bextPayload(fields));
}

WavBuilder& WavBuilder::ixml(const std::string& text, size_t padToSize, char padChar)
{
    std::string p = text;
    if (p.size() < padToSize)
        p.append(padToSize - p.size(), padChar);
    return chunk("iXML", p);
}

WavBuilder& WavBuilder::frames(uint64_t frameCount)
{
    std::string audio(static_cast<size_t>(frameCount * blockAlign), '\0');
    // The bytes run 11, 48, 85 and so on. As 37 is odd, the pattern passes through all 256 values
    // before it repeats, so a shift by less than 256 bytes shows.
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return data(audio);
}

WavBuilder& WavBuilder::data(const std::string& audioBytes)
{
    return chunk("data", audioBytes);
}

WavBuilder& WavBuilder::chunk(const std::string& id, const std::string& payload)
{
    // Without a declared size, the size field follows the payload.
    chunks.push_back(Chunk{fourcc(id), payload, std::nullopt, true});
    return *this;
}

WavBuilder& WavBuilder::declaredSize(uint32_t size)
{
    if (!chunks.empty())
        chunks.back().declared = size;
    return *this;
}

WavBuilder& WavBuilder::noPad()
{
    if (!chunks.empty())
        chunks.back().pad = false;
    return *this;
}

WavBuilder& WavBuilder::riffSize(uint32_t size)
{
    riffSizeOverride = size;
    return *this;
}

std::string WavBuilder::bytes() const
{
    // The form type counts towards the RIFF size, while the id and the size field before it do
    // not, so body starts here.
    std::string body = form;
    uint64_t dataSize = 0;
    // With several data chunks, the last one sets the ds64 size.
    for (const Chunk& c : chunks)
        if (c.id == "data")
            dataSize = c.payload.size();

    if (isRf64) {
        std::string ds;
        // Sizes are patched below once the whole body length is known.
        putU64(ds, 0);
        putU64(ds, dataSize);
        putU64(ds, blockAlign ? dataSize / blockAlign : 0);
        putU32(ds, 0); // table length
        body += "ds64";
        putU32(body, static_cast<uint32_t>(ds.size()));
        body += ds;
    }

    for (const Chunk& c : chunks) {
        body += c.id;
        uint32_t size = static_cast<uint32_t>(c.payload.size());
        // An explicit size wins over the RF64 placeholder, so declaredSize() works on an RF64 data
        // chunk too.
        if (c.declared)
            size = *c.declared;
        else if (isRf64 && c.id == "data" && !rf64RealSizes)
            size = 0xFFFFFFFFu;
        putU32(body, size);
        body += c.payload;
        // The pad follows the real payload length, not the declared one, and is not counted in the
        // chunk's size field.
        if (c.pad && (c.payload.size() & 1))
            body.push_back('\0');
    }

    const uint64_t riffSize64 = body.size();
    if (isRf64) {
        std::string rs;
        putU64(rs, riffSize64);
        // Replaces eight bytes with eight, so the size just measured stays right.
        body.replace(4 + 8, 8, rs); // "WAVE" + "ds64" + size, then riffSize
    }

    std::string out = headerId ? *headerId : std::string(isRf64 ? "RF64" : "RIFF");
    uint32_t riff = static_cast<uint32_t>(riffSize64);
    if (isRf64 && !rf64RealSizes)
        riff = 0xFFFFFFFFu;
    // Changes the 32-bit header field only; an RF64 file keeps the measured size in ds64.
    if (riffSizeOverride)
        riff = *riffSizeOverride;
    putU32(out, riff);
    out += body;
    return out;
}

bool WavBuilder::writeTo(const std::string& path) const
{
    return writeFile(path, bytes());
}

bool WavBuilder::writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string WavBuilder::readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
