#include "TimecodeInput.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>

#include <algorithm>

quint64 parseTimecodeToSamples(const QString& text, quint32 sampleRate, double fps)
{
    if (!(fps > 0.0) || sampleRate == 0 || text.isEmpty())
        return 0;
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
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

    const quint64 wholeSeconds = quint64(hours) * 3600 + quint64(minutes) * 60 + quint64(seconds);
    const double samples = static_cast<double>(wholeSeconds) * sampleRate
        + static_cast<double>(frames) * (static_cast<double>(sampleRate) / fps);
    // A damaged frame rate close to 0 can push the frames past 64 bits; such a
    // start is refused rather than converted into an undefined value.
    if (!(samples < 18446744073709551616.0))
        return 0;
    return static_cast<quint64>(samples);
}

QString shapeTimecodeDigits(const QString& text)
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
            shaped.append(QLatin1Char(':'));
    }
    return shaped;
}

void autoFormatTimecodeInput(QLineEdit* edit)
{
    if (!edit)
        return;
    const QString text = edit->text();
    const QString shaped = shapeTimecodeDigits(text);
    if (shaped == text)
        return;

    // Keep the cursor beside the digit it followed: count the digits before
    // it (position less the colons before it), then find where that many
    // digits end in the shaped text.
    const qsizetype position = edit->cursorPosition();
    const qsizetype colonsBefore = text.left(position).count(QLatin1Char(':'));
    const qsizetype shapedColons = shaped.count(QLatin1Char(':'));
    const qsizetype colonsInShaped =
        shaped.left(position - colonsBefore + shapedColons).count(QLatin1Char(':'));
    const qsizetype newPosition = std::min(position - colonsBefore + colonsInShaped, shaped.size());

    const QSignalBlocker blocker{edit};
    edit->setText(shaped);
    edit->setCursorPosition(static_cast<int>(newPosition));
}
