#include "CantarMetadataParser.h"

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
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::fixed, 3);
    if (result.ec != std::errc())
        return {};
    return std::string(buffer, result.ptr);
}

} // namespace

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

bool CantarMetadataParser::parseKnownField(const std::string& line, CantarMetadata& meta)
{
    const std::string trimmed = trim(line);
    if (trimmed.empty())
        return false;
    const size_t eq = trimmed.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string key = toUpperAscii(trim(trimmed.substr(0, eq)));
    const std::string value = trim(trimmed.substr(eq + 1));

    if (key == "TS" || key == "DUBITS") {
        meta.ubits = value;
        meta.usesDPrefix = true;
        return true;
    }
    if (key == "DSCENE" || key == "ASCENE" || key == "SCENE") {
        meta.scene = value;
        if (key == "DSCENE")
            meta.usesDPrefix = true;
        return true;
    }
    if (key == "DTAKE" || key == "ATAKE" || key == "TAKE") {
        meta.take = value;
        return true;
    }
    if (key == "DTAPE" || key == "ATAPE" || key == "TAPE") {
        meta.tape = value;
        return true;
    }
    if (key == "DFRAMERATE" || key == "ASPEED" || key == "SPEED") {
        meta.frameRate = trimFrameRate(value);
        return true;
    }
    if (key == "ATAG" || key == "TAG") {
        meta.tag = value;
        return true;
    }
    if (key == "ANOTE" || key == "NOTE") {
        meta.note = value;
        return true;
    }

    size_t prefix = 0;
    if (startsWith(key, "DTRK") || startsWith(key, "ATRK"))
        prefix = 4;
    else if (startsWith(key, "TRK") && key.size() >= 4)
        prefix = 3;
    if (prefix == 0 || value.empty())
        return false;
    int64_t number = 0;
    if (!parseTrackNumber(key.substr(prefix), number))
        return false;
    if (number < 1 || number > kMaxTrackNumber)
        return false;
    const auto index = static_cast<size_t>(number);
    if (meta.trackNames.size() < index)
        meta.trackNames.resize(index);
    meta.trackNames[index - 1] = value;
    return true;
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
        bool inBreak = false;
        for (char c : value) {
            const bool lineBreak = c == '\r' || c == '\n';
            if (!lineBreak)
                out += c;
            else if (!inBreak)
                out += ' ';
            inBreak = lineBreak;
        }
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
