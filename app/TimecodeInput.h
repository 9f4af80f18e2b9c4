#pragma once

#include <QString>
#include <QtGlobal>

class QLineEdit;

// Samples since midnight for an "HH:MM:SS:FF" text on a file whose time
// reference counts sampleRate samples a timecode second (48048 for 23.976 at
// 48 kHz): the first sample of the label's frame, frames counted at the
// nominal rate of fps (24 for 23.976), by the drop-frame rule when dropFrame
// is set at 29.97, 30, 59.94 or 60, so that formatTimecode gives the label back. ";" may
// stand before the frames. 0 when the text is refused: not four integers,
// hours above 23, minutes or seconds above 59, negative frames, a label the
// drop-frame rule skips, fps below one half or sampleRate 0. Frames are not
// compared with fps: frames past it carry into the seconds.
[[nodiscard]] quint64 parseTimecodeToSamples(const QString& text, quint32 sampleRate, double fps,
                                             bool dropFrame = false);

// Why the timecode dialog refuses text for a file of these rates, as one line
// for the user, or an empty text when it takes it: fields that are not four
// integers, hours past 23, minutes or seconds past 59, frames not below the
// nominal rate, 00:00:00:00 (no timecode), a label the drop-frame rule skips,
// rates that count no timecode, or a start that would not read back as typed.
[[nodiscard]] QString timecodeEntryRefusal(const QString& text, quint32 sampleRate, double fps, bool dropFrame);

// The digits of text (at most the first 8) shaped as "HH:MM:SS:FF", a ":"
// after the second, fourth and sixth digit only when another digit follows;
// with dropFrame the last one is ";" ("HH:MM:SS;FF").
[[nodiscard]] QString shapeTimecodeDigits(const QString& text, bool dropFrame = false);

// textChanged handler of the timecode field: rewrites its text in the shaped
// form, keeping the cursor beside the same digit, without re-entering itself.
void autoFormatTimecodeInput(QLineEdit* edit, bool dropFrame = false);
