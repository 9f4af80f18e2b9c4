#include "BwfMetadataWriter.h"

#include "BwfMetadataReader.h"
#include "CantarMetadataParser.h"
#include "IxmlUpdater.h"

#include <cstring>
#include <fstream>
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

// The first bytes of the file, read at once: recorders put every metadata
// chunk header there, so the walk needs no further reads (each seek of a file
// stream refills its buffer).
constexpr uint64_t kHeadBytes = 16 * 1024;

// A freshly opened stream stands at byte 0, so no seek is needed.
std::string readHead(std::istream& stream)
{
    std::string head(kHeadBytes, '\0');
    stream.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(stream.gcount()));
    stream.clear();
    return head;
}

enum class HeadWalk { Found, Absent, BeyondHead };

// The chunk walk over the head bytes. BeyondHead: the walk leaves the head
// before it ends, so the stream walk must decide.
HeadWalk findChunkInHead(const std::string& head, uint64_t length, const char* id, uint32_t& size, uint32_t& pos)
{
    uint64_t at = 12;
    for (;;) {
        if (at + 8 > head.size())
            return head.size() >= length ? HeadWalk::Absent : HeadWalk::BeyondHead;
        const auto* p = reinterpret_cast<const unsigned char*>(head.data() + at);
        const uint32_t chunkSize = static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8)
            | (static_cast<uint32_t>(p[6]) << 16) | (static_cast<uint32_t>(p[7]) << 24);
        const uint64_t dataPos = at + 8;
        if (dataPos >= k4GiB)
            return HeadWalk::Absent;
        if (std::memcmp(p, id, 4) == 0) {
            size = chunkSize;
            pos = static_cast<uint32_t>(dataPos);
            return HeadWalk::Found;
        }
        at = dataPos + chunkSize + (chunkSize & 1u);
    }
}

bool isWaveHeader(const std::string& head)
{
    if (head.size() < 12)
        return false;
    const bool riff = head.compare(0, 4, "RIFF") == 0 || head.compare(0, 4, "RF64") == 0;
    return riff && head.compare(8, 4, "WAVE") == 0;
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

// `known` holds the chunk's data when the caller has read it already.
IxmlOutcome updateIxml(std::iostream& stream, uint64_t length, uint32_t pos, uint32_t size,
                       const BwfMetadata& current, const BwfMetadata& edited, const std::string* known = nullptr)
{
    // A chunk that claims more than the file holds is left alone: neither
    // memory for nor writes beyond the end of the file.
    if (uint64_t{pos} + size > length)
        return IxmlOutcome::NotWritten;

    std::string text;
    if (known && known->size() == size) {
        text = *known;
    } else {
        text.assign(size, '\0');
        stream.clear();
        stream.seekg(pos);
        stream.read(text.data(), static_cast<std::streamsize>(size));
        if (static_cast<uint64_t>(stream.gcount()) != size)
            return IxmlOutcome::NotWritten;
    }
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
    const BwfMetadata current = BwfMetadataReader::readMetadata(path);

    const bool timeChanged = edited.timeReference != 0 && edited.timeReference != current.timeReference;
    const bool descriptionChanged = descriptionFieldsDiffer(current, edited);
    const bool ixmlChanged = differs(edited.notes, current.notes) || differs(edited.scene, current.scene)
        || differs(edited.tape, current.tape) || differs(edited.take, current.take)
        || differs(edited.project, current.project) || edited.circled != current.circled
        || edited.wildTrack != current.wildTrack || tracksDiffer(current, edited);
    if (!timeChanged && !descriptionChanged && !ixmlChanged)
        return true;

    std::fstream stream(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!stream.is_open())
        return false;
    const std::string head = readHead(stream);
    if (!isWaveHeader(head))
        return false;
    // A head shorter than asked for is the whole file.
    const uint64_t length = head.size() < kHeadBytes ? head.size() : streamLength(stream);

    // Each search is independent of the ones before it.
    auto locate = [&](const char* id, uint32_t& size, uint32_t& pos) {
        size = 0;
        pos = 0;
        switch (findChunkInHead(head, length, id, size, pos)) {
        case HeadWalk::Found: return true;
        case HeadWalk::Absent: return false;
        case HeadWalk::BeyondHead: break;
        }
        return findChunk(stream, id, size, pos);
    };

    bool done = false;
    uint32_t size = 0;
    uint32_t pos = 0;

    if (descriptionChanged) {
        std::string text;
        if (locate("bext", size, pos) && fieldFits(pos, size, kDescriptionWidth, length)
            && rebuildDescription(current, edited, text)) {
            updateBextDescription(stream, pos, text);
            done = true;
        }
    }

    if (timeChanged) {
        if (locate("bext", size, pos) && fieldFits(pos, size, kTimeReferenceEnd, length))
            done |= updateBextTimeReference(stream, pos, edited.timeReference);
    }

    // The iXML also carries the timecode start (the reader prefers it), so a
    // new start alone still updates the iXML text.
    if ((ixmlChanged || timeChanged) && locate("iXML", size, pos)) {
        std::string known;
        if (uint64_t{pos} + size <= head.size())
            known = head.substr(pos, size);
        const IxmlOutcome outcome =
            updateIxml(stream, length, pos, size, current, edited, known.size() == size ? &known : nullptr);
        if (ixmlChanged)
            done |= outcome != IxmlOutcome::NotWritten;
        else
            done |= outcome == IxmlOutcome::Written;
    }

    stream.close();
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
