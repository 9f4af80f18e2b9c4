#pragma once

#include "BwfMetadata.h"

#include <cstdint>
#include <iosfwd>
#include <string>

// Reads WAV, Broadcast Wave and RF64 files into BwfMetadata. Stateless: every
// call opens its own stream and closes it before returning. Nothing throws and
// nothing is reported; what the file does not hold stays at its not-given
// value. Audio data is skipped by seeking, never read, and no read reserves
// more memory than the bytes left in the file, whatever a size field claims.
class BwfMetadataReader {
public:
    // Starts above this many samples since midnight (more than a day at any
    // real rate) are damage and read as no start.
    static constexpr uint64_t kMaxTimeReference = 20'000'000'000ULL;
    // iXML chunks hold a few kilobytes; only this much of a larger one is
    // read (from its start), and the writer leaves such a chunk alone.
    static constexpr uint32_t kMaxIxmlSize = 16u * 1024 * 1024;

    // path is UTF-8. Format and size, then bext, then iXML with the Cantar
    // description fallback.
    [[nodiscard]] static BwfMetadata readMetadata(const std::string& path);

    // Walks the chunks from byte 12 (so order does not matter) and stops at the
    // first chunk whose id equals the four bytes of `id`. On success size/pos
    // hold its data size and the file position of its data and the stream
    // stands there; on failure they are left unchanged. A chunk whose data
    // would begin at or beyond 4 GiB counts as absent (pos is 32-bit).
    static bool findChunk(std::istream& stream, const char* id, uint32_t& size, uint32_t& pos);

    // Step 1: filename, fileSize, isRF64, channels, sampleRate, bitsPerSample,
    // duration.
    static void readFileInfo(const std::string& path, BwfMetadata& record);
    // Step 2: the bext fields.
    static void readBextChunk(const std::string& path, BwfMetadata& record);
    // Step 3: the iXML chunk; a valid WAVE file without one still gets the
    // description fallback (parseIxml with an empty text).
    static void readIxmlChunk(const std::string& path, BwfMetadata& record);

    // Fills the production metadata from an iXML text (plain tag search, no
    // XML parser; its first kMaxIxmlSize bytes), then from
    // record.description where iXML gave nothing.
    static void parseIxml(const std::string& text, BwfMetadata& record);

    // Little-endian reads; bytes missing at the end of the file count as zero.
    static uint16_t readUint16LE(std::istream& stream);
    static uint32_t readUint32LE(std::istream& stream);
    static uint64_t readUint64LE(std::istream& stream);

    // The steps on an already open stream of the file; readMetadata runs all
    // three on one stream. Each checks the file header itself, so a step
    // behaves exactly like its path form.
    static void readFileInfo(std::istream& stream, BwfMetadata& record);
    static void readBextChunk(std::istream& stream, BwfMetadata& record);
    static void readIxmlChunk(std::istream& stream, BwfMetadata& record);
};
