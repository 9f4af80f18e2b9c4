#include "BwfMetadataWriter.h"

#include "BwfMetadataReader.h"
#include "CantarMetadataParser.h"
#include "FileWindowBuf.h"
#include "IxmlUpdater.h"

#include <cstring>
#include <istream>
#include <ostream>

namespace {

constexpr uint32_t kDescriptionWidth = 256;
constexpr uint32_t kTimeReferenceOffset = 338;
constexpr uint32_t kTimeReferenceEnd = kTimeReferenceOffset + 8;
constexpr uint64_t k4GiB = uint64_t{1} << 32;

enum class IxmlOutcome { Unchanged, Written, NotWritten };

bool differs(const std::string& wanted, const std::string& present)
{
    return !wanted.empty() && wanted != present;
}

// The record's fields the bext description carries, each with the codec's
// field that holds it there.
struct DescriptionField {
    std::string BwfMetadata::*record;
    std::string CantarMetadata::*codec;
};

constexpr DescriptionField kDescriptionFields[] = {
    {&BwfMetadata::scene, &CantarMetadata::scene},
    {&BwfMetadata::tape, &CantarMetadata::tape},
    {&BwfMetadata::take, &CantarMetadata::take},
    {&BwfMetadata::notes, &CantarMetadata::note},
    {&BwfMetadata::ubits, &CantarMetadata::ubits},
    {&BwfMetadata::project, &CantarMetadata::tag},
};

bool descriptionFieldsDiffer(const BwfMetadata& current, const BwfMetadata& edited)
{
    for (const DescriptionField& field : kDescriptionFields) {
        if (differs(edited.*field.record, current.*field.record))
            return true;
    }
    return false;
}

bool tracksDiffer(const BwfMetadata& current, const BwfMetadata& edited)
{
    if (edited.tracks.empty())
        return false;
    if (edited.tracks.size() > current.tracks.size())
        return true;
    for (size_t i = 0; i < edited.tracks.size(); ++i) {
        if (edited.tracks[i].name != current.tracks[i].name
            || edited.tracks[i].function != current.tracks[i].function)
            return true;
    }
    return false;
}

// Length of the file behind the stream, or 0 when it cannot be told.
uint64_t streamLength(std::istream& stream)
{
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    stream.clear();
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// "RIFF" or "RF64", a size, then "WAVE", from byte 0.
bool isWaveFile(std::istream& stream)
{
    char h[12] = {};
    stream.clear();
    stream.seekg(0);
    stream.read(h, sizeof h);
    const bool complete = stream.gcount() == static_cast<std::streamsize>(sizeof h);
    stream.clear();
    const bool riff = std::memcmp(h, "RIFF", 4) == 0 || std::memcmp(h, "RF64", 4) == 0;
    return complete && riff && std::memcmp(h + 8, "WAVE", 4) == 0;
}

// What a record of changes asks to write, against the file's present values.
struct Changes {
    bool time = false;
    bool description = false;
    bool ixml = false;

    Changes(const BwfMetadata& current, const BwfMetadata& edited)
        : time(edited.timeReference != 0 && edited.timeReference != current.timeReference),
          description(descriptionFieldsDiffer(current, edited)),
          ixml(differs(edited.notes, current.notes) || differs(edited.scene, current.scene)
               || differs(edited.tape, current.tape) || differs(edited.take, current.take)
               || differs(edited.project, current.project) || edited.circled != current.circled
               || edited.wildTrack != current.wildTrack || tracksDiffer(current, edited))
    {
    }

    bool any() const { return time || description || ixml; }
};

// The reader's three steps on the writer's own stream, as readMetadata runs
// them; on allocation failure the record keeps what was read.
BwfMetadata readCurrent(std::istream& stream)
{
    BwfMetadata current;
    try {
        BwfMetadataReader::readFileInfo(stream, current);
        BwfMetadataReader::readBextChunk(stream, current);
        BwfMetadataReader::readIxmlChunk(stream, current);
    } catch (...) {
    }
    return current;
}

// Whether the first `end` bytes of the chunk data lie inside both the chunk
// and the file, so a write there can touch nothing else.
bool fieldFits(uint32_t pos, uint32_t chunkSize, uint32_t end, uint64_t fileLength)
{
    return chunkSize >= end && uint64_t{pos} + end <= fileLength;
}

bool isAUbitsLine(const std::string& trimmedLine)
{
    const size_t eq = trimmedLine.find('=');
    if (eq == std::string::npos)
        return false;
    std::string key = CantarMetadataParser::trim(trimmedLine.substr(0, eq));
    for (char& c : key) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return key == "AUBITS";
}

// Cuts the room off the chunk text: the NULs that end it and, after the root
// end tag, the blanks some recorders pad with instead (insignificant after
// the root element, and the only room such chunks offer).
void trimIxmlRoom(std::string& text)
{
    const size_t last = text.find_last_not_of('\0');
    text.resize(last == std::string::npos ? 0 : last + 1);
    static const std::string kRootEnd = "</BWFXML>";
    const size_t content = text.find_last_not_of(std::string(" \t\r\n\0", 5));
    if (content == std::string::npos || content + 1 < kRootEnd.size())
        return;
    const size_t rootEnd = content + 1 - kRootEnd.size();
    if (text.compare(rootEnd, kRootEnd.size(), kRootEnd) == 0)
        text.resize(content + 1);
}

IxmlOutcome updateIxml(std::iostream& stream, uint64_t length, uint32_t pos, uint32_t size,
                       const BwfMetadata& current, const BwfMetadata& edited)
{
    // A chunk that claims more than the file holds is left alone: neither
    // memory for nor writes beyond the end of the file.
    if (uint64_t{pos} + size > length)
        return IxmlOutcome::NotWritten;

    std::string text(size, '\0');
    stream.clear();
    stream.seekg(pos);
    stream.read(text.data(), static_cast<std::streamsize>(size));
    if (static_cast<uint64_t>(stream.gcount()) != size)
        return IxmlOutcome::NotWritten;
    trimIxmlRoom(text);

    if (!IxmlUpdater::apply(text, current, edited))
        return IxmlOutcome::Unchanged;
    if (text.size() > size)
        return IxmlOutcome::NotWritten;

    // The text, then NULs to the chunk's size: the fill is room to grow later.
    stream.clear();
    stream.seekp(pos);
    text.resize(size, '\0');
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream.flush();
    return stream ? IxmlOutcome::Written : IxmlOutcome::NotWritten;
}

} // namespace

bool BwfMetadataWriter::rebuildDescription(const BwfMetadata& current, const BwfMetadata& edited, std::string& out)
{
    CantarMetadata meta;
    if (!current.description.empty())
        meta = CantarMetadataParser::parseDescription(current.description);
    for (const DescriptionField& field : kDescriptionFields) {
        if (differs(edited.*field.record, current.*field.record))
            meta.*field.codec = edited.*field.record;
    }

    // Only a rate the file states is written: a made-up one (24 fps for a
    // file without timecode) would read back as that file's frame rate.
    std::string text = CantarMetadataParser::buildDescription(meta, current.frameRate > 0.0 ? current.frameRate : 0.0);

    // Lines the codec does not read (free text, other keys) are the user's
    // too: carry them after the rebuilt lines. An a-style user-bits line is
    // one the builder writes; it is replaced when the rebuild writes one.
    const std::string& old = current.description;
    const bool rebuiltUbitsLine = !meta.ubits.empty() && !meta.usesDPrefix;
    size_t start = 0;
    while (start < old.size()) {
        size_t end = old.find('\n', start);
        if (end == std::string::npos)
            end = old.size();
        const std::string line = old.substr(start, end - start);
        start = end + 1;
        const std::string trimmed = CantarMetadataParser::trim(line);
        if (trimmed.empty())
            continue;
        CantarMetadata scratch;
        if (CantarMetadataParser::parseKnownField(line, scratch))
            continue;
        if (rebuiltUbitsLine && isAUbitsLine(trimmed))
            continue;
        text += line;
        text += '\n';
    }
    if (text.size() > kDescriptionWidth - 1)
        return false;
    out = std::move(text);
    return true;
}

bool BwfMetadataWriter::writeMetadata(const std::string& path, const BwfMetadata& edited)
{
    // One open file serves the reading of the present values and the writes:
    // the bytes the reader fetched (the head with every chunk header, the
    // iXML text) stay in the buffer's window for the writes' searches and
    // reads, and the file is opened and read once.
    FileWindowBuf file;
    if (!file.open(path, FileWindowBuf::Access::ReadWrite)) {
        // Not writable (or gone): only a record that asks for nothing succeeds.
        return !Changes(BwfMetadataReader::readMetadata(path), edited).any();
    }
    std::iostream stream(&file);
    const BwfMetadata current = readCurrent(stream);
    const Changes changes(current, edited);
    if (!changes.any())
        return true;  // opened, but not a byte written: the file stays as it was

    if (!isWaveFile(stream))
        return false;
    const uint64_t length = streamLength(stream);

    // Each search is independent of the ones before it.
    auto locate = [&](const char* id, uint32_t& size, uint32_t& pos) {
        size = 0;
        pos = 0;
        return findChunk(stream, id, size, pos);
    };

    bool done = false;
    uint32_t size = 0;
    uint32_t pos = 0;

    if (changes.description) {
        std::string text;
        if (locate("bext", size, pos) && fieldFits(pos, size, kDescriptionWidth, length)
            && rebuildDescription(current, edited, text)) {
            updateBextDescription(stream, pos, text);
            done = true;
        }
    }

    if (changes.time) {
        if (locate("bext", size, pos) && fieldFits(pos, size, kTimeReferenceEnd, length))
            done |= updateBextTimeReference(stream, pos, edited.timeReference);
    }

    // The iXML also carries the timecode start (the reader prefers it), so a
    // new start alone still updates the iXML text.
    if ((changes.ixml || changes.time) && locate("iXML", size, pos)) {
        const IxmlOutcome outcome = updateIxml(stream, length, pos, size, current, edited);
        if (changes.ixml)
            done |= outcome != IxmlOutcome::NotWritten;
        else
            done |= outcome == IxmlOutcome::Written;
    }

    // Errors of the close (and of a description write that no flush checked)
    // do not change the result.
    file.close();
    return done;
}

bool BwfMetadataWriter::updateBextDescription(std::iostream& stream, uint32_t bextDataPos, const std::string& text)
{
    stream.clear();
    stream.seekp(bextDataPos);
    writeString(stream, text.substr(0, kDescriptionWidth - 1), kDescriptionWidth, bextDataPos);
    return true;
}

bool BwfMetadataWriter::updateBextTimeReference(std::iostream& stream, uint32_t bextDataPos, uint64_t value)
{
    stream.clear();
    stream.seekp(uint64_t{bextDataPos} + kTimeReferenceOffset);
    writeUint64LE(stream, value);
    stream.flush();
    return !stream.fail();
}

bool BwfMetadataWriter::updateIxmlFields(std::iostream& stream, uint32_t ixmlDataPos, uint32_t ixmlSize,
                                         const BwfMetadata& current, const BwfMetadata& edited)
{
    return updateIxml(stream, streamLength(stream), ixmlDataPos, ixmlSize, current, edited)
        != IxmlOutcome::NotWritten;
}

void BwfMetadataWriter::writeString(std::ostream& stream, const std::string& text, size_t width, uint64_t pos)
{
    stream.seekp(static_cast<std::streamoff>(pos));
    writeFixedString(stream, text, width);
}

void BwfMetadataWriter::writeFixedString(std::ostream& stream, const std::string& text, size_t width)
{
    if (width == 0)
        return;
    const size_t n = text.size() < width - 1 ? text.size() : width - 1;
    stream.write(text.data(), static_cast<std::streamsize>(n));
    const std::string fill(width - n, '\0');
    stream.write(fill.data(), static_cast<std::streamsize>(fill.size()));
}

bool BwfMetadataWriter::findChunk(std::iostream& stream, const char* id, uint32_t& size, uint32_t& pos)
{
    return findChunk(static_cast<std::istream&>(stream), id, size, pos);
}

bool BwfMetadataWriter::findChunk(std::istream& stream, const char* id, uint32_t& size, uint32_t& pos)
{
    stream.clear();
    uint64_t at = 12;
    for (;;) {
        stream.seekg(static_cast<std::streamoff>(at));
        if (!stream)
            return false;
        char chunkId[4] = {};
        stream.read(chunkId, 4);
        if (stream.gcount() != 4)
            return false;
        const uint32_t chunkSize = readUint32LE(stream);
        if (!stream)
            return false;
        const uint64_t dataPos = at + 8;
        if (dataPos >= k4GiB)
            return false;
        if (std::memcmp(chunkId, id, 4) == 0) {
            size = chunkSize;
            pos = static_cast<uint32_t>(dataPos);
            return true;
        }
        at = dataPos + chunkSize + (chunkSize & 1u);
    }
}

void BwfMetadataWriter::writeUint16LE(std::ostream& stream, uint16_t value)
{
    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    stream.write(bytes, 2);
}

void BwfMetadataWriter::writeUint32LE(std::ostream& stream, uint32_t value)
{
    writeUint16LE(stream, static_cast<uint16_t>(value & 0xFFFF));
    writeUint16LE(stream, static_cast<uint16_t>(value >> 16));
}

void BwfMetadataWriter::writeUint64LE(std::ostream& stream, uint64_t value)
{
    writeUint32LE(stream, static_cast<uint32_t>(value & 0xFFFFFFFFULL));
    writeUint32LE(stream, static_cast<uint32_t>(value >> 32));
}

uint32_t BwfMetadataWriter::readUint32LE(std::istream& stream)
{
    unsigned char bytes[4] = {};
    stream.read(reinterpret_cast<char*>(bytes), 4);
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
        | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}
