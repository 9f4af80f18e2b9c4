#include "ReportWriters.h"

#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include <functional>

#include "ReportTexts.h"

namespace reportwriter {
namespace {

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

QString joined(const std::vector<std::string>& names, const QString& separator)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names)
        list.append(text(name));
    return list.join(separator);
}

// Writes through a QSaveFile: the target is replaced only when every byte
// reached the disk, which commit() checks after the stream's flush.
bool writeText(const QString& path, const std::function<void(QTextStream&)>& body)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    out.setGenerateByteOrderMark(false);
    body(out);
    out.flush();
    if (out.status() != QTextStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

bool writeCsv(const QString& path, const std::vector<TakeInfo>& takes)
{
    return writeText(path, [&takes](QTextStream& out) {
        using reporttext::csvField;
        out << "File Number,Filename,Scene,Take,Timecode In,Timecode Out,Duration,Sample Rate,"
               "Bit Depth,Frame Rate,Track Count,Track Names,Notes\n";
        for (const TakeInfo& take : takes) {
            const QString fields[] = {
                csvField(text(take.fileId)),
                csvField(text(take.fileName)),
                csvField(text(take.scene)),
                csvField(text(take.take)),
                csvField(text(take.timecodeIn)),
                csvField(text(take.timecodeOut)),
                csvField(reporttext::duration(take.duration, take.frameRate)),
                QString::number(take.sampleRate),
                QString::number(take.bitDepth),
                csvField(reporttext::frameRate(take.frameRate)),
                QString::number(take.trackNames.size()),
                csvField(joined(take.trackNames, QStringLiteral("; "))),
                csvField(text(take.notes)),
            };
            for (size_t i = 0; i < std::size(fields); ++i) {
                if (i > 0)
                    out << ',';
                out << fields[i];
            }
            out << '\n';
        }
    });
}

bool writeAle(const QString& path, const std::vector<TakeInfo>& takes)
{
    return writeText(path, [&takes](QTextStream& out) {
        out << "Heading\n"
               "FIELD_DELIM\tTABS\n";
        if (takes.empty()) {
            out << "AUDIO_FORMAT\t48kHz 24-bit\n"
                   "FPS\t23.976\n";
        } else {
            const TakeInfo& first = takes.front();
            out << "AUDIO_FORMAT\t" << QString::number(first.sampleRate / 1000) << "kHz "
                << QString::number(first.bitDepth) << "-bit\n"
                << "FPS\t" << QString::number(first.frameRate, 'f', 3) << '\n';
        }
        out << "\n"
               "Column\n"
               "Name\tTape\tStart\tEnd\tDuration\tTracks\tScene\tTake\tSoundRoll\tNotes\tSampleRate\tBitDepth\tFrameRate\n"
               "\n"
               "Data\n";
        for (const TakeInfo& take : takes) {
            QString notes = text(take.notes);
            for (const QChar c : {QChar('\t'), QChar('\n'), QChar('\r')})
                notes.replace(c, QLatin1Char(' '));
            const QString values[] = {
                reporttext::nameWithoutWav(text(take.fileName)),
                text(take.soundRoll),
                text(take.timecodeIn),
                text(take.timecodeOut),
                reporttext::duration(take.duration, take.frameRate),
                QString::number(take.trackNames.size()),
                text(take.scene),
                text(take.take),
                text(take.soundRoll),
                notes,
                QString::number(take.sampleRate),
                QString::number(take.bitDepth),
                reporttext::frameRate(take.frameRate),
            };
            for (size_t i = 0; i < std::size(values); ++i) {
                if (i > 0)
                    out << '\t';
                out << values[i];
            }
            out << '\n';
        }
    });
}

} // namespace reportwriter
