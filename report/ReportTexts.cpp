#include "ReportTexts.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "DecimalText.h"
#include "Timecode.h"

namespace reporttext {
namespace {

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
int32_t truncateToInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Hours, minutes, seconds and the frames of the fraction of a second.
// Every report writes one per take, so plain digits, no QString::arg chain.
void appendClock(std::string& text, double t, double fps)
{
    const int32_t h = truncateToInt32(t / 3600.0);
    double r = t - 3600.0 * h;
    const int32_t m = truncateToInt32(r / 60.0);
    r -= 60.0 * m;
    const int32_t s = truncateToInt32(r);
    const int32_t f = truncateToInt32(fps * (r - s));
    bool first = true;
    for (const int32_t part : {h, m, s, f}) {
        if (!first)
            text += ':';
        first = false;
        char digits[16];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, part);
        if (ec == std::errc() && end - digits == 1)
            text += '0';
        text.append(digits, ec == std::errc() ? end : digits);
    }
}

} // namespace

// Counted as the main window counts its START TC: frames at the nominal
// rate, drop-frame labels for drop-frame files, so report and window agree.
QString timecode(uint64_t samples, uint32_t sampleRate, double fps, bool dropFrame)
{
    if (sampleRate == 0 || fps == 0.0)
        return QStringLiteral("--:--:--:--");
    return QString::fromStdString(Timecode::fromSamples(samples, sampleRate, fps, dropFrame).toString());
}

void appendDuration(std::string& out, double seconds, double fps)
{
    appendClock(out, seconds, fps > 0.0 ? fps : 30.0);
}

std::string durationUtf8(double seconds, double fps)
{
    std::string text;
    appendDuration(text, seconds, fps);
    return text;
}

QString duration(double seconds, double fps)
{
    return QString::fromStdString(durationUtf8(seconds, fps));
}

std::string frameRateUtf8(double fps)
{
    if (!(fps > 0.0))
        return {};
    // Always a "." whatever the locale the application takes from the
    // environment (a decimal comma would break the text).
    char digits[400];
    const auto [end, ec] = DecimalText::formatFixed(digits, digits + sizeof digits, fps, 2);
    std::string text(digits, ec == std::errc() ? end : digits);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    const bool dropRate = std::fabs(fps - 29.97) < 0.01 || std::fabs(fps - 59.94) < 0.01;
    return text + (dropRate ? "df-C" : "nd-C");
}

QString frameRate(double fps)
{
    return QString::fromStdString(frameRateUtf8(fps));
}

void appendCsvField(std::string& line, std::string_view field)
{
    // All four characters lie at or below ',', so most bytes fail the first
    // test; this beats find_first_of (a memchr per character) and four
    // memchr scans on the short fields of a take.
    bool needsQuotes = false;
    for (const char c : field) {
        if (static_cast<unsigned char>(c) <= ',' && (c == ',' || c == '"' || c == '\n' || c == '\r')) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes) {
        line += field;
        return;
    }
    line += '"';
    for (const char c : field) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

QString csvField(const QString& field)
{
    std::string line;
    appendCsvField(line, field.toStdString());
    return QString::fromStdString(line);
}

std::string_view shownUtf8(std::string_view bytes, std::string& scratch)
{
    bool ascii = true;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return bytes;
    // The windows' own decoding, so a report shows what they show.
    const QByteArray utf8 = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
    scratch.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    return scratch;
}

std::string_view withoutWav(std::string_view fileName)
{
    if (fileName.size() < 4)
        return fileName;
    const std::string_view tail = fileName.substr(fileName.size() - 4);
    const bool wav = tail[0] == '.' && (tail[1] | 0x20) == 'w' && (tail[2] | 0x20) == 'a' && (tail[3] | 0x20) == 'v';
    return wav ? fileName.substr(0, fileName.size() - 4) : fileName;
}

QString nameWithoutWav(const QString& fileName)
{
    if (fileName.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive))
        return fileName.left(fileName.size() - 4);
    return fileName;
}

} // namespace reporttext
