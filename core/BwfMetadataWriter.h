#pragma once

#include "BwfMetadata.h"

#include <cstdint>
#include <iosfwd>
#include <string>

// Writes edited production metadata into an existing WAV/BWF/RF64 file in
// place: only the bext Description and TimeReference and the iXML text, each
// only when it differs from the file. Never adds, moves or resizes a chunk,
// never changes the file's size or a byte of audio. Stateless; nothing throws.
class BwfMetadataWriter {
public:
    // path is UTF-8; edited is a record of changes (empty text, timeReference 0
    // and empty tracks keep the file's value; circled and wildTrack are always
    // wanted). Each place the file keeps a requested value (a bext Description
    // line, the bext TimeReference, an iXML element) is compared with it on
    // its own, so a save repeated after one that was stopped part way brings
    // every copy up to date. All bext changes go in one write, the iXML
    // (which the reader prefers) last. True when every copy held the values
    // already (the file is then only read, never opened for writing), or
    // when every requested value was written and the file then reads back
    // with it, its data flushed to the medium. False, with the file left as
    // it was, when it cannot be opened for writing, is
    // not a regular RIFF/RF64 WAVE file, or any requested value would not
    // read back: it does not fit, its iXML element cannot be edited safely,
    // the file has no chunk that can keep it, or the reader would refuse it
    // (a start beyond its limit). A failed or short write is undone by
    // writing the original bytes back. A new timecode start goes into bext
    // and into the start elements the iXML already has. changedFile, when
    // given, is set to whether any byte of the file was changed.
    [[nodiscard]] static bool writeMetadata(const std::string& path, const BwfMetadata& edited,
                                            bool* changedFile = nullptr);

    // Writes text (cut to 255 bytes) NUL-filled into the 256-byte Description
    // of the bext chunk whose data begins at bextDataPos. Always true.
    static bool updateBextDescription(std::iostream& stream, uint32_t bextDataPos, const std::string& text);
    // Writes value low byte first at bextDataPos + 338. True when the stream
    // reports no error.
    static bool updateBextTimeReference(std::iostream& stream, uint32_t bextDataPos, uint64_t value);
    // Rewrites the iXML chunk text so that each element edited names reads
    // as the wanted value (current, the file as read, decides only whether a
    // missing element is inserted). True when nothing had to change or the new
    // text was written; false when it does not fit the chunk or the chunk runs
    // past the end of the file (nothing is written then). The text may change
    // length only when it ends in "</BWFXML>" followed by nothing but NULs
    // and blanks to the chunk's end; otherwise only same-length results are
    // written, so a chunk whose size wrongly takes in the bytes after it
    // never shifts them.
    static bool updateIxmlFields(std::iostream& stream, uint32_t ixmlDataPos, uint32_t ixmlSize,
                                 const BwfMetadata& current, const BwfMetadata& edited);

    // At pos: the first min(width - 1, size) bytes of text, then NULs up to
    // width bytes (at least one NUL). Does nothing for width 0.
    static void writeString(std::ostream& stream, const std::string& text, size_t width, uint64_t pos);
    // The same at the stream's current position.
    static void writeFixedString(std::ostream& stream, const std::string& text, size_t width);

    // The reader's chunk walk (BwfMetadataReader::findChunk): from byte 12,
    // first chunk with exactly that id, size plus pad skipped; clears the
    // stream's error state first. A chunk whose data begins at or beyond
    // 4 GiB counts as absent. On failure size and pos are left unchanged.
    static bool findChunk(std::iostream& stream, const char* id, uint32_t& size, uint32_t& pos);
    static bool findChunk(std::istream& stream, const char* id, uint32_t& size, uint32_t& pos);

    // Little-endian values at the current position, low byte first.
    static void writeUint16LE(std::ostream& stream, uint16_t value);
    static void writeUint32LE(std::ostream& stream, uint32_t value);
    static void writeUint64LE(std::ostream& stream, uint64_t value);
    // The reader's: missing bytes at the end of the file count as zero.
    static uint32_t readUint32LE(std::istream& stream);

    // The Description that carries the edited values, decided against the
    // lines it holds: each item that a line of any maker states otherwise (or
    // that changes and has no line) is stated once in the codec's style, and
    // every other line for it is dropped; lines for other items keep their
    // bytes. The codec's lines come first, then the rest in their order. The
    // file's own Description when nothing in it must change. False when the
    // result does not fit in 255 bytes (nothing may be cut).
    static bool rebuildDescription(const BwfMetadata& current, const BwfMetadata& edited, std::string& out);
};
