#pragma once

#include <QString>
#include <QtGlobal>

class QLineEdit;

// Samples since midnight for an "HH:MM:SS:FF" text, counted at sampleRate with
// frames of 1/fps seconds (real seconds, no drop-frame counting). 0 when the
// text is refused: not four ":"-separated integers, hours above 23, minutes or
// seconds above 59, negative frames, fps not above 0 or sampleRate 0. Frames
// are not compared with fps.
[[nodiscard]] quint64 parseTimecodeToSamples(const QString& text, quint32 sampleRate, double fps);

// The digits of text (at most the first 8) shaped as "HH:MM:SS:FF", a ":"
// after the second, fourth and sixth digit only when another digit follows.
[[nodiscard]] QString shapeTimecodeDigits(const QString& text);

// textChanged handler of the timecode field: rewrites its text in the shaped
// form, keeping the cursor beside the same digit, without re-entering itself.
void autoFormatTimecodeInput(QLineEdit* edit);
