#include "ReportTexts.h"

#include <cmath>
#include <limits>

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

QString twoDigits(int32_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Hours, minutes, seconds and the frames of the fraction of a second.
QString clockText(double t, double fps)
{
    const int32_t h = truncateToInt32(t / 3600.0);
    double r = t - 3600.0 * h;
    const int32_t m = truncateToInt32(r / 60.0);
    r -= 60.0 * m;
    const int32_t s = truncateToInt32(r);
    const int32_t f = truncateToInt32(fps * (r - s));
    return QStringLiteral("%1:%2:%3:%4").arg(twoDigits(h), twoDigits(m), twoDigits(s), twoDigits(f));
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

QString duration(double seconds, double fps)
{
    return clockText(seconds, fps > 0.0 ? fps : 30.0);
}

QString frameRate(double fps)
{
    if (!(fps > 0.0))
        return {};
    QString text = QString::number(fps, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    const bool dropRate = std::fabs(fps - 29.97) < 0.01 || std::fabs(fps - 59.94) < 0.01;
    return text + (dropRate ? QStringLiteral("df-C") : QStringLiteral("nd-C"));
}

QString csvField(const QString& field)
{
    const bool needsQuotes = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))
        || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
    if (!needsQuotes)
        return field;
    QString doubled = field;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString nameWithoutWav(const QString& fileName)
{
    if (fileName.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive))
        return fileName.left(fileName.size() - 4);
    return fileName;
}

} // namespace reporttext
