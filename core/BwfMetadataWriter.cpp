#include "BwfMetadataWriter.h"

#include "BwfMetadataReader.h"
#include "CantarMetadataParser.h"
#include "FileWindowBuf.h"
#include "IxmlUpdater.h"
#include "ReaderSteps.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

namespace {

constexpr uint32_t kDescriptionWidth = 256;
constexpr uint32_t kTimeReferenceOffset = 338;
constexpr uint32_t kTimeReferenceEnd = kTimeReferenceOffset + 8;
constexpr uint64_t k4GiB = uint64_t{1} << 32;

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
// them. An allocation failure propagates: what to write is never decided on
// a record read only in part.
BwfMetadata readCurrent(std::istream& stream)
{
    BwfMetadata current;
    reader_steps::readFileInfo(stream, current);
    reader_steps::readBextChunk(stream, current);
    reader_steps::readIxmlChunk(stream, current);
    return current;
}

// Whether the first `end` bytes of the chunk data lie inside both the chunk
// and the file, so a write there can touch nothing else.
bool fieldFits(uint32_t pos, uint32_t chunkSize, uint32_t end, uint64_t fileLength)
{
    return chunkSize >= end && uint64_t{pos} + end <= fileLength;
}

std::string upperAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A description line's key in upper case without one lower-case maker
// letter in front ("sSCENE", "gTAKE", "aSCENE" all give "SCENE"); empty when
// the line has no "=".
std::string keyStem(const std::string& line)
{
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return {};
    std::string key = CantarMetadataParser::trim(line.substr(0, eq));
    if (key.size() > 1 && key[0] >= 'a' && key[0] <= 'z')
        key.erase(0, 1);
    return upperAscii(std::move(key));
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

// One write the save will make: the new bytes and the file's bytes they
// replace, so a failed save can put the file back as it was.
struct Patch {
    uint64_t pos = 0;
    std::string bytes;
    std::string original;
};

// The iXML update worked out: the chunk bytes the reader will see after the
// save (as they are now when nothing is written) and the write, if any.
struct IxmlPlan {
    std::string readBack;
    bool changed = false;  // the update differs from the text
    bool writable = false; // and may be written (it fits, the chunk is in the file and of a sane size)
    bool refused = false;  // the chunk is not edited at all (past the file's end, too large, unreadable)
    Patch patch;
};

IxmlPlan planIxml(std::istream& stream, uint64_t length, uint32_t pos, uint32_t size, const BwfMetadata& current,
                  const BwfMetadata& edited, bool wantStart)
{
    IxmlPlan plan;
    // A chunk that claims more than the file holds is never written: neither
    // memory for nor writes beyond the end of the file. One larger than any
    // recorder writes is never edited, and only its first part is read, as
    // the reader does.
    const bool inFile = uint64_t{pos} + size <= length;
    const bool sane = size <= BwfMetadataReader::kMaxIxmlSize;
    uint64_t readable = inFile ? size : (length > pos ? length - pos : 0);
    if (readable > BwfMetadataReader::kMaxIxmlSize)
        readable = BwfMetadataReader::kMaxIxmlSize;
    std::string raw(static_cast<size_t>(readable), '\0');
    stream.clear();
    stream.seekg(pos);
    stream.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    if (static_cast<uint64_t>(stream.gcount()) != readable || !inFile || !sane) {
        raw.resize(static_cast<size_t>(stream.gcount()));
        plan.readBack = std::move(raw);
        plan.refused = true;
        return plan;
    }

    IxmlText text = splitIxml(raw);
    const size_t sizeBefore = text.head.size();
    plan.changed = IxmlUpdater::applyFields(text.head, current, edited);
    if (wantStart)
        plan.changed |= IxmlUpdater::applyStart(text.head, current, edited);
    if (!plan.changed) {
        plan.readBack = std::move(raw);
        return plan;
    }
    plan.writable = text.resizable ? text.head.size() <= size : text.head.size() == sizeBefore;
    if (!plan.writable) {
        plan.readBack = std::move(raw);
        return plan;
    }
    // The bytes after the root end keep their own values (a recorder's
    // spaces, a line end right after the tag): a longer text takes its room
    // from the end of that fill, a shorter one extends it at its end with
    // the fill's own last byte, so the chunk keeps its size.
    if (text.resizable && text.head.size() != sizeBefore) {
        if (text.head.size() > sizeBefore) {
            text.tail.resize(text.tail.size() - (text.head.size() - sizeBefore));
        } else {
            const char fill = !text.tail.empty() && isFill(text.tail.back()) ? text.tail.back() : '\0';
            text.tail.append(sizeBefore - text.head.size(), fill);
        }
    }
    plan.readBack = text.head + text.tail;
    // Only the stretch that differs is written.
    size_t first = 0;
    while (first < raw.size() && raw[first] == plan.readBack[first])
        ++first;
    size_t last = raw.size();
    while (last > first && raw[last - 1] == plan.readBack[last - 1])
        --last;
    plan.patch.pos = uint64_t{pos} + first;
    plan.patch.original = raw.substr(first, last - first);
    plan.patch.bytes = plan.readBack.substr(first, last - first);
    return plan;
}

bool writePatch(std::iostream& stream, const std::string& bytes, uint64_t pos)
{
    stream.clear();
    stream.seekp(static_cast<std::streamoff>(pos));
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    stream.flush();
    return !stream.fail();
}

// Writes the patches in order. On a failed or short write, every byte that
// may have changed is written back, so the file is as it was whenever that
// second write gets through.
bool applyPatches(std::iostream& stream, const std::vector<Patch>& patches, size_t& applied)
{
    for (applied = 0; applied < patches.size(); ++applied) {
        if (!writePatch(stream, patches[applied].bytes, patches[applied].pos)) {
            ++applied;  // the failed one may have written part of its bytes
            return false;
        }
    }
    return true;
}

void restorePatches(std::iostream& stream, const std::vector<Patch>& patches, size_t applied)
{
    while (applied > 0) {
        --applied;
        (void)writePatch(stream, patches[applied].original, patches[applied].pos);
    }
}

std::string readBytes(std::istream& stream, uint64_t pos, size_t n)
{
    std::string bytes(n, '\0');
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(pos));
    stream.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<size_t>(stream.gcount()));
    stream.clear();
    return bytes;
}

// A value as the reader gives it back: without blanks at its ends, and (as a
// description line must) with each run of line breaks as one space.
std::string readBackForm(const std::string& value)
{
    return CantarMetadataParser::trim(CantarMetadataParser::foldLineBreaks(value));
}

bool readsBackAs(const std::string& wanted, const std::string& read)
{
    return readBackForm(wanted) == readBackForm(read);
}

// Whether the file as planned reads back with every value the record of
// changes asks for. The probe is what the reader will find after the writes.
bool everyChangeReadsBack(const BwfMetadata& current, const BwfMetadata& edited, const Changes& changes,
                          const BwfMetadata& probe)
{
    static constexpr std::string BwfMetadata::*kTexts[] = {
        &BwfMetadata::scene, &BwfMetadata::take, &BwfMetadata::tape,
        &BwfMetadata::notes, &BwfMetadata::ubits, &BwfMetadata::project,
    };
    for (const auto field : kTexts) {
        if (differs(edited.*field, current.*field) && !readsBackAs(edited.*field, probe.*field))
            return false;
    }
    if (edited.circled != probe.circled || edited.wildTrack != probe.wildTrack)
        return false;
    if (changes.time && probe.timeReference != edited.timeReference)
        return false;
    if (tracksDiffer(current, edited)) {
        if (edited.tracks.size() > probe.tracks.size())
            return false;
        for (size_t i = 0; i < edited.tracks.size(); ++i) {
            if (!readsBackAs(edited.tracks[i].name, probe.tracks[i].name)
                || !readsBackAs(edited.tracks[i].function, probe.tracks[i].function))
                return false;
        }
    }
    return true;
}

bool writeMetadataOrThrow(const std::string& path, const BwfMetadata& edited, bool& changedFile)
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
        return BwfMetadataWriter::findChunk(stream, id, size, pos);
    };

    // What the reader will find after the save, built up as the writes are
    // planned: bext as the reader takes it, then the iXML over it.
    BwfMetadata probe;
    probe.sampleRate = current.sampleRate;
    reader_steps::readBextChunk(stream, probe);
    std::vector<Patch> patches;
    uint32_t size = 0;
    uint32_t pos = 0;

    // The iXML also carries the start (the reader prefers it), so a new start
    // alone still updates the iXML text.
    std::string ixmlReadBack;
    if (locate("iXML", size, pos)) {
        if (changes.ixml || changes.time) {
            IxmlPlan ixml = planIxml(stream, length, pos, size, current, edited, changes.time);
            if (ixml.writable)
                patches.push_back(std::move(ixml.patch));
            ixmlReadBack = std::move(ixml.readBack);
        } else {
            const uint64_t left = length > pos ? length - pos : 0;
            ixmlReadBack = readBytes(stream, pos, static_cast<size_t>(std::min<uint64_t>(
                {uint64_t{size}, uint64_t{BwfMetadataReader::kMaxIxmlSize}, left})));
        }
    }

    if (changes.description) {
        std::string text;
        if (locate("bext", size, pos) && fieldFits(pos, size, kDescriptionWidth, length)
            && BwfMetadataWriter::rebuildDescription(current, edited, text)) {
            std::string field(kDescriptionWidth, '\0');
            field.replace(0, std::min<size_t>(text.size(), kDescriptionWidth - 1), text, 0, kDescriptionWidth - 1);
            probe.description = field.substr(0, field.find('\0'));
            patches.push_back({pos, std::move(field), readBytes(stream, pos, kDescriptionWidth)});
        }
    }

    if (changes.time && locate("bext", size, pos) && fieldFits(pos, size, kTimeReferenceEnd, length)) {
        std::string value(8, '\0');
        for (size_t i = 0; i < 8; ++i)
            value[i] = static_cast<char>((edited.timeReference >> (8 * i)) & 0xFF);
        const uint64_t at = uint64_t{pos} + kTimeReferenceOffset;
        patches.push_back({at, std::move(value), readBytes(stream, at, 8)});
        const uint64_t t = edited.timeReference;
        probe.timeReference = t >= 1 && t <= BwfMetadataReader::kMaxTimeReference ? t : 0;
    }

    // A requested value that would not read back (it did not fit, its element
    // could not be edited safely, the file has nowhere to keep it, the reader
    // would not accept it) fails the save, and nothing at all is written: the
    // file never holds two different values, and the user sees the failure.
    reader_steps::parseIxml(ixmlReadBack, probe);
    if (!everyChangeReadsBack(current, edited, changes, probe))
        return false;
    // A patch that would write the bytes already there is no change.
    std::erase_if(patches, [](const Patch& patch) { return patch.bytes == patch.original; });
    if (patches.empty())
        return true;

    size_t applied = 0;
    // Reported as saved only once the bytes are on the medium: a card pulled
    // right after "Success" must hold the edit.
    if (applyPatches(stream, patches, applied) && file.syncData()) {
        file.close();
        changedFile = true;
        return true;
    }
    restorePatches(stream, patches, applied);
    (void)file.syncData();
    file.close();
    return false;
}

} // namespace

namespace {
bool rebuildDescriptionOrThrow(const BwfMetadata& current, const BwfMetadata& edited, std::string& out);
} // namespace

bool BwfMetadataWriter::rebuildDescription(const BwfMetadata& current, const BwfMetadata& edited, std::string& out)
{
    try {
        return rebuildDescriptionOrThrow(current, edited, out);
    } catch (...) {
        return false;  // out is left as it was
    }
}

namespace {

bool rebuildDescriptionOrThrow(const BwfMetadata& current, const BwfMetadata& edited, std::string& out)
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
    // too: carry them after the rebuilt lines. A line that states an item a
    // rebuilt line states now, under another maker's letter ("sSCENE" beside
    // "aSCENE"), is dropped, so the file never holds two values for it.
    std::vector<std::string> rebuiltKeys;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        rebuiltKeys.push_back(keyStem(text.substr(at, end - at)));
        at = end + 1;
    }
    const std::string& old = current.description;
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
        const std::string stem = keyStem(trimmed);
        if (!stem.empty() && std::find(rebuiltKeys.begin(), rebuiltKeys.end(), stem) != rebuiltKeys.end())
            continue;
        text += line;
        text += '\n';
    }
    if (text.size() > kDescriptionWidth - 1)
        return false;
    out = std::move(text);
    return true;
}

} // namespace

bool BwfMetadataWriter::writeMetadata(const std::string& path, const BwfMetadata& edited, bool* changedFile)
{
    bool changed = false;
    if (changedFile)
        *changedFile = false;
    try {
        const bool ok = writeMetadataOrThrow(path, edited, changed);
        if (changedFile)
            *changedFile = changed;
        return ok;
    } catch (...) {
        // Out of memory: nothing is half written, since every write is
        // prepared before the first one.
        return false;
    }
}

bool BwfMetadataWriter::updateBextDescription(std::iostream& stream, uint32_t bextDataPos, const std::string& text)
{
    stream.clear();
    stream.seekp(bextDataPos);
    writeString(stream, text, kDescriptionWidth, bextDataPos);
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
    try {
        const bool wantStart = edited.timeReference != 0 && edited.timeReference != current.timeReference;
        const IxmlPlan plan = planIxml(stream, streamLength(stream), ixmlDataPos, ixmlSize, current, edited, wantStart);
        if (plan.refused)
            return false;
        if (!plan.changed)
            return true;
        if (!plan.writable)
            return false;
        const std::vector<Patch> patches{plan.patch};
        size_t applied = 0;
        if (applyPatches(stream, patches, applied))
            return true;
        restorePatches(stream, patches, applied);
        return false;
    } catch (...) {
        return false;
    }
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
    // The NUL fill in pieces, so no width allocates.
    static constexpr char kNuls[256] = {};
    for (size_t left = width - n; left > 0;) {
        const size_t piece = left < sizeof kNuls ? left : sizeof kNuls;
        stream.write(kNuls, static_cast<std::streamsize>(piece));
        left -= piece;
    }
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
