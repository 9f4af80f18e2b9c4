// The iXML side of BwfMetadataReader. The chunk is searched as plain text:
// an element is its start tag spelled exactly "<NAME>" and its value runs to
// the next "<". There is no XML parser, no attribute handling and no nesting.
#include "BwfMetadataReader.h"
#include "CantarMetadataParser.h"
#include "DecimalText.h"
#include "ReaderSteps.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr uint64_t kMaxTimeReference = BwfMetadataReader::kMaxTimeReference;
// The high half of a start and a stamp rate are 32-bit values: a larger one
// would wrap when shifted or cut, giving a plausible but wrong number.
constexpr uint64_t kMaxHalf = 0xFFFFFFFFULL;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimBlanks(std::string_view v)
{
    while (!v.empty() && isBlank(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && isBlank(v.back()))
        v.remove_suffix(1);
    return v;
}

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The "<" of the text that may begin a tag the reader looks for, each with the
// length of what follows it up to the next ">". "<NAME>" stands at a "<"
// exactly when that length is NAME's and the bytes match, so a lookup compares
// lengths along this list instead of searching the text once per spelling and
// element. Built once per text in one forward pass, and only "<" followed by
// a name of a length the reader asks for are kept, so neither a text full of
// "<" without ">" nor one made of tiny tags costs more than a small multiple
// of its size.
struct TagMark {
    uint32_t pos;
    uint32_t nameLength;
};

// No element, section or end tag the reader looks for has a longer name.
constexpr size_t kLongestName = 64;

class TagIndex {
public:
    explicit TagIndex(std::string_view text) : text(text)
    {
        // Kept marks never overlap and each spans at least "<x>", so a third
        // of the text bounds their number, as does the number of "<".
        const size_t lessThan = static_cast<size_t>(std::count(text.begin(), text.end(), '<'));
        marks.reserve(std::min(lessThan, text.size() / 3 + 1));
        forEachMark([this](size_t at, size_t length) {
            marks.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(length)});
        });
    }

    // The first mark at or after pos.
    size_t firstMarkFrom(size_t pos) const
    {
        const auto it = std::lower_bound(marks.begin(), marks.end(), pos,
                                         [](const TagMark& m, size_t p) { return m.pos < p; });
        return static_cast<size_t>(it - marks.begin());
    }

    std::string_view text;
    std::vector<TagMark> marks;

private:
    // A "<" whose name runs into another "<" before any ">" can match no
    // name (names hold no "<"), and neither can one whose ">" is further than
    // the longest name: the scan after each "<" stops there, so every byte is
    // looked at once.
    template <typename Fn>
    void forEachMark(Fn take) const
    {
        const size_t n = text.size();
        const char* const p = text.data();
        size_t i = 0;
        while (i < n) {
            const void* lt = std::memchr(p + i, '<', n - i);
            if (!lt)
                return;
            const size_t at = static_cast<size_t>(static_cast<const char*>(lt) - p);
            const size_t limit = std::min(n, at + kLongestName + 2);
            size_t j = at + 1;
            while (j < limit && p[j] != '>' && p[j] != '<')
                ++j;
            if (j < limit && p[j] == '>') {
                if (j - at - 1 >= 1)
                    take(at, j - at - 1);
                ++j;
            }
            i = j;
        }
    }
};

// A stretch [begin, end) of the indexed text; what is searched in it must lie
// wholly inside it, as in a substring of the text.
struct Stretch {
    const TagIndex* index = nullptr;
    size_t begin = 0;
    size_t end = 0;
};

constexpr size_t kNone = std::string_view::npos;

// Does the mark, whose name has the length of `name`, hold "<", name (each
// byte mapped through caseOf), ">" inside s?
template <typename CaseFn>
bool startTagAt(const Stretch& s, const TagMark& m, std::string_view name, CaseFn caseOf)
{
    if (s.end - m.pos < name.size() + 2)
        return false;
    const std::string_view text = s.index->text;
    for (size_t i = 0; i < name.size(); ++i)
        if (text[m.pos + 1 + i] != caseOf(name[i]))
            return false;
    return true;
}

// A stretch a lookup passes over (begin == end: none).
struct Gap {
    size_t begin = 0;
    size_t end = 0;
};

// The mark of the first "<NAME>" in upper case, else in lower case, else as
// passed, leaving out those that begin inside `skip`; kNone when none. One
// pass over the marks finds all three; only marks whose name has the right
// length are compared.
size_t findStartTag(const Stretch& s, std::string_view name, Gap skip = {})
{
    const auto same = [](char c) { return c; };
    const std::vector<TagMark>& marks = s.index->marks;
    const std::string_view text = s.index->text;
    // Most marks of the right length differ in their first letter already.
    const char firstUpper = asciiUpper(name.empty() ? '\0' : name[0]);
    const char firstLower = asciiLower(firstUpper);
    const char firstExact = name.empty() ? '\0' : name[0];
    size_t lower = kNone;
    size_t exact = kNone;
    for (size_t i = s.index->firstMarkFrom(s.begin); i < marks.size() && marks[i].pos < s.end; ++i) {
        if (marks[i].nameLength != name.size() || (marks[i].pos >= skip.begin && marks[i].pos < skip.end))
            continue;
        if (!name.empty()) {
            const char first = text[marks[i].pos + 1];
            if (first != firstUpper && first != firstLower && first != firstExact)
                continue;
        }
        if (startTagAt(s, marks[i], name, asciiUpper))
            return i;
        if (lower == kNone && startTagAt(s, marks[i], name, asciiLower))
            lower = i;
        if (exact == kNone && startTagAt(s, marks[i], name, same))
            exact = i;
    }
    return lower != kNone ? lower : exact;
}

// Text position of the first "<" + name + ">" spelled exactly so inside s
// (name may begin with "/" for an end tag); kNone when there is none.
size_t findTag(const Stretch& s, std::string_view name)
{
    const auto same = [](char c) { return c; };
    const std::vector<TagMark>& marks = s.index->marks;
    const std::string_view text = s.index->text;
    for (size_t i = s.index->firstMarkFrom(s.begin); i < marks.size() && marks[i].pos < s.end; ++i) {
        if (marks[i].nameLength != name.size() || (!name.empty() && text[marks[i].pos + 1] != name[0]))
            continue;
        if (startTagAt(s, marks[i], name, same))
            return marks[i].pos;
    }
    return kNone;
}

// Replaces XML's five predefined entity references, left to right in one
// pass; any other "&" stays as written.
std::string decodeEntities(std::string_view v)
{
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'},
    };
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size();) {
        bool replaced = false;
        if (v[i] == '&') {
            for (const auto& [entity, c] : kEntities) {
                if (v.substr(i, entity.size()) == entity) {
                    out.push_back(c);
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out.push_back(v[i++]);
    }
    return out;
}

// The trimmed, entity-decoded value of the first element `tag` in the
// stretch; empty when the element is missing, empty or has no "<" after its
// value inside the stretch.
std::string extractTagValue(const Stretch& s, std::string_view tag, Gap skip = {})
{
    const size_t m = findStartTag(s, tag, skip);
    if (m == kNone)
        return {};
    const TagMark& mark = s.index->marks[m];
    // The value begins after the start tag's ">" and ends at the next "<".
    const size_t begin = size_t{mark.pos} + mark.nameLength + 2;
    const size_t next = s.index->text.find('<', begin);
    if (next == std::string_view::npos || next >= s.end || next == begin)
        return {};
    return decodeEntities(trimBlanks(s.index->text.substr(begin, next - begin)));
}

// Number conversions take the value's leading number (blanks, an optional
// sign, digits; for doubles a fraction and exponent too) and fail when there
// is none or it does not fit the type.
std::string_view skipLeadingSpace(std::string_view v)
{
    while (!v.empty() && (isBlank(v.front()) || v.front() == '\v' || v.front() == '\f'))
        v.remove_prefix(1);
    return v;
}

bool toUint64(std::string_view v, uint64_t& out)
{
    v = skipLeadingSpace(v);
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || end == v.data())
        return false;
    if (negative && value != 0)
        return false; // a negative number does not fit an unsigned type
    out = value;
    return true;
}

bool toInt32(std::string_view v, int32_t& out)
{
    v = skipLeadingSpace(v);
    if (!v.empty() && v.front() == '+') {
        v.remove_prefix(1);
        if (!v.empty() && v.front() == '-')
            return false;
    }
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || end == v.data())
        return false;
    out = value;
    return true;
}

bool toDouble(std::string_view v, double& out)
{
    v = skipLeadingSpace(v);
    std::string_view number = v;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        if (v.front() == '+')
            number.remove_prefix(1);
        v.remove_prefix(1);
    }
    // Only decimal numbers count: no "inf", "nan" or hexadecimal forms. A
    // "0x19" would read as 0 here and as 25 to a C library conversion, so it
    // is no number at all rather than a wrong one.
    const bool startsWithNumber = !v.empty()
        && (std::isdigit(static_cast<unsigned char>(v[0]))
            || (v[0] == '.' && v.size() > 1 && std::isdigit(static_cast<unsigned char>(v[1]))));
    if (!startsWithNumber)
        return false;
    if (v.size() > 1 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X'))
        return false;
    double value = 0;
    const auto [end, ec] = DecimalText::parse(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end == number.data() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// 48000 Hz counted against a 1000/1001 timecode rate runs at 48048. Sets
// `rate` only when the result fits: the top of the 32-bit range pulled up
// does not, and converting it would be undefined.
void setPulledUpRate(uint32_t sampleRate, uint32_t& rate)
{
    const double pulled = static_cast<double>(sampleRate) * 1.001 + 0.5;
    if (pulled < 4294967296.0)
        rate = static_cast<uint32_t>(pulled);
}

// A section from its first start tag (either spelling) to before its first
// end tag from there (either spelling). hasEnd tells whether one was found.
struct Section {
    Stretch stretch;
    bool found = false;
    bool hasEnd = false;
};

Section findSection(const Stretch& whole, std::string_view open1, std::string_view open2,
                    std::string_view close1, std::string_view close2)
{
    Section s;
    size_t begin = findTag(whole, open1);
    if (begin == kNone)
        begin = findTag(whole, open2);
    if (begin == kNone)
        return s;
    s.found = true;
    const Stretch rest{whole.index, begin, whole.end};
    size_t end = findTag(rest, close1);
    if (end == kNone)
        end = findTag(rest, close2);
    s.hasEnd = end != kNone;
    s.stretch = {whole.index, begin, s.hasEnd ? end : whole.end};
    return s;
}

void readSpeedSection(const Stretch& speed, BwfMetadata& r)
{
    uint64_t number = 0;
    const std::string rate = extractTagValue(speed, "TIMESTAMP_SAMPLE_RATE");
    if (!rate.empty() && toUint64(rate, number) && number != 0 && number <= kMaxHalf)
        r.tcSampleRate = static_cast<uint32_t>(number);

    const std::string hi = extractTagValue(speed, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI");
    const std::string lo = extractTagValue(speed, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO");
    uint64_t hiValue = 0;
    uint64_t loValue = 0;
    if (!hi.empty() && !lo.empty() && toUint64(hi, hiValue) && toUint64(lo, loValue) && hiValue <= kMaxHalf) {
        const uint64_t time = loValue | (hiValue << 32);
        if (time <= kMaxTimeReference)
            r.timeReference = time; // 0 included: the recorder states midnight
    }

    const std::string tcRate = extractTagValue(speed, "TIMECODE_RATE");
    if (!tcRate.empty()) {
        const size_t slash = tcRate.find('/');
        double a = 0;
        double b = 0;
        if (slash == std::string::npos) {
            if (toDouble(tcRate, a))
                r.frameRate = a;
        } else if (toDouble(std::string_view(tcRate).substr(0, slash), a)
                   && toDouble(std::string_view(tcRate).substr(slash + 1), b) && b > 0) {
            // Huge over tiny overflows to infinity, which is no frame rate.
            const double quotient = a / b;
            if (std::isfinite(quotient)) {
                r.frameRate = quotient;
                if (r.tcSampleRate == 0 && r.sampleRate != 0 && b == 1001.0)
                    setPulledUpRate(r.sampleRate, r.tcSampleRate);
            }
        }
    }

    const std::string flag = extractTagValue(speed, "TIMECODE_FLAG");
    if (!flag.empty())
        r.dropFrame = flag == "DF" || flag == "df";
}

void readBextSection(const Stretch& bext, BwfMetadata& r)
{
    const std::string date = extractTagValue(bext, "BWF_ORIGINATION_DATE");
    if (!date.empty() && r.originationDate.empty())
        r.originationDate = date;

    std::string clock = extractTagValue(bext, "BWF_ORIGINATION_TIME");
    if (!clock.empty() && r.originationTime.empty()) {
        for (char& c : clock)
            if (c == '-')
                c = ':';
        r.originationTime = clock;
    }

    const std::string low = extractTagValue(bext, "BWF_TIME_REFERENCE_LOW");
    if (low.empty())
        return;
    const std::string high = extractTagValue(bext, "BWF_TIME_REFERENCE_HIGH");
    uint64_t highValue = 0;
    uint64_t lowValue = 0;
    if (!high.empty() && (!toUint64(high, highValue) || highValue > kMaxHalf))
        return;
    if (!toUint64(low, lowValue))
        return;
    const uint64_t time = lowValue | (highValue << 32);
    if (time >= 1 && time <= kMaxTimeReference)
        r.timeReference = time;
}

bool isTrue(std::string value)
{
    for (char& c : value)
        c = asciiUpper(c);
    return value == "TRUE" || value == "1";
}

void readTrackList(const Stretch& list, BwfMetadata& r)
{
    int32_t count = 1;
    size_t from = list.begin;
    for (;;) {
        const size_t start = findTag({list.index, from, list.end}, "TRACK");
        if (start == kNone)
            return;
        const size_t close = findTag({list.index, start, list.end}, "/TRACK");
        const Stretch track{list.index, start, close == kNone ? list.end : close};

        BwfTrackInfo info;
        const std::string index = extractTagValue(track, "CHANNEL_INDEX");
        if (index.empty() || !toInt32(index, info.channelIndex))
            info.channelIndex = count;
        info.name = extractTagValue(track, "NAME");
        info.function = extractTagValue(track, "FUNCTION");
        r.tracks.push_back(std::move(info));

        if (close == kNone)
            return;
        if (count < std::numeric_limits<int32_t>::max())
            ++count;
        from = close + 8;
    }
}

bool near(double a, double b)
{
    return std::fabs(a - b) <= 0.001;
}

// Values the iXML chunk left empty come from a Cantar-style description.
void applyDescription(BwfMetadata& r)
{
    const CantarMetadata d = CantarMetadataParser::parseDescription(r.description);
    const auto fill = [](std::string& field, const std::string& value) {
        if (field.empty())
            field = value;
    };
    fill(r.scene, d.scene);
    fill(r.tape, d.tape);
    fill(r.take, d.take);
    fill(r.notes, d.note);
    fill(r.project, d.tag); // where the writer keeps a project on a file without iXML
    fill(r.ubits, d.ubits); // as written: no "$" is added here

    double rate = 0;
    if (r.frameRate == 0.0 && !d.frameRate.empty() && toDouble(d.frameRate, rate))
        r.frameRate = rate;

    if (r.tracks.empty()) {
        for (size_t i = 0; i < d.trackNames.size(); ++i)
            if (!d.trackNames[i].empty())
                r.tracks.push_back(BwfTrackInfo{static_cast<int32_t>(i + 1), d.trackNames[i], {}});
    }

    if (d.usesDPrefix && r.sampleRate != 0 && r.tcSampleRate == 0 && r.frameRate > 0) {
        const double f = r.frameRate;
        if (near(f, 23.976) || near(f, 29.97) || near(f, 59.94))
            setPulledUpRate(r.sampleRate, r.tcSampleRate);
        else
            r.tcSampleRate = r.sampleRate;
    }
}

// At 23.976, 29.97, 47.952 and 59.94 fps a time reference counted in the
// file's own sample rate runs in timecode seconds of 24, 30, 48 or 60 frames,
// each 1.001 s long: 48048 samples of a 48 kHz file (Sound Devices states
// 48000 and counts so). A stated rate other than the sample rate is the
// writer's own and stays.
void pullUpForFractionalFrameRate(BwfMetadata& r)
{
    if (r.sampleRate == 0 || (r.tcSampleRate != 0 && r.tcSampleRate != r.sampleRate))
        return;
    const double f = r.frameRate;
    if (near(f, 23.976) || near(f, 29.97) || near(f, 47.952) || near(f, 59.94))
        setPulledUpRate(r.sampleRate, r.tcSampleRate);
}

} // namespace

void BwfMetadataReader::parseIxml(const std::string& text, BwfMetadata& record)
{
    try {
        reader_steps::parseIxml(text, record);
    } catch (...) {
        // Allocation failure: keep what was read.
    }
}

std::string reader_steps::elementValue(std::string_view content)
{
    return decodeEntities(trimBlanks(content));
}

void reader_steps::parseIxml(std::string_view chunkText, BwfMetadata& record)
{
    // Real chunks hold a few kilobytes; past the bound nothing is read.
    const std::string_view text = chunkText.substr(0, BwfMetadataReader::kMaxIxmlSize);
    const TagIndex index(text);
    const Stretch whole{&index, 0, text.size()};

    const Section speed = findSection(whole, "SPEED", "Speed", "/SPEED", "/Speed");
    if (speed.found)
        readSpeedSection(speed.stretch, record);

    const std::string ubits = extractTagValue(whole, "UBITS");
    if (!ubits.empty())
        record.ubits = ubits.front() == '$' ? ubits : "$" + ubits;

    const Section bext = findSection(whole, "BEXT", "Bext", "/BEXT", "/Bext");
    if (bext.found && bext.hasEnd)
        readBextSection(bext.stretch, record);

    // The SPEED section may hold a NOTE of its own, about the speed; the
    // take's note is the one outside it.
    const Gap speedStretch = speed.found ? Gap{speed.stretch.begin, speed.stretch.end} : Gap{};
    const struct {
        const char* tag;
        std::string BwfMetadata::*field;
        Gap skip;
    } kTexts[] = {
        {"SCENE", &BwfMetadata::scene, {}}, {"PROJECT", &BwfMetadata::project, {}}, {"TAPE", &BwfMetadata::tape, {}},
        {"TAKE", &BwfMetadata::take, {}},   {"NOTE", &BwfMetadata::notes, speedStretch},
    };
    for (const auto& t : kTexts) {
        std::string value = extractTagValue(whole, t.tag, t.skip);
        if (!value.empty())
            record.*t.field = std::move(value);
    }

    const std::string circled = extractTagValue(whole, "CIRCLED");
    if (!circled.empty())
        record.circled = isTrue(circled);
    const std::string wild = extractTagValue(whole, "WILD_TRACK");
    if (!wild.empty())
        record.wildTrack = isTrue(wild);

    const Section list = findSection(whole, "TRACK_LIST", "TrackList", "/TRACK_LIST", "/TrackList");
    if (list.found && list.hasEnd)
        readTrackList(list.stretch, record);

    if (!record.description.empty())
        applyDescription(record);
    pullUpForFractionalFrameRate(record);
}
