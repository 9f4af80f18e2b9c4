#include "BwfMetadataWriter.h"

#include "BwfMetadataReader.h"
#include "CantarMetadataParser.h"
#include "EditableFields.h"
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

bool differs(const std::string& wanted, const std::string& present)
{
    return !wanted.empty() && wanted != present;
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

// One line of the file's Description: its bytes without the line feed, and
// the item it states.
struct DescriptionLine {
    std::string text;
    CantarMetadataParser::LineItem item;
};

std::vector<DescriptionLine> splitDescription(const std::string& description)
{
    std::vector<DescriptionLine> lines;
    for (size_t start = 0; start < description.size();) {
        size_t end = description.find('\n', start);
        if (end == std::string::npos)
            end = description.size();
        std::string text = description.substr(start, end - start);
        CantarMetadataParser::LineItem item = CantarMetadataParser::itemOfLine(text);
        lines.push_back({std::move(text), std::move(item)});
        start = end + 1;
    }
    return lines;
}

// The items of the Description a save rewrites, with their new values.
struct DescriptionEdit {
    std::vector<const EditableText*> texts;  // a line states another value
    std::vector<const EditableText*> added;  // no line states it, and it changes
    std::vector<std::pair<int, std::string>> tracks;  // track number, name

    bool any() const { return !texts.empty() || !added.empty() || !tracks.empty(); }
    bool covers(const CantarMetadataParser::LineItem& item) const
    {
        if (item.track != 0)
            return std::any_of(tracks.begin(), tracks.end(), [&](const auto& t) { return t.first == item.track; });
        const auto names = [&](const EditableText* t) { return t->description == item.field; };
        return item.field && (std::any_of(texts.begin(), texts.end(), names) || std::any_of(added.begin(), added.end(), names));
    }
};

// Whether a line that states `matches`'s item states another value than
// `wanted`; `stated` tells whether any line states a value for it at all.
template <typename Match>
bool staleLine(const std::vector<DescriptionLine>& lines, Match matches, const std::string& wanted, bool& stated)
{
    stated = false;
    for (const DescriptionLine& line : lines) {
        if (!matches(line.item) || line.item.value.empty())
            continue;
        stated = true;
        if (line.item.value != readBackForm(wanted))
            return true;
    }
    return false;
}

// What the Description must change, decided against the lines it holds: an
// item is rewritten when any maker's line for it states another value than
// the wanted one, so a save repeated after one that stopped part way brings
// it up to date. An item the Description does not state gets a line only
// when its value differs from what the file reads as; a track never does.
DescriptionEdit descriptionEdit(const std::vector<DescriptionLine>& lines, const BwfMetadata& current,
                                const BwfMetadata& edited)
{
    DescriptionEdit edit;
    for (const EditableText& field : kEditableTexts) {
        const std::string& wanted = edited.*field.record;
        if (wanted.empty())
            continue;
        const auto matches = [&](const CantarMetadataParser::LineItem& item) {
            return item.track == 0 && item.field == field.description;
        };
        bool stated = false;
        if (staleLine(lines, matches, wanted, stated))
            edit.texts.push_back(&field);
        else if (!stated && differs(wanted, current.*field.record))
            edit.added.push_back(&field);
    }
    for (const BwfTrackInfo& track : edited.tracks) {
        const int number = track.channelIndex;
        if (number < 1 || number > CantarMetadataParser::kMaxTrackNumber
            || std::any_of(edit.tracks.begin(), edit.tracks.end(), [&](const auto& t) { return t.first == number; }))
            continue;
        const auto matches = [&](const CantarMetadataParser::LineItem& item) { return item.track == number; };
        bool stated = false;
        if (staleLine(lines, matches, track.name, stated))
            edit.tracks.emplace_back(number, track.name);
    }
    return edit;
}

// The Description with `edit` applied: the codec's lines first, in its
// order, each rewritten item as one line in the file's style with its new
// value and every other codec line as it was; then every other line (free
// text, other makers' keys) in its order. Every line of any maker for a
// rewritten item is dropped, so the Description never holds its old value;
// lines of other items keep their bytes. False when it does not fit 255
// bytes (nothing may be cut).
bool editDescription(const std::string& description, const std::vector<DescriptionLine>& lines,
                     const DescriptionEdit& edit, const BwfMetadata& edited, std::string& out)
{
    CantarMetadata target = CantarMetadataParser::parseDescription(description);
    for (const auto* list : {&edit.texts, &edit.added}) {
        for (const EditableText* field : *list)
            target.*field->description = edited.*field->record;
    }
    for (const auto& [number, name] : edit.tracks) {
        if (target.trackNames.size() < static_cast<size_t>(number))
            target.trackNames.resize(static_cast<size_t>(number));
        target.trackNames[static_cast<size_t>(number) - 1] = name;
    }
    // No rate is passed: the codec's own rate line, if any, stays as written.
    const std::string built = CantarMetadataParser::buildDescription(target, 0.0);

    std::string text;
    std::vector<bool> placed(lines.size(), false);
    for (size_t at = 0; at < built.size();) {
        const size_t end = built.find('\n', at);
        const std::string line = built.substr(at, end - at);
        at = end + 1;
        const CantarMetadataParser::LineItem item = CantarMetadataParser::itemOfLine(line);
        if (edit.covers(item)) {
            text += line;
            text += '\n';
            continue;
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!placed[i] && lines[i].item.codecKey && lines[i].item.sameItem(item)) {
                text += lines[i].text;
                text += '\n';
                placed[i] = true;
            }
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (placed[i] || CantarMetadataParser::trim(lines[i].text).empty() || edit.covers(lines[i].item))
            continue;
        text += lines[i].text;
        text += '\n';
    }
    if (text.size() > kDescriptionWidth - 1)
        return false;
    out = std::move(text);
    return true;
}

// The Description a save writes: with every change when it fits, else with
// the stale lines mended alone (a value no line stated then lives only where
// the file keeps it otherwise, and the read-back decides). False when
// nothing changes or neither fits.
bool editedDescription(const BwfMetadata& current, const BwfMetadata& edited, std::string& out)
{
    const std::vector<DescriptionLine> lines = splitDescription(current.description);
    DescriptionEdit edit = descriptionEdit(lines, current, edited);
    if (!edit.any())
        return false;
    if (editDescription(current.description, lines, edit, edited, out))
        return true;
    edit.added.clear();
    return edit.any() && editDescription(current.description, lines, edit, edited, out);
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

// The one write that turns `original` (the file's bytes from pos on) into
// `wanted` (as long): the stretch from the first to the last byte that
// differs, the bytes between included. Empty when nothing differs.
Patch differingStretch(uint64_t pos, const std::string& original, const std::string& wanted)
{
    size_t first = 0;
    while (first < original.size() && original[first] == wanted[first])
        ++first;
    size_t last = original.size();
    while (last > first && original[last - 1] == wanted[last - 1])
        --last;
    return {pos + first, wanted.substr(first, last - first), original.substr(first, last - first)};
}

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
                  const BwfMetadata& edited)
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
    plan.changed = IxmlUpdater::apply(text.head, current, edited);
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
    plan.patch = differingStretch(pos, raw, plan.readBack);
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

// True when every original was written back.
bool restorePatches(std::iostream& stream, const std::vector<Patch>& patches, size_t applied)
{
    bool restored = true;
    while (applied > 0) {
        --applied;
        restored = writePatch(stream, patches[applied].original, patches[applied].pos) && restored;
    }
    return restored;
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

// Whether the file as planned reads back with every value the record of
// changes asks for. The probe is what the reader will find after the writes.
bool everyChangeReadsBack(const BwfMetadata& current, const BwfMetadata& edited, const BwfMetadata& probe)
{
    for (const EditableText& field : kEditableTexts) {
        if (differs(edited.*field.record, current.*field.record)
            && !readsBackAs(edited.*field.record, probe.*field.record))
            return false;
    }
    if (edited.circled != probe.circled || edited.wildTrack != probe.wildTrack)
        return false;
    if (edited.timeReference != 0 && edited.timeReference != current.timeReference
        && probe.timeReference != edited.timeReference)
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

// Whether the record of changes gives a value the Description may keep.
bool givesDescriptionItems(const BwfMetadata& edited)
{
    return !edited.tracks.empty()
        || std::any_of(std::begin(kEditableTexts), std::end(kEditableTexts),
                       [&](const EditableText& f) { return !(edited.*f.record).empty(); });
}

// The bext writes worked out: the Description and the TimeReference are
// brought to the wanted values in one write, from the first byte that
// changes to the last (the fields between rewritten with their own bytes),
// so a save stopped by force leaves the chunk wholly old or wholly new. Each
// field is compared as the file stores it, not as the reader merges it.
// Fills the probe's bext fields as the reader will see them.
void planBext(std::istream& stream, uint64_t length, uint32_t pos, uint32_t size, const BwfMetadata& current,
              const BwfMetadata& edited, BwfMetadata& probe, std::vector<Patch>& patches)
{
    const bool descriptionFits = fieldFits(pos, size, kDescriptionWidth, length);
    const bool timeFits = fieldFits(pos, size, kTimeReferenceEnd, length);
    if (!descriptionFits)
        return;
    const std::string original = readBytes(stream, pos, timeFits ? kTimeReferenceEnd : kDescriptionWidth);
    std::string wanted = original;

    if (givesDescriptionItems(edited)) {
        std::string text;
        if (editedDescription(current, edited, text)) {
            std::string field(kDescriptionWidth, '\0');
            field.replace(0, text.size(), text);
            wanted.replace(0, kDescriptionWidth, field);
            probe.description = field.substr(0, field.find('\0'));
        }
    }

    const uint64_t t = edited.timeReference;
    if (timeFits && t != 0) {
        for (size_t i = 0; i < 8; ++i)
            wanted[kTimeReferenceOffset + i] = static_cast<char>((t >> (8 * i)) & 0xFF);
        probe.timeReference = t >= 1 && t <= BwfMetadataReader::kMaxTimeReference ? t : 0;
    }
    Patch patch = differingStretch(pos, original, wanted);
    if (!patch.bytes.empty())
        patches.push_back(std::move(patch));
}

// Every write a save makes, in order: bext first, then the iXML, which the
// reader prefers, so a save stopped between them reads as before. Decided on
// the stream as it stands; nothing is written here.
struct SavePlan {
    std::vector<Patch> patches;
    bool readsBack = false;  // the file would read back with every requested value
};

SavePlan planSave(std::istream& stream, const BwfMetadata& current, const BwfMetadata& edited)
{
    SavePlan plan;
    // What the reader will find after the save, built up as the writes are
    // planned: bext as the reader takes it, then the iXML over it.
    BwfMetadata probe;
    probe.sampleRate = current.sampleRate;
    std::string ixmlReadBack;
    if (isWaveFile(stream)) {
        const uint64_t length = streamLength(stream);
        // Each search is independent of the ones before it.
        auto locate = [&](const char* id, uint32_t& size, uint32_t& pos) {
            size = 0;
            pos = 0;
            return BwfMetadataReader::findChunk(stream, id, size, pos);
        };
        reader_steps::readBextChunk(stream, probe);
        uint32_t size = 0;
        uint32_t pos = 0;
        // A save of flags alone (the common case of a roll) leaves bext be.
        const bool bextGiven = edited.timeReference != 0 || givesDescriptionItems(edited);
        if (bextGiven && locate("bext", size, pos))
            planBext(stream, length, pos, size, current, edited, probe, plan.patches);
        if (locate("iXML", size, pos)) {
            IxmlPlan ixml = planIxml(stream, length, pos, size, current, edited);
            if (ixml.writable && !ixml.patch.bytes.empty())
                plan.patches.push_back(std::move(ixml.patch));
            ixmlReadBack = std::move(ixml.readBack);
        }
    }
    // A requested value that would not read back (it did not fit, its element
    // could not be edited safely, the file has nowhere to keep it, the reader
    // would not accept it) fails the save, and nothing at all is written: the
    // file never holds two different values, and the user sees the failure.
    reader_steps::parseIxml(ixmlReadBack, probe);
    plan.readsBack = everyChangeReadsBack(current, edited, probe);
    return plan;
}

bool writeMetadataOrThrow(const std::string& path, const BwfMetadata& edited, bool& changedFile)
{
    // The present values are read and the writes planned through a read-only
    // open: a record of changes that every stored copy already holds leaves
    // the file unopened for writing (no change of its times, and a locked or
    // read-only file still gives true). Only when something differs is the
    // same file opened for writing, and the window of what was read is kept
    // for the writes.
    FileWindowBuf file;
    const bool opened = file.open(path, FileWindowBuf::Access::Read);
    std::iostream stream(&file);
    BwfMetadata current;
    if (opened)
        current = readCurrent(stream);
    SavePlan plan;
    if (opened)
        plan = planSave(stream, current, edited);
    else
        plan.readsBack = everyChangeReadsBack(current, edited, current);
    if (!plan.readsBack)
        return false;
    if (plan.patches.empty())
        return true;
    switch (file.reopenForWriting(path)) {
    case FileWindowBuf::Reopened::Failed:
        return false;
    case FileWindowBuf::Reopened::Changed:
        // Replaced or written since it was read: what to write is decided
        // again on the file as it is now.
        current = readCurrent(stream);
        plan = planSave(stream, current, edited);
        if (!plan.readsBack)
            return false;
        if (plan.patches.empty())
            return true;
        break;
    case FileWindowBuf::Reopened::SameFile:
        break;
    }

    size_t applied = 0;
    // Reported as saved only once the bytes are on the medium: a card pulled
    // right after "Success" must hold the edit.
    if (applyPatches(stream, plan.patches, applied) && file.syncData()) {
        file.close();
        changedFile = true;
        return true;
    }
    // Unless every original is known to be back in the file, some byte may
    // differ from before, and the caller must read the file again.
    bool restored = restorePatches(stream, plan.patches, applied);
    restored = file.syncData() && restored;
    restored = file.close() && restored;
    changedFile = !restored;
    return false;
}

} // namespace

bool BwfMetadataWriter::rebuildDescription(const BwfMetadata& current, const BwfMetadata& edited, std::string& out)
{
    try {
        const std::vector<DescriptionLine> lines = splitDescription(current.description);
        if (!descriptionEdit(lines, current, edited).any()) {
            out = current.description;
            return true;
        }
        return editedDescription(current, edited, out);
    } catch (...) {
        return false;  // out is left as it was
    }
}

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
        const IxmlPlan plan = planIxml(stream, streamLength(stream), ixmlDataPos, ixmlSize, current, edited);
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
    return BwfMetadataReader::findChunk(stream, id, size, pos);
}

bool BwfMetadataWriter::findChunk(std::istream& stream, const char* id, uint32_t& size, uint32_t& pos)
{
    return BwfMetadataReader::findChunk(stream, id, size, pos);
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
    return BwfMetadataReader::readUint32LE(stream);
}
