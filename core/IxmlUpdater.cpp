#include "IxmlUpdater.h"

#include "CantarMetadataParser.h"
#include "EditableFields.h"
#include "ReaderSteps.h"

#include <charconv>
#include <cstdint>

namespace {

constexpr size_t npos = std::string::npos;
constexpr const char* kRootEnd = "</BWFXML>";

// Where one element stands: [elementBegin, elementEnd) is the whole element,
// [contentBegin, contentEnd) what lies between its tags.
struct Element {
    size_t elementBegin = 0;
    size_t contentBegin = 0;
    size_t contentEnd = 0;
    size_t elementEnd = 0;
};

enum class Lookup { Absent, Malformed, Found };

// The first <tag> in [from, to) with its end tag. The first end tag from
// `from` on must follow the start tag and close inside the stretch, and the
// content must hold no markup; otherwise the element is malformed and left
// alone (a write there could swallow a neighbour).
Lookup locate(const std::string& text, const std::string& tag, size_t from, size_t to, Element& out)
{
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    const size_t start = text.find(open, from);
    if (start == npos || start >= to)
        return Lookup::Absent;
    const size_t contentBegin = start + open.size();
    const size_t end = text.find(close, from);
    if (end == npos || end < contentBegin || end + close.size() > to)
        return Lookup::Malformed;
    if (text.find('<', contentBegin) < end)
        return Lookup::Malformed;
    out = {start, contentBegin, end, end + close.size()};
    return Lookup::Found;
}

void replaceContent(std::string& text, const Element& e, const std::string& value)
{
    text.replace(e.contentBegin, e.contentEnd - e.contentBegin, value);
}

bool locateSection(const std::string& text, const char* upper, const char* capital, bool needEnd, size_t& begin,
                   size_t& end);

// Where the search for `tag` begins so that it finds the element the reader
// takes: the NOTE of the take lies outside the SPEED section, which may hold
// a NOTE about the speed. When the first start tag lies inside that section,
// the search resumes at the section's end.
size_t searchStart(const std::string& text, const std::string& tag)
{
    if (tag != "NOTE")
        return 0;
    size_t begin = 0;
    size_t end = 0;
    if (!locateSection(text, "SPEED", "Speed", false, begin, end))
        return 0;
    const size_t first = text.find("<NOTE>");
    return first != npos && first >= begin && first < end ? end : 0;
}

// Whether a NOTE placed at `at` would stand inside the SPEED section, where
// the reader takes it for a note about the speed (a section without its end
// tag runs to the end of the text): inserted there, the take's note would
// never be read, and every save would insert it again.
bool insideSpeedNote(const std::string& text, const std::string& tag, size_t at)
{
    size_t begin = 0;
    size_t end = 0;
    return tag == "NOTE" && locateSection(text, "SPEED", "Speed", false, begin, end) && at >= begin && at < end;
}

// Sets the element to `value` (unescaped). An element that already reads as
// the value keeps its text; one that is absent is inserted before the root
// end tag only when `insert` is set. Returns true when the text changed.
bool setElement(std::string& text, const std::string& tag, const std::string& value, bool insert)
{
    Element e;
    switch (locate(text, tag, searchStart(text, tag), text.size(), e)) {
    case Lookup::Found:
        if (reader_steps::elementValue(std::string_view(text).substr(e.contentBegin, e.contentEnd - e.contentBegin))
            == CantarMetadataParser::trim(value))
            return false;
        replaceContent(text, e, IxmlUpdater::escape(value));
        return true;
    case Lookup::Malformed:
        return false;
    case Lookup::Absent:
        break;
    }
    const size_t root = text.find(kRootEnd);
    if (!insert || root == npos || insideSpeedNote(text, tag, root))
        return false;
    text.insert(root, "  <" + tag + ">" + IxmlUpdater::escape(value) + "</" + tag + ">\n");
    return true;
}

bool setWildTrack(std::string& text, bool wild)
{
    Element e;
    switch (locate(text, "WILD_TRACK", 0, text.size(), e)) {
    case Lookup::Found:
        if (wild)
            replaceContent(text, e, "TRUE");
        else
            text.erase(e.elementBegin, e.elementEnd - e.elementBegin);  // indentation stays
        return true;
    case Lookup::Malformed:
        return false;
    case Lookup::Absent:
        break;
    }
    if (!wild)
        return false;
    const size_t root = text.find(kRootEnd);
    if (root == npos)
        return false;
    text.insert(root, "  <WILD_TRACK>TRUE</WILD_TRACK>\n");
    return true;
}

// The TRACK that holds the first `key`: [begin, end) from its
// "<TRACK>" to its "</TRACK>". Fails when the key's TRACK has no start tag of
// its own (an earlier track's end lies in between) or no end tag.
bool locateTrack(const std::string& text, const std::string& key, size_t& begin, size_t& end)
{
    const size_t k = text.find(key);
    if (k == npos)
        return false;
    const size_t b = text.rfind("<TRACK>", k);
    if (b == npos)
        return false;
    const size_t e = text.find("</TRACK>", b);
    if (e == npos || e < k)
        return false;
    begin = b;
    end = e;
    return true;
}

bool setTrackElement(std::string& text, const std::string& key, const std::string& tag, const std::string& value)
{
    size_t begin = 0;
    size_t end = 0;
    if (!locateTrack(text, key, begin, end))
        return false;
    Element e;
    if (locate(text, tag, begin, end, e) != Lookup::Found)
        return false;
    replaceContent(text, e, value);
    return true;
}

// A section as the reader finds it: upper-case start tag, else the
// capitalised one; the end tag likewise from the start on.
bool locateSection(const std::string& text, const char* upper, const char* capital, bool needEnd, size_t& begin,
                   size_t& end)
{
    const std::string u = upper;
    const std::string c = capital;
    size_t b = text.find("<" + u + ">");
    if (b == npos)
        b = text.find("<" + c + ">");
    if (b == npos)
        return false;
    size_t e = text.find("</" + u + ">", b);
    if (e == npos)
        e = text.find("</" + c + ">", b);
    if (e == npos) {
        if (needEnd)
            return false;
        e = text.size();
    }
    begin = b;
    end = e;
    return true;
}

std::string toLowerAscii(std::string s)
{
    for (char& ch : s) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return s;
}

// Whether `content` is `value` written as a plain number, perhaps with
// leading zeros or blanks around it ("0000000000" for 0).
bool statesNumber(const std::string& content, uint64_t value)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t begin = 0;
    size_t end = content.size();
    while (begin < end && blank(content[begin]))
        ++begin;
    while (end > begin && blank(content[end - 1]))
        --end;
    if (begin < end && content[begin] == '+')
        ++begin;
    if (begin == end)
        return false;
    uint64_t number = 0;
    const auto [stop, ec] = std::from_chars(content.data() + begin, content.data() + end, number);
    return ec == std::errc() && stop == content.data() + end && number == value;
}

// Rewrites the value of an existing element inside a section, spelt as the
// reader looks for it (upper case, else lower case). Never inserts. An
// element that states the value already keeps its text as the recorder
// wrote it.
bool setSectionValue(std::string& text, const char* upper, const char* capital, bool needEnd, const std::string& tag,
                     uint64_t value)
{
    size_t begin = 0;
    size_t end = 0;
    if (!locateSection(text, upper, capital, needEnd, begin, end))
        return false;
    Element e;
    Lookup found = locate(text, tag, begin, end, e);
    if (found == Lookup::Absent)
        found = locate(text, toLowerAscii(tag), begin, end, e);
    if (found != Lookup::Found)
        return false;
    if (!statesNumber(text.substr(e.contentBegin, e.contentEnd - e.contentBegin), value))
        replaceContent(text, e, std::to_string(value));
    return true;
}

bool differs(const std::string& wanted, const std::string& present)
{
    return !wanted.empty() && wanted != present;
}

} // namespace

std::string IxmlUpdater::escape(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    return out;
}

namespace {
bool applyFieldsTo(std::string& text, const BwfMetadata& current, const BwfMetadata& edited);
bool applyStartTo(std::string& text, const BwfMetadata& current, const BwfMetadata& edited);

// Runs an update on a copy and keeps it only when it went through: out of
// memory, the text is left exactly as it was.
template <typename Fn>
bool allOrNothing(std::string& text, Fn update)
{
    try {
        std::string work = text;
        if (!update(work))
            return false;
        text.swap(work);
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

bool IxmlUpdater::apply(std::string& text, const BwfMetadata& current, const BwfMetadata& edited)
{
    return allOrNothing(text, [&](std::string& work) {
        const bool fields = applyFieldsTo(work, current, edited);
        const bool start = applyStartTo(work, current, edited);
        return fields || start;
    });
}

bool IxmlUpdater::applyFields(std::string& text, const BwfMetadata& current, const BwfMetadata& edited)
{
    return allOrNothing(text, [&](std::string& work) { return applyFieldsTo(work, current, edited); });
}

bool IxmlUpdater::applyStart(std::string& text, const BwfMetadata& current, const BwfMetadata& edited)
{
    return allOrNothing(text, [&](std::string& work) { return applyStartTo(work, current, edited); });
}

namespace {

bool applyFieldsTo(std::string& text, const BwfMetadata& current, const BwfMetadata& edited)
{
    const std::string before = text;
    bool changed = false;

    // Each element is compared with the wanted value itself, not with the
    // file's merged record, so a save repeated after one that stopped part
    // way brings every element up to date. A missing element is added only
    // for a value that differs from what the file reads as.
    for (const EditableText& field : kEditableTexts) {
        const std::string& wanted = edited.*field.record;
        if (field.ixmlTag && !wanted.empty())
            changed |= setElement(text, field.ixmlTag, wanted, differs(wanted, current.*field.record));
    }
    if (edited.circled != current.circled)
        changed |= setElement(text, "CIRCLED", edited.circled ? "TRUE" : "FALSE", true);
    if (edited.wildTrack != current.wildTrack)
        changed |= setWildTrack(text, edited.wildTrack);

    for (size_t i = 0; i < edited.tracks.size(); ++i) {
        const BwfTrackInfo& track = edited.tracks[i];
        if (i < current.tracks.size() && current.tracks[i].name == track.name
            && current.tracks[i].function == track.function)
            continue;
        const std::string key = "<CHANNEL_INDEX>" + std::to_string(track.channelIndex) + "</CHANNEL_INDEX>";
        changed |= setTrackElement(text, key, "NAME", IxmlUpdater::escape(track.name));
        changed |= setTrackElement(text, key, "FUNCTION", IxmlUpdater::escape(track.function));
    }
    // A replacement may put back the bytes that were there (a name rewritten
    // because only the function differs); only a real difference counts.
    return changed && text != before;
}

bool applyStartTo(std::string& text, const BwfMetadata& /*current*/, const BwfMetadata& edited)
{
    const std::string before = text;
    bool changed = false;
    // The reader takes the start from these elements before bext's
    // TimeReference, so a new start must land here too to be seen. Each
    // element that states another number is rewritten, also when the merged
    // start already equals the wanted one.
    if (edited.timeReference != 0) {
        const uint64_t high = edited.timeReference >> 32;
        const uint64_t low = edited.timeReference & 0xFFFFFFFFULL;
        changed |= setSectionValue(text, "SPEED", "Speed", false, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", high);
        changed |= setSectionValue(text, "SPEED", "Speed", false, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", low);
        changed |= setSectionValue(text, "BEXT", "Bext", true, "BWF_TIME_REFERENCE_HIGH", high);
        changed |= setSectionValue(text, "BEXT", "Bext", true, "BWF_TIME_REFERENCE_LOW", low);
    }
    return changed && text != before;
}

} // namespace
