/*
 * Turns timecode text into a sample position, words the reason when an entry is turned down, and
 * shapes digits while they are typed. readLabel is the shared parser and checks no ranges:
 * parseTimecodeToSamples follows it with inRange, timecodeEntryRefusal with separate tests that
 * each have a message. Both leave the counting of frames and samples to Timecode.
 */
#include "TimecodeInput.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>

#include <algorithm>

#include "Timecode.h"

namespace {

// The four fields of "HH:MM:SS:FF" (or "HH:MM:SS;FF") as a label at the
// nominal rate of fps; false unless the text is four integers.
bool readLabel(const QString& text, double fps, bool dropFrame, Timecode& label)
{
    // A drop-frame label "HH:MM:SS;FF": one ";", and only before the frames.
    QString fields = text;
    // "01:02:03;04" becomes "01:02:03:04" for the split below, while "01:02;03:04" is refused. The
    // ";" itself does not choose drop-frame counting; dropFrame alone does.
    const qsizetype semicolon = fields.indexOf(QLatin1Char(';'));
    if (semicolon >= 0) {
        if (fields.count(QLatin1Char(';')) != 1 || fields.indexOf(QLatin1Char(':'), semicolon) >= 0)
            return false;
        fields[semicolon] = QLatin1Char(':');
    }
    // Empty parts must stay: without them "01::02:03:04" would shrink to four fields and pass.
    const QStringList parts = fields.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return false;

    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // toInt takes a sign, so "-1" gets through and the range tests need their lower bounds.
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return false;
    }
    label.hours = values[0];
    label.minutes = values[1];
    label.seconds = values[2];
    label.frames = values[3];
    label.fps = Timecode::nominalFrameRate(fps);
    label.dropFrame = dropFrame;
    return true;
}

// Frames have no upper limit here because extra ones carry: at a nominal 24, 00:00:00:30 means one
// second and 6 frames.
bool inRange(const Timecode& label)
{
    return label.hours >= 0 && label.hours <= 23 && label.minutes >= 0 && label.minutes <= 59
        && label.seconds >= 0 && label.seconds <= 59 && label.frames >= 0;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

quint64 parseTimecodeToSamples(const QString& text, quint32 sampleRate, double fps, bool dropFrame)
{
    // Written as a negation so that NaN is refused as well; fps <= 0.0 would let it pass.
    if (!(fps > 0.0) || sampleRate == 0 || text.isEmpty())
        return 0;
    Timecode label;
    if (!readLabel(text, fps, dropFrame, label) || !inRange(label))
        return 0;
    return Timecode::toSamples(label, sampleRate, fps);
}

QString timecodeEntryRefusal(const QString& text, quint32 sampleRate, double fps, bool dropFrame)
{
    Timecode label;
    if (!readLabel(text, fps, dropFrame, label))
        return QStringLiteral("Please enter a complete timecode (HH:MM:SS:FF).");
    if (label.hours < 0 || label.hours > 23)
        return QStringLiteral("Hours run from 00 to 23.");
    if (label.minutes < 0 || label.minutes > 59)
        return QStringLiteral("Minutes run from 00 to 59.");
    if (label.seconds < 0 || label.seconds > 59)
        return QStringLiteral("Seconds run from 00 to 59.");
    // Has to precede the frame test, whose message names label.fps - 1 as the highest frame, 23
    // for 23.976.
    if (!(fps > 0.0) || sampleRate == 0 || label.fps < 1)
        return QStringLiteral("This file states no rate to count timecode in.");
    if (label.frames < 0 || label.frames >= label.fps)
        return QStringLiteral("Frames run from 00 to %1 at this frame rate.").arg(twoDigits(label.fps - 1));
    if (label.hours == 0 && label.minutes == 0 && label.seconds == 0 && label.frames == 0)
        return QStringLiteral("00:00:00:00 stands for no timecode and cannot be set.");
    // Counts up to the first label that exists: at 29.97 drop-frame, 00:01:00;00 is answered with
    // 00:01:00;02.
    if (label.isSkippedByDropFrame()) {
        Timecode first = label;
        while (first.isSkippedByDropFrame())
            ++first.frames;
        return QStringLiteral("Drop-frame timecode has no %1: this minute starts at %2.")
            .arg(QString::fromStdString(label.toString()), QString::fromStdString(first.toString()));
    }
    // Whatever else the file's rates do to the label (a frame shorter than a
    // sample), the start must read back as typed.
    const quint64 samples = Timecode::toSamples(label, sampleRate, fps);
    const Timecode back = Timecode::fromSamples(samples, sampleRate, fps, dropFrame);
    // By now the label is not all zeros, so a start at sample 0 would be mistaken for no timecode.
    if (samples == 0 || back.hours != label.hours || back.minutes != label.minutes || back.seconds != label.seconds
        || back.frames != label.frames)
        return QStringLiteral("At this file's rates %1 cannot be stored; it would read back as %2.")
            .arg(QString::fromStdString(label.toString()), QString::fromStdString(back.toString()));
    return {};
}

QString shapeTimecodeDigits(const QString& text, bool dropFrame)
{
    QString digits;
    for (const QChar ch : text) {
        if (!ch.isDigit())
            continue;
        digits.append(ch);
        if (digits.size() == 8)
            break;
    }
    QString shaped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        shaped.append(digits[i]);
        // i counts digits, not characters of shaped. The separator waits for the next digit:
        // "010203" gives "01:02:03" and "0102030" gives "01:02:03:0". Added at once, it would come
        // back whenever the user erased it.
        if ((i == 1 || i == 3 || i == 5) && i + 1 < digits.size())
            shaped.append(QLatin1Char(dropFrame && i == 5 ? ';' : ':'));
    }
    return shaped;
}

void autoFormatTimecodeInput(QLineEdit* edit, bool dropFrame)
{
    if (!edit)
        return;
    const QString text = edit->text();
    const QString shaped = shapeTimecodeDigits(text, dropFrame);
    // Leaving early spares the cursor and the undo history, which setText would reset.
    if (shaped == text)
        return;

    // Keep the cursor beside the digit it followed: count the digits before
    // it (position less the separators before it), then find where that many
    // digits end in the shaped text.
    const auto separators = [dropFrame](const QString& s) {
        return s.count(QLatin1Char(':')) + (dropFrame ? s.count(QLatin1Char(';')) : 0);
    };
    const qsizetype position = edit->cursorPosition();
    const qsizetype separatorsBefore = separators(text.left(position));
    const qsizetype shapedSeparators = separators(shaped);
    const qsizetype separatorsInShaped = separators(shaped.left(position - separatorsBefore + shapedSeparators));
    // Dropped characters can leave the position past the end: "01x" with the cursor at 3 shapes to
    // "01", and the cursor goes to 2.
    const qsizetype newPosition = std::min(position - separatorsBefore + separatorsInShaped, shaped.size());

    // setText emits textChanged, which would call this handler again. Other listeners on the field
    // do not hear of the rewrite either.
    const QSignalBlocker blocker{edit};
    edit->setText(shaped);
    // Must follow setText, which moves the cursor to the end.
    edit->setCursorPosition(static_cast<int>(newPosition));
}
