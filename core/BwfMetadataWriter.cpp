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

constexpr char kRootEnd[] = "</BWFXML>";
constexpr size_t kRootEndSize = sizeof kRootEnd - 1;

// The chunk data split for editing. Only the XML may grow or shrink, and only
// into room that is surely the chunk's own: the text must end with the root
// end tag followed by nothing but NULs and blanks up to the chunk's end. A
// chunk whose stated size wrongly takes in what follows it (another chunk's
// header, audio that ends in silence) has other bytes after the root end;
// letting the text change length there would shift those bytes, so only
// same-length results are written, and the bytes after the root end are
// never rewritten.
struct IxmlText {
    std::string head;      // what the edits work on: up to the last root end tag
    std::string tail;      // the rest of the chunk as read
    bool resizable = false;
};

bool isFill(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

IxmlText splitIxml(std::string raw)
{
    IxmlText t;
    // A chunk's own room is the fill after its root end, so the common case
    // is found from the back: strip the fill and look for the end tag there.
    // Only when something else follows the last root end is it searched for.
    size_t filled = raw.size();
    // The fill is mostly NULs: skip them a word at a time.
    for (uint64_t word = 0; filled >= sizeof word; filled -= sizeof word) {
        std::memcpy(&word, raw.data() + filled - sizeof word, sizeof word);
        if (word != 0)
            break;
    }
    while (filled > 0 && isFill(raw[filled - 1]))
        --filled;
    size_t after = 0;
    if (filled >= kRootEndSize && raw.compare(filled - kRootEndSize, kRootEndSize, kRootEnd) == 0) {
        after = filled;
        t.resizable = true;
    } else {
        const size_t rootEnd = raw.rfind(kRootEnd);
        if (rootEnd == std::string::npos) {
            t.head = std::move(raw);
            return t;
        }
        after = rootEnd + kRootEndSize;
    }
    t.tail.assign(raw, after);
    raw.resize(after);
    t.head = std::move(raw);
    return t;
}

// Whether a chunk holding `text` reads back with `start` as its timecode
// start: the reader takes a start from the iXML before bext's, so a start
// that the iXML states otherwise (or only half of, as a low half without its
// high half) would hide the new one.
bool readsBackWithStart(const std::string& text, uint64_t start)
{
    BwfMetadata probe;
    probe.timeReference = start;
    BwfMetadataReader::parseIxml(text, probe);
    return probe.timeReference == start;
}

struct IxmlResult {
    IxmlOutcome outcome = IxmlOutcome::Unchanged;
    bool startAllowed = true;   // the new start may be written (here and in bext)
    bool holdsStart = false;    // the iXML carries start elements of its own
};

// Works out and writes the iXML update. With wantStart the new timecode start
// goes into the start elements the text already has, unless the result would
// not read back with it; then the start is left out (startAllowed false) and
// must not be written to bext either.
IxmlResult updateIxml(std::iostream& stream, uint64_t length, uint32_t pos, uint32_t size,
                      const BwfMetadata& current, const BwfMetadata& edited, bool wantStart)
{
    IxmlResult result;
    // A chunk that claims more than the file holds is never written: neither
    // memory for nor writes beyond the end of the file. What it does hold is
    // still looked at for a start of its own.
    const bool inFile = uint64_t{pos} + size <= length;
    if (!inFile && !wantStart) {
        result.outcome = IxmlOutcome::NotWritten;
        return result;
    }
    const uint64_t readable = inFile ? size : (length > pos ? length - pos : 0);
    std::string raw(static_cast<size_t>(readable), '\0');
    stream.clear();
    stream.seekg(pos);
    stream.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    if (static_cast<uint64_t>(stream.gcount()) != readable) {
        result.outcome = IxmlOutcome::NotWritten;
        result.startAllowed = false;
        return result;
    }
    IxmlText text = splitIxml(std::move(raw));
    const size_t sizeBefore = text.head.size();

    // applyFields tells whether its own result differs from its input; with
    // a new start as well, the text is compared as a whole.
    const std::string before = wantStart ? text.head : std::string();
    bool changed = IxmlUpdater::applyFields(text.head, current, edited);
    if (wantStart) {
        std::string withStart = text.head;
        result.holdsStart = IxmlUpdater::applyStart(withStart, current, edited);
        result.startAllowed = readsBackWithStart(withStart + text.tail, edited.timeReference);
        if (result.startAllowed)
            text.head = std::move(withStart);
        changed = text.head != before;
    }

    if (!changed)
        return result;
    const bool fits = text.resizable ? text.head.size() <= size : text.head.size() == sizeBefore;
    if (!inFile || !fits) {
        result.outcome = IxmlOutcome::NotWritten;
        return result;
    }

    // Room that is the chunk's own is NUL-filled to the chunk's size, so it
    // is room to grow later; otherwise only the XML itself is rewritten.
    if (text.resizable)
        text.head.resize(size, '\0');
    stream.clear();
    stream.seekp(pos);
    stream.write(text.head.data(), static_cast<std::streamsize>(text.head.size()));
    stream.flush();
    result.outcome = stream ? IxmlOutcome::Written : IxmlOutcome::NotWritten;
    return result;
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
    // The present values are read through a read-only open: a record of
    // changes that asks for nothing new leaves the file unopened for writing
    // (no change of its times, and a locked or read-only file still gives
    // true). Only when something differs is the same file opened for writing,
    // and the window of what was read is kept for the writes' searches.
    FileWindowBuf file;
    const bool opened = file.open(path, FileWindowBuf::Access::Read);
    std::iostream stream(&file);
    BwfMetadata current;
    if (opened)
        current = readCurrent(stream);
    Changes changes(current, edited);
    if (!changes.any())
        return true;
    if (!opened)
        return false;
    switch (file.reopenForWriting(path)) {
    case FileWindowBuf::Reopened::Failed:
        return false;
    case FileWindowBuf::Reopened::Changed:
        // Replaced or written since it was read: what to write is decided
        // again on the file as it is now.
        current = readCurrent(stream);
        changes = Changes(current, edited);
        if (!changes.any())
            return true;
        break;
    case FileWindowBuf::Reopened::SameFile:
        break;
    }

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
    bool ixmlFailed = false;
    uint32_t size = 0;
    uint32_t pos = 0;

    // The iXML first: it decides whether a new start may be written at all.
    // The iXML also carries the start (the reader prefers it), so a new start
    // alone still updates the iXML text.
    bool timeAllowed = changes.time;
    if ((changes.ixml || changes.time) && locate("iXML", size, pos)) {
        const IxmlResult ixml = updateIxml(stream, length, pos, size, current, edited, changes.time);
        // A start the iXML keeps in its own elements is written to both or to
        // neither: bext alone would read back as the old start.
        if (!ixml.startAllowed || (ixml.holdsStart && ixml.outcome == IxmlOutcome::NotWritten))
            timeAllowed = false;
        if (changes.ixml) {
            ixmlFailed = ixml.outcome == IxmlOutcome::NotWritten;
            done |= !ixmlFailed;
        } else
            done |= timeAllowed && ixml.outcome == IxmlOutcome::Written;
    }

    // Requested iXML values that could not be written would read back as the
    // old ones (the reader prefers the iXML): the save fails, and nothing else
    // is written either, so the file never holds two different values.
    if (ixmlFailed) {
        file.close();
        return false;
    }

    if (changes.description) {
        std::string text;
        if (locate("bext", size, pos) && fieldFits(pos, size, kDescriptionWidth, length)
            && rebuildDescription(current, edited, text)) {
            updateBextDescription(stream, pos, text);
            done |= !stream.fail();
        }
    }

    if (timeAllowed) {
        if (locate("bext", size, pos) && fieldFits(pos, size, kTimeReferenceEnd, length))
            done |= updateBextTimeReference(stream, pos, edited.timeReference);
    }

    // Errors of the close do not change the result.
    file.close();
    return done;
}

bool BwfMetadataWriter::updateBextDescription(std::iostream& stream, uint32_t bextDataPos, const std::string& text)
{
    stream.clear();
    stream.seekp(bextDataPos);
    writeString(stream, text.substr(0, kDescriptionWidth - 1), kDescriptionWidth, bextDataPos);
    // A write error shows on the stream, for the caller to see.
    stream.flush();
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
    const bool wantStart = edited.timeReference != 0 && edited.timeReference != current.timeReference;
    return updateIxml(stream, streamLength(stream), ixmlDataPos, ixmlSize, current, edited, wantStart).outcome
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
