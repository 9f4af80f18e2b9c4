#include "ReportWriters.h"

#include <QSaveFile>

#include <charconv>
#include <functional>
#include <string>
#include <string_view>

#include "ReportTexts.h"

namespace reportwriter {
namespace {

// Lines are built from the takes' UTF-8 fields as bytes into one bounded
// buffer that goes to the file whenever it fills, without a byte-order mark
// (the file is opened unbuffered, so the bytes are copied once). The
// QSaveFile replaces the target only when every byte reached the disk: a
// failed write makes commit() fail and removes the temporary file.
class LineWriter {
public:
    explicit LineWriter(QSaveFile& file) : file(file) {}

    // Appends the separator before every field but the first of a line.
    // Texts are written as the windows show them, always valid UTF-8.
    LineWriter& field(std::string_view text, char separator)
    {
        if (!first)
            line += separator;
        first = false;
        line += reporttext::shownUtf8(text, scratch);
        return *this;
    }
    LineWriter& number(uint64_t value, char separator)
    {
        if (!first)
            line += separator;
        first = false;
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        line.append(digits, ec == std::errc() ? end : digits);
        return *this;
    }
    LineWriter& duration(const TakeInfo& take, char separator)
    {
        if (!first)
            line += separator;
        first = false;
        reporttext::appendDuration(line, take.duration, take.frameRate);
        return *this;
    }
    // The text with every TAB, LF and CR as a blank.
    LineWriter& cleaned(std::string_view text, char separator)
    {
        if (!first)
            line += separator;
        first = false;
        for (const char c : reporttext::shownUtf8(text, scratch))
            line += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
        return *this;
    }
    LineWriter& csv(std::string_view text)
    {
        if (!first)
            line += ',';
        first = false;
        reporttext::appendCsvField(line, reporttext::shownUtf8(text, scratch));
        return *this;
    }
    void end()
    {
        line += '\n';
        first = true;
        if (line.size() >= kFlushSize)
            flush();
    }
    void flush()
    {
        ok = ok && file.write(line.data(), static_cast<qint64>(line.size())) == static_cast<qint64>(line.size());
        line.clear();
    }
    void text(std::string_view whole)
    {
        field(whole, ' ');
        end();
    }
    bool ok = true;

private:
    static constexpr size_t kFlushSize = 64 * 1024;
    QSaveFile& file;
    std::string line;   // the lines not yet written, the current one last
    std::string scratch;   // a text being made valid UTF-8
    bool first = true;
};

std::string number(uint64_t value)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, ec == std::errc() ? end : digits);
}

void join(std::string& out, const std::vector<std::string>& names, std::string_view separator)
{
    out.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += separator;
        out += names[i];
    }
}

// A roll nearly always has one frame rate: its text is made once.
class FrameRateTexts {
public:
    const std::string& operator()(double fps)
    {
        if (!(fps == lastRate)) {
            lastRate = fps;
            lastText = reporttext::frameRateUtf8(fps);
        }
        return lastText;
    }

private:
    double lastRate = -1.0;
    std::string lastText = reporttext::frameRateUtf8(-1.0);
};

bool writeText(const QString& path, const std::function<void(LineWriter&)>& body)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    LineWriter out(file);
    body(out);
    out.flush();
    if (!out.ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

bool writeCsv(const QString& path, const std::vector<TakeInfo>& takes)
{
    return writeText(path, [&takes](LineWriter& out) {
        out.text("File Number,Filename,Scene,Take,Timecode In,Timecode Out,Duration,Sample Rate,"
                 "Bit Depth,Frame Rate,Track Count,Track Names,Notes");
        FrameRateTexts frameRate;
        std::string names;
        for (const TakeInfo& take : takes) {
            out.csv(take.fileId).csv(take.fileName).csv(take.scene).csv(take.take);
            out.csv(take.timecodeIn).csv(take.timecodeOut);
            out.duration(take, ',');   // digits and colons: never quoted
            // Numbers never need quotes.
            out.number(take.sampleRate, ',').number(take.bitDepth, ',');
            out.csv(frameRate(take.frameRate));
            out.number(trackCountOf(take), ',');
            join(names, take.trackNames, "; ");
            out.csv(names).csv(take.notes);
            out.end();
        }
    });
}

bool writeAle(const QString& path, const std::vector<TakeInfo>& takes)
{
    return writeText(path, [&takes](LineWriter& out) {
        out.text("Heading");
        out.text("FIELD_DELIM\tTABS");
        if (takes.empty()) {
            out.text("AUDIO_FORMAT\t48kHz 24-bit");
            out.text("FPS\t23.976");
        } else {
            const TakeInfo& first = takes.front();
            out.text("AUDIO_FORMAT\t" + number(first.sampleRate / 1000) + "kHz " + number(first.bitDepth) + "-bit");
            out.text("FPS\t" + QString::number(first.frameRate, 'f', 3).toStdString());
        }
        out.text("");
        out.text("Column");
        out.text("Name\tTape\tStart\tEnd\tDuration\tTracks\tScene\tTake\tSoundRoll\tNotes\tSampleRate\tBitDepth\tFrameRate");
        out.text("");
        out.text("Data");
        constexpr char tab = '\t';
        FrameRateTexts frameRate;
        for (const TakeInfo& take : takes) {
            // Every text from a file is cleaned: a TAB or line break in any of
            // them would end its field or its row, and shift every column after it.
            out.cleaned(reporttext::withoutWav(take.fileName), tab).cleaned(take.soundRoll, tab);
            out.field(take.timecodeIn, tab).field(take.timecodeOut, tab).duration(take, tab);
            out.number(trackCountOf(take), tab).cleaned(take.scene, tab).cleaned(take.take, tab);
            out.cleaned(take.soundRoll, tab).cleaned(take.notes, tab);
            out.number(take.sampleRate, tab).number(take.bitDepth, tab);
            out.field(frameRate(take.frameRate), tab);
            out.end();
        }
    });
}

} // namespace reportwriter
