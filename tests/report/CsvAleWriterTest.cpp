/*
 * Runs the CSV and ALE writers on takes and checks the files they leave in a temporary folder.
 * Most takes are built in memory; the last test loads them from WAV files, so that the bytes of a
 * foreign encoding pass through the loader first. Quoting and encoding are judged by Python in a
 * child process, the exact layout by the raw bytes. A CSV has one header row before the takes. An
 * ALE has nine fixed lines, so its first take is at line index 9, and both formats carry 13
 * columns.
 */
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "ReportTestSupport.h"
#include "ReportWriters.h"
#include "TakeFixtures.h"
#include "TakeLoading.h"
#include "TempDir.h"

using reporttest::take;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The records of a CSV file as Python's csv module reads them.
QList<QStringList> parsedByPython(const QString& path)
{
    // newline='' hands line breaks to the csv module untouched, which it needs to keep a break
    // inside a quoted field. json.dumps escapes everything beyond ASCII, so the answer does not
    // depend on the encoding of Python's output.
    const char* script =
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    print(json.dumps(list(csv.reader(f))))\n";
    const reporttest::ToolResult r = reporttest::run(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    QList<QStringList> rows;
    // A missing python3, a crash or a decoding error all end here with no rows, so callers must
    // assert the row count before they index.
    if (r.exitCode != 0)
        return rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(r.out).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields.append(field.toString());
        rows.append(fields);
    }
    return rows;
}

// The lines of a text file that Python decodes strictly as UTF-8; empty when
// it cannot.
QStringList strictUtf8Lines(const QString& path)
{
    // The split keeps what follows the last line break: a file ending in one yields an extra empty
    // last entry, which callers have to count.
    const char* script =
        "import json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    print(json.dumps(f.read().split('\\n')))\n";
    const reporttest::ToolResult r = reporttest::run(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    QStringList lines;
    if (r.exitCode != 0)
        return lines;
    for (const QJsonValue& line : QJsonDocument::fromJson(r.out).array())
        lines.append(line.toString());
    return lines;
}

} // namespace

TEST(CsvWriterTest, FieldsReadBackByARealCsvParser)
{
    TempDir dir;
    // The comma in the scene "12,A" forces a quoted field, and the é in the second name checks the
    // encoding.
    std::vector<TakeInfo> takes = {take("ZVT1_a.wav", "12,A", "3"), take("Café.WAV", "7", "1")};
    takes[0].fileId = "ZVT1";
    // Quotes and a line break in one note: the quotes must be doubled and the record must run over
    // two physical lines.
    takes[0].notes = "she said \"cut\"\nthen left";
    takes[1].notes = "plain";
    takes[1].trackNames = {"Mix", "Track1"};
    takes[1].frameRate = 29.97;
    takes[1].timecodeIn.clear();
    takes[1].timecodeOut.clear();
    const QString path = q(dir.file("report.csv"));
    ASSERT_TRUE(reportwriter::writeCsv(path, takes));

    const QList<QStringList> rows = parsedByPython(path);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].join(QLatin1Char(',')),
              "File Number,Filename,Scene,Take,Timecode In,Timecode Out,Duration,Sample Rate,Bit Depth,"
              "Frame Rate,Track Count,Track Names,Notes");
    // A duration has its own frame count, cut and not rounded: 10.5 s at 25 fps is 10 s and 12.5
    // frames, shown as 12. The next row has 0.5 x 29.97 = 14.985 frames, shown as 14.
    EXPECT_EQ(rows[1], (QStringList{"ZVT1", "ZVT1_a.wav", "12,A", "3", "01:00:00:00", "01:00:10:12", "00:00:10:12",
                                    "48000", "24", "25nd-C", "2", "Boom; Lav", "she said \"cut\"\nthen left"}));
    EXPECT_EQ(rows[2], (QStringList{"", QString::fromUtf8("Café.WAV"), "7", "1", "", "", "00:00:10:14", "48000", "24",
                                    "29.97df-C", "2", "Mix; Track1", "plain"}));

    // The parser hides quoting and line ends, so these rules can only be checked on the bytes.
    const QByteArray bytes = reporttest::readAll(path);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_TRUE(bytes.endsWith("plain\n"));
    EXPECT_TRUE(bytes.contains(",48000,24,25nd-C,2,")) << "numbers are never quoted";
}

TEST(CsvWriterTest, NoTakesGiveTheHeaderAlone)
{
    TempDir dir;
    const QString path = q(dir.file("empty.csv"));
    ASSERT_TRUE(reportwriter::writeCsv(path, {}));
    EXPECT_EQ(reporttest::readAll(path),
              "File Number,Filename,Scene,Take,Timecode In,Timecode Out,Duration,Sample Rate,Bit Depth,"
              "Frame Rate,Track Count,Track Names,Notes\n");
}

TEST(AleWriterTest, SectionsAndOneTabSeparatedRowPerTake)
{
    TempDir dir;
    std::vector<TakeInfo> takes = {take("Take_01.WAV", "4", "2"), take("Take_02.wave", "4", "3"),
                                   take("take_03.wav", "5", "1")};
    // The heading describes the first take alone: 44100 Hz becomes 44kHz, and its missing frame
    // rate becomes 0.000 although the other takes have 25.
    takes[0].sampleRate = 44100;
    takes[0].bitDepth = 16;
    takes[0].frameRate = 0;
    takes[0].soundRoll = "R12";
    takes[0].notes = "wind\tgust\nplane\r\noverhead";
    takes[1].trackNames.clear();
    const QString path = q(dir.file("roll.ale"));
    ASSERT_TRUE(reportwriter::writeAle(path, takes));

    const QByteArray bytes = reporttest::readAll(path);
    EXPECT_FALSE(bytes.contains('\r'));
    ASSERT_TRUE(bytes.endsWith('\n'));
    EXPECT_FALSE(bytes.endsWith("\n\n")) << "no empty line after the last take";
    // Without its final line break the text splits into exactly the nine fixed lines and one line
    // for each take.
    const QStringList lines = QString::fromUtf8(bytes).chopped(1).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 9 + 3);
    EXPECT_EQ(lines.mid(0, 9),
              (QStringList{"Heading", "FIELD_DELIM\tTABS", "AUDIO_FORMAT\t44kHz 16-bit", "FPS\t0.000", "", "Column",
                           "Name\tTape\tStart\tEnd\tDuration\tTracks\tScene\tTake\tSoundRoll\tNotes\tSampleRate\t"
                           "BitDepth\tFrameRate",
                           "", "Data"}));
    const QStringList columns = lines[6].split(QLatin1Char('\t'));
    ASSERT_EQ(columns.size(), 13);
    // A tab or line break left in a value would change the number of fields or lines.
    for (int i = 9; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].split(QLatin1Char('\t')).size(), columns.size()) << lines[i].toStdString();

    // Without a frame rate the half second counts as 15 frames, as at 30 fps, and the last column
    // stays empty. Each control character becomes one blank, so the \r\n in the notes leaves two.
    EXPECT_EQ(lines[9].split(QLatin1Char('\t')),
              (QStringList{"Take_01", "R12", "01:00:00:00", "01:00:10:12", "00:00:10:15", "2", "4", "2", "R12",
                           "wind gust plane  overhead", "44100", "16", ""}));
    // Only a .wav ending is dropped, in either case; ".wave" is part of the name.
    EXPECT_EQ(lines[10].split(QLatin1Char('\t'))[0], "Take_02.wave");
    EXPECT_EQ(lines[10].split(QLatin1Char('\t'))[5], "0");
    EXPECT_EQ(lines[11].split(QLatin1Char('\t'))[0], "take_03");
    EXPECT_EQ(lines[11].split(QLatin1Char('\t'))[12], "25nd-C");
}

TEST(AleWriterTest, TabsAndLineBreaksInAnyTextKeepTheColumns)
{
    // Scene, take and roll come from the files' iXML, which another program
    // may have written with any bytes; a file name may hold a line break.
    TempDir dir;
    // These values would split the row into extra columns or lines if written as they are. Each
    // offending character is replaced by one blank, so "R\r\n12" becomes "R  12" in both Tape and
    // SoundRoll.
    std::vector<TakeInfo> takes = {take("Take\t01.WAV", "4\tA", "2\n3")};
    takes[0].soundRoll = "R\r\n12";
    const QString path = q(dir.file("roll.ale"));
    ASSERT_TRUE(reportwriter::writeAle(path, takes));

    const QStringList lines = QString::fromUtf8(reporttest::readAll(path)).chopped(1).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 9 + 1);
    const QStringList fields = lines[9].split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 13) << lines[9].toStdString();
    EXPECT_EQ(fields[0], "Take 01");
    EXPECT_EQ(fields[1], "R  12");
    EXPECT_EQ(fields[6], "4 A");
    EXPECT_EQ(fields[7], "2 3");
    EXPECT_EQ(fields[8], "R  12");
}

TEST(AleWriterTest, NoTakesGiveTheFixedHeading)
{
    TempDir dir;
    const QString path = q(dir.file("empty.ale"));
    // With no first take to describe, the heading falls back to fixed values; writing no takes
    // still counts as success.
    ASSERT_TRUE(reportwriter::writeAle(path, {}));
    EXPECT_EQ(reporttest::readAll(path),
              "Heading\nFIELD_DELIM\tTABS\nAUDIO_FORMAT\t48kHz 24-bit\nFPS\t23.976\n\nColumn\n"
              "Name\tTape\tStart\tEnd\tDuration\tTracks\tScene\tTake\tSoundRoll\tNotes\tSampleRate\tBitDepth\tFrameRate\n"
              "\nData\n");
}

TEST(AleWriterTest, FpsHeadingHasThreeDecimals)
{
    TempDir dir;
    // The line break in each expected text pins the end of the number, so a fourth decimal would
    // not match.
    const std::pair<double, const char*> cases[] = {{25, "FPS\t25.000\n"}, {23.976, "FPS\t23.976\n"},
                                                     {29.97, "FPS\t29.970\n"}};
    for (const auto& [fps, line] : cases) {
        std::vector<TakeInfo> takes = {take("a.wav", "1", "1")};
        takes[0].frameRate = fps;
        const QString path = q(dir.file("fps.ale"));
        ASSERT_TRUE(reportwriter::writeAle(path, takes));
        EXPECT_TRUE(reporttest::readAll(path).contains(line)) << fps;
    }
}

// Texts of files that are not UTF-8 (a Latin-1 scene, stray bytes in the
// notes and a track name) are written as the windows show them: valid UTF-8,
// U+FFFD where a byte cannot be decoded.
TEST(CsvAleWriterTest, TextsThatAreNotUtf8AreWrittenAsTheWindowsShowThem)
{
    TempDir dir;
    takefixture::Take latin1;
    latin1.scene = "Sc\xe8ne";
    latin1.take = "2";
    latin1.tape = "R\xe9";
    latin1.notes = "caf\xe9, \"cr\xe8me\"";
    takefixture::Take stray;
    stray.scene = "Sc\xc3\xa8ne";   // real UTF-8 stays as it is
    // Neither byte can occur anywhere in UTF-8.
    stray.take = "\xff\xfe";
    // A lead byte with nothing after it, so the sequence is cut off by the end of the text.
    stray.notes = "cut \xc3";
    stray.channels = 2;
    stray.tracks = {{1, "Boom\x80"}, {2, "Lav"}};
    ASSERT_TRUE(takefixture::write(dir.file("ZVT1_a.wav"), latin1));
    ASSERT_TRUE(takefixture::write(dir.file("ZVT2_b.wav"), stray));
    const std::vector<TakeInfo> takes = takeloading::loadTakes(
        {QFileInfo(q(dir.file("ZVT1_a.wav"))), QFileInfo(q(dir.file("ZVT2_b.wav")))});
    ASSERT_EQ(takes.size(), 2u);
    // The row checks below rely on this order: ZVT1 first, ZVT2 second.
    ASSERT_EQ(takes[0].fileName, "ZVT1_a.wav");
    // Decodes the bytes as Qt does for display, which gives the expected text for the fields
    // below.
    const auto shown = [](const std::string& bytes) { return QString::fromUtf8(bytes); };

    const QString csv = q(dir.file("roll.csv"));
    ASSERT_TRUE(reportwriter::writeCsv(csv, takes));
    const QList<QStringList> rows = parsedByPython(csv);
    ASSERT_EQ(rows.size(), 3) << "Python reads the CSV as UTF-8";
    for (const QStringList& row : rows)
        EXPECT_EQ(row.size(), 13);
    EXPECT_EQ(rows[1][2], shown(latin1.scene));
    EXPECT_EQ(rows[1][12], shown(latin1.notes));
    // Compared with a literal, so that valid UTF-8 is seen to survive without relying on the
    // decoder used for the other values.
    EXPECT_EQ(rows[2][2], QString::fromUtf8("Sc\u00e8ne"));
    EXPECT_EQ(rows[2][3], shown(stray.take));
    EXPECT_EQ(rows[2][11], shown("Boom\x80") + "; Lav");
    EXPECT_EQ(rows[2][12], shown(stray.notes));
    // Shows that a replacement character really reached the file, and not just that both sides
    // agree.
    EXPECT_TRUE(rows[1][2].contains(QChar(0xFFFD)));

    const QString ale = q(dir.file("roll.ale"));
    ASSERT_TRUE(reportwriter::writeAle(ale, takes));
    const QStringList lines = strictUtf8Lines(ale);
    // Nine fixed lines, two takes, and the empty entry after the final line break.
    ASSERT_EQ(lines.size(), 9 + 2 + 1) << "Python reads the ALE as UTF-8";
    const QStringList first = lines[9].split(QLatin1Char('\t'));
    const QStringList second = lines[10].split(QLatin1Char('\t'));
    ASSERT_EQ(first.size(), 13);
    ASSERT_EQ(second.size(), 13);
    EXPECT_EQ(first[1], shown(latin1.tape));
    EXPECT_EQ(first[6], shown(latin1.scene));
    EXPECT_EQ(first[9], shown(latin1.notes));
    EXPECT_EQ(second[7], shown(stray.take));
    EXPECT_EQ(second[9], shown(stray.notes));
}
