#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

// The texts every view of a take and every report shares. They read no state.
namespace reporttext {

// Label of a position counted in samples since midnight at `sampleRate`
// (the file's timecode rate): frames at the nominal rate of fps, "HH:MM:SS:FF"
// (";" before the frames for drop frame), hours not wrapped at 24.
// "--:--:--:--" when the rate or fps is 0.
[[nodiscard]] QString timecode(uint64_t samples, uint32_t sampleRate, double fps, bool dropFrame);

// "HH:MM:SS:FF" of a length, frames counted at fps (30 when fps is not above
// 0). Hours are not wrapped; absurd lengths saturate.
[[nodiscard]] QString duration(double seconds, double fps);

// "23.98nd-C", "25nd-C", "29.97df-C": two decimals without trailing zeros,
// "df-C" for rates within 0.01 of 29.97 or 59.94, else "nd-C". Empty for a
// rate that is not above 0.
[[nodiscard]] QString frameRate(double fps);

// The field as it stands, or quoted with inner quotes doubled when it holds a
// comma, double quote, LF or CR.
[[nodiscard]] QString csvField(const QString& field);

// The file name without a trailing ".wav" in any letter case.
[[nodiscard]] QString nameWithoutWav(const QString& fileName);

// A file's text bytes as the windows show them (QString::fromUtf8: what is
// not UTF-8 becomes U+FFFD), in valid UTF-8. Returns bytes itself when it is
// plain ASCII, else a view of scratch, which it overwrites.
[[nodiscard]] std::string_view shownUtf8(std::string_view bytes, std::string& scratch);

// The same texts as UTF-8 bytes, for the writers, which build their lines
// from the takes' UTF-8 fields without a round trip through QString.
[[nodiscard]] std::string durationUtf8(double seconds, double fps);
void appendDuration(std::string& out, double seconds, double fps);
[[nodiscard]] std::string frameRateUtf8(double fps);
void appendCsvField(std::string& line, std::string_view field);
[[nodiscard]] std::string_view withoutWav(std::string_view fileName);

} // namespace reporttext
