#include "CantarMetadataParser.h"

#include "DecimalText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// strtol-style white space, used only in front of a track number.
bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string toUpperAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Base-10 number at the start of `text`, as strtol reads it: leading white
// space, an optional sign, digits up to the first non-digit. Fails without
// digits or outside the 32-bit signed range.
bool parseTrackNumber(const std::string& text, int64_t& out)
{
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t firstDigit = i;
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit)
            return false;
        ++i;
    }
    if (i == firstDigit)
        return false;
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return false;
    out = value;
    return true;
}

// "23.976FF" and "23.976-ND" both mean 23.976. Only an upper-case "FF" counts.
// Blanks before the suffix ("25 -ND") are no part of the rate either, as a
// value never ends in a blank: a rebuild would otherwise write the blank back.
std::string trimFrameRate(std::string value)
{
    if (value.size() >= 2 && value.compare(value.size() - 2, 2, "FF") == 0)
        value.resize(value.size() - 2);
    const size_t dash = value.find('-');
    if (dash != std::string::npos)
        value.resize(dash);
    return CantarMetadataParser::trim(value);
}

// Fixed-point, three decimals, "." whatever the process locale is.
std::string formatFrameRate(double f)
{
    char buffer[400];
    const auto result = DecimalText::formatFixed(buffer, buffer + sizeof buffer, f, 3);
    if (result.ec != std::errc())
        return {};
    return std::string(buffer, result.ptr);
}

} // namespace

std::string CantarMetadataParser::foldLineBreaks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool inBreak = false;
    for (char c : text) {
        const bool lineBreak = c == '\r' || c == '\n';
        if (!lineBreak)
            out += c;
        else if (!inBreak)
            out += ' ';
        inBreak = lineBreak;
    }
    return out;
}

std::string CantarMetadataParser::trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

void CantarMetadataParser::parseField(const std::string& line, CantarMetadata& meta)
{
    (void)parseKnownField(line, meta);
}

namespace {

// The codec's reading table, in the order keys are compared.
struct CodecKey {
    const char* key;
    std::string CantarMetadata::*field;
    bool dStyle;  // reading it sets usesDPrefix
};

constexpr CodecKey kCodecKeys[] = {
    {"TS", &CantarMetadata::ubits, true},          {"DUBITS", &CantarMetadata::ubits, true},
    {"DSCENE", &CantarMetadata::scene, true},      {"ASCENE", &CantarMetadata::scene, false},
    {"SCENE", &CantarMetadata::scene, false},      {"DTAKE", &CantarMetadata::take, false},
    {"ATAKE", &CantarMetadata::take, false},       {"TAKE", &CantarMetadata::take, false},
    {"DTAPE", &CantarMetadata::tape, false},       {"ATAPE", &CantarMetadata::tape, false},
    {"TAPE", &CantarMetadata::tape, false},        {"DFRAMERATE", &CantarMetadata::frameRate, false},
    {"ASPEED", &CantarMetadata::frameRate, false}, {"SPEED", &CantarMetadata::frameRate, false},
    {"ATAG", &CantarMetadata::tag, false},         {"TAG", &CantarMetadata::tag, false},
    {"ANOTE", &CantarMetadata::note, false},       {"NOTE", &CantarMetadata::note, false},
};

const CodecKey* codecKey(const std::string& upperKey)
{
    for (const CodecKey& k : kCodecKeys) {
        if (upperKey == k.key)
            return &k;
    }
    return nullptr;
}

// The number of a track key ("DTRK", "ATRK" or "TRK" and a number from 1 to
// the limit), else 0.
int trackKeyNumber(const std::string& upperKey)
{
    size_t prefix = 0;
    if (startsWith(upperKey, "DTRK") || startsWith(upperKey, "ATRK"))
        prefix = 4;
    else if (startsWith(upperKey, "TRK") && upperKey.size() >= 4)
        prefix = 3;
    int64_t number = 0;
    if (prefix == 0 || !parseTrackNumber(upperKey.substr(prefix), number))
        return 0;
    return number >= 1 && number <= CantarMetadataParser::kMaxTrackNumber ? static_cast<int>(number) : 0;
}

// Key (as written) and value of a "KEY=value" line, both trimmed. False
// without "=".
bool splitLine(const std::string& line, std::string& key, std::string& value)
{
    const std::string trimmed = CantarMetadataParser::trim(line);
    const size_t eq = trimmed.find('=');
    if (eq == std::string::npos)
        return false;
    key = CantarMetadataParser::trim(trimmed.substr(0, eq));
    value = CantarMetadataParser::trim(trimmed.substr(eq + 1));
    return true;
}

// Items other makers name with keys of their own, after their maker letter.
struct MakerKey {
    const char* stem;
    std::string CantarMetadata::*field;
};

constexpr MakerKey kMakerKeys[] = {
    {"SCENE", &CantarMetadata::scene}, {"TAKE", &CantarMetadata::take},      {"TAPE", &CantarMetadata::tape},
    {"NOTE", &CantarMetadata::note},   {"TAG", &CantarMetadata::tag},        {"PROJECT", &CantarMetadata::tag},
    {"UBITS", &CantarMetadata::ubits}, {"SPEED", &CantarMetadata::frameRate},
};

} // namespace

bool CantarMetadataParser::parseKnownField(const std::string& line, CantarMetadata& meta)
{
    std::string written;
    std::string value;
    if (!splitLine(line, written, value))
        return false;
    const std::string key = toUpperAscii(written);
    if (const CodecKey* k = codecKey(key)) {
        meta.*k->field = k->field == &CantarMetadata::frameRate ? trimFrameRate(value) : value;
        if (k->dStyle)
            meta.usesDPrefix = true;
        return true;
    }
    const int number = value.empty() ? 0 : trackKeyNumber(key);
    if (number == 0)
        return false;
    const auto index = static_cast<size_t>(number);
    if (meta.trackNames.size() < index)
        meta.trackNames.resize(index);
    meta.trackNames[index - 1] = value;
    return true;
}

CantarMetadataParser::LineItem CantarMetadataParser::itemOfLine(const std::string& line)
{
    LineItem item;
    std::string written;
    if (!splitLine(line, written, item.value) || written.empty())
        return item;
    const std::string key = toUpperAscii(written);
    if (const CodecKey* k = codecKey(key)) {
        item.field = k->field;
        item.codecKey = true;
        return item;
    }
    if ((item.track = trackKeyNumber(key)) != 0) {
        item.codecKey = !item.value.empty();
        return item;
    }
    // Another maker's key: its letter (lower case as written) in front, or none.
    const std::string stem = written.size() > 1 && written[0] >= 'a' && written[0] <= 'z' ? key.substr(1) : key;
    for (const MakerKey& k : kMakerKeys) {
        if (stem == k.stem) {
            item.field = k.field;
            return item;
        }
    }
    item.track = trackKeyNumber(stem);
    return item;
}

CantarMetadata CantarMetadataParser::parseDescription(const std::string& description)
{
    CantarMetadata meta;
    size_t start = 0;
    while (start <= description.size()) {
        size_t end = description.find('\n', start);
        if (end == std::string::npos)
            end = description.size();
        if (end > start)
            parseField(description.substr(start, end - start), meta);
        start = end + 1;
    }
    return meta;
}

std::string CantarMetadataParser::buildDescription(const CantarMetadata& meta, double frameRate)
{
    const bool d = meta.usesDPrefix;
    const std::string letter = d ? "d" : "a";
    std::string out;
    // A line break inside a value would end its line and start another that
    // reads as a key of its own (notes holding "TAKE=99"), so each run of CR
    // and LF becomes one space here.
    auto line = [&out](const std::string& key, const std::string& value) {
        out += key;
        out += '=';
        out += foldLineBreaks(value);
        out += '\n';
    };

    if (!meta.ubits.empty())
        line(d ? "TS" : "aUBITS", meta.ubits);
    if (!meta.scene.empty())
        line(letter + "SCENE", meta.scene);
    if (!meta.take.empty())
        line(letter + "TAKE", meta.take);
    if (!meta.tape.empty())
        line(letter + "TAPE", meta.tape);
    // An infinite rate is no usable number; the record's text stands in.
    std::string rate;
    if (std::isfinite(frameRate) && frameRate > 0.0)
        rate = formatFrameRate(frameRate);
    else
        rate = meta.frameRate;
    if (!rate.empty()) {
        if (d)
            line("dFRAMERATE", rate + "FF");
        else
            line("aSPEED", rate + "-ND");
    }
    if (!meta.tag.empty())
        line("aTAG", meta.tag);
    if (!meta.note.empty())
        line("aNOTE", meta.note);
    for (size_t i = 0; i < meta.trackNames.size(); ++i) {
        if (!meta.trackNames[i].empty())
            line(letter + "TRK" + std::to_string(i + 1), meta.trackNames[i]);
    }
    return out;
}
