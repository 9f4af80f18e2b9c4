#include "TimecodeInput.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>

#include <algorithm>

#include "Timecode.h"

quint64 parseTimecodeToSamples(const QString& text, quint32 sampleRate, double fps, bool dropFrame)
{
    if (!(fps > 0.0) || sampleRate == 0 || text.isEmpty())
        return 0;
    // A drop-frame label "HH:MM:SS;FF": one ";", and only before the frames.
    QString fields = text;
    const qsizetype semicolon = fields.indexOf(QLatin1Char(';'));
    if (semicolon >= 0) {
        if (fields.count(QLatin1Char(';')) != 1 || fields.indexOf(QLatin1Char(':'), semicolon) >= 0)
            return 0;
        fields[semicolon] = QLatin1Char(':');
    }
    const QStringList parts = fields.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return 0;

    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return 0;
    }
    const int hours = values[0], minutes = values[1], seconds = values[2], frames = values[3];
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || frames < 0)
        return 0;

    Timecode label;
    label.hours = hours;
    label.minutes = minutes;
    label.seconds = seconds;
    label.frames = frames;
    label.fps = Timecode::nominalFrameRate(fps);
    label.dropFrame = dropFrame;
    return Timecode::toSamples(label, sampleRate, fps);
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
    const qsizetype newPosition = std::min(position - separatorsBefore + separatorsInShaped, shaped.size());

    const QSignalBlocker blocker{edit};
    edit->setText(shaped);
    edit->setCursorPosition(static_cast<int>(newPosition));
}
