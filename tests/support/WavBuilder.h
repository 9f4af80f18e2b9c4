#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Fields of a bext chunk for fixtures. Texts are cut or NUL-padded to their
// fixed widths; codingHistory follows the 602 fixed bytes as it stands.
struct BextFields {
    std::string description;
    std::string originator;
    std::string originatorReference;
    std::string originationDate;
    std::string originationTime;
    uint64_t timeReference = 0;
    uint16_t version = 1;
    std::string umid;              // up to 64 raw bytes, rest zero
    std::string codingHistory;
};

// Builds WAV fixtures in memory, chunk by chunk in the order of the calls:
//   WavBuilder{}.fmt(48000, 24, 2).bext(b).ixml(x).frames(100).bytes()
// RIFF by default; rf64() adds a ds64 chunk first and puts 0xFFFFFFFF in the
// RIFF and data sizes. The size of the last added chunk can be overridden to
// claim more (or less) than its payload, and pads can be left out, so broken
// files are small changes to a good base.
class WavBuilder {
public:
    WavBuilder& rf64(bool realSizesIn32Bit = false);
    WavBuilder& formType(const std::string& fourcc);    // default "WAVE"
    WavBuilder& riffId(const std::string& fourcc);      // default "RIFF"/"RF64"

    WavBuilder& fmt(uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels, uint16_t formatTag = 1);
    WavBuilder& bext(const BextFields& fields);
    WavBuilder& ixml(const std::string& text, size_t padToSize = 0, char padChar = ' ');
    // A data chunk of frames * blockAlign bytes (blockAlign from the last fmt),
    // filled with a repeating byte pattern so audio damage is visible.
    WavBuilder& frames(uint64_t frameCount);
    WavBuilder& data(const std::string& audioBytes);
    WavBuilder& chunk(const std::string& fourcc, const std::string& payload);

    // Changes to the last added chunk.
    WavBuilder& declaredSize(uint32_t size);            // size field differs from payload
    WavBuilder& noPad();                                // odd payload without pad byte

    WavBuilder& riffSize(uint32_t size);                // override the header size field

    std::string bytes() const;
    bool writeTo(const std::string& path) const;

    static std::string bextPayload(const BextFields& fields);
    static bool writeFile(const std::string& path, const std::string& bytes);
    static std::string readFile(const std::string& path);

private:
    struct Chunk {
        std::string id;
        std::string payload;
        std::optional<uint32_t> declared;
        bool pad = true;
    };
    std::vector<Chunk> chunks;
    bool isRf64 = false;
    bool rf64RealSizes = false;
    std::string form = "WAVE";
    std::optional<std::string> headerId;
    std::optional<uint32_t> riffSizeOverride;
    uint16_t blockAlign = 4;
};
