/*
 * Writes PDF reports and reads them back with poppler's command line tools: pdftotext for the
 * words, pdfinfo for the page count and pdfimages for the logo. The tests cover the information
 * table, the values drawn from the whole roll, missing data, page breaks and logo scaling, then
 * very wide and very long input. Most text checks look for substrings in blank-squeezed text; the
 * thousand-take test compares whole lines, because there a wrapped cell must be noticed.
 */
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "ReportTestSupport.h"
#include "ReportWriters.h"
#include "TakeLoading.h"
#include "TempDir.h"
#include "WavBuilder.h"

using reporttest::take;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// pdftotext joins the words of one cell with single blanks; compare on that.
QString squeezed(const QString& text)
{
    return text.simplified();
}

// The producer stays unset, so a report made from this shows its label without a value. The
// company name is set only to prove that it is not printed.
ProductionInfo production()
{
    ProductionInfo p;
    p.productionCompany = "Hidden Pictures Ltd";
    p.projectName = "Night Train";
    p.director = "A. Varda";
    p.soundMixer = "J. Okafor";
    p.mixerPhone = "+44 20 7946 0000";
    p.mixerEmail = "mixer@example.invalid";
    return p;
}

// Width and height of every image that pdfimages lists in the file.
std::vector<std::pair<int, int>> imageSizes(const QString& pdf)
{
    // The exit code is not looked at: a failed run gives no output, hence an empty list, which the
    // size check of the caller catches.
    const reporttest::ToolResult r = reporttest::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    std::vector<std::pair<int, int>> sizes;
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'));
    // The first two lines are the column titles and a rule. After them the columns are page,
    // number, type, width and height, so the type is at index 2 and the size at 3 and 4.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList cols = lines[i].simplified().split(QLatin1Char(' '));
        // Rows of another type, such as the soft mask of a transparent picture, are not counted as
        // pictures.
        if (cols.size() > 4 && cols[2] == QStringLiteral("image"))
            sizes.emplace_back(cols[3].toInt(), cols[4].toInt());
    }
    return sizes;
}

} // namespace

TEST(PdfWriterTest, HoldsTitleProductionInformationAndEveryTake)
{
    TempDir dir;
    std::vector<TakeInfo> takes = {take("A001_T01.WAV", "12A", "3"), take("A001_T02.wav", "12B", "4")};
    takes[0].timecodeIn = "13:36:06:04";
    takes[0].notes = "opening line\nsecond line";
    // One mono and one poly take make the file type name both kinds, and a take without track
    // names is listed as MIX.
    takes[1].isPoly = false;
    takes[1].trackNames.clear();
    takes[1].timecodeIn = "13:40:00:00";
    // The first take keeps 2024-05-03 from take(), so the expected date can only come from this
    // one.
    takes[1].fileDate = QDateTime(QDate(2024, 5, 1), QTime(9, 0));
    const QString path = q(dir.file("report.pdf"));
    ASSERT_TRUE(reportwriter::writePdf(path, takes, production(), QStringLiteral("R12")));

    EXPECT_TRUE(reporttest::readAll(path).startsWith("%PDF-"));
    // Labels and values may be set apart by several blanks or line breaks; squeezing makes "Sound
    // Roll: R12" match however they are laid out.
    const QString text = squeezed(reporttest::pdfText(path));
    for (const char* expected :
         {"Sound Report", "Project: Night Train", "File Type: Mono BWF / Poly BWF", "Date: 2024-05-01",
          "Sound Mixer: J. Okafor", "Sound Roll: R12", "Frame Rate: 25nd-C", "Mixer Phone: +44 20 7946 0000",
          "Director: A. Varda", "Bit Depth: 24 bits", "Mixer Email: mixer@example.invalid", "Producer:",
          "Sample Rate: 48000 Hz", "File Name", "Start TC", "A001_T01", "Tracks: Boom, Lav", "12A", "13:36:06:04",
          "Notes: opening line", "second line", "A001_T02", "Tracks: MIX", "12B", "13:40:00:00", "00:00:10"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    }
    EXPECT_FALSE(text.contains(QStringLiteral("Hidden Pictures"))) << "the company is printed nowhere";
    // Names are printed without their .WAV ending.
    EXPECT_FALSE(text.contains(QStringLiteral("A001_T01.WAV")));
    // 10.5 s at 25 fps would read 00:00:10:12 with its frames.
    EXPECT_FALSE(text.contains(QStringLiteral("00:00:10:12"))) << "durations lose their frames";
}

TEST(PdfWriterTest, RollValuesComeFromAllTakes)
{
    // Each pair is the frame rate and the poly flag of one take. The text in "what" labels a
    // failure and also selects the extra checks at the end of the loop.
    struct Case {
        const char* what;
        std::vector<std::pair<double, bool>> rateAndPoly;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {"one mono take", {{25, false}}, {"File Type: Mono BWF", "Frame Rate: 25nd-C"}},
        {"all poly", {{25, true}, {25, true}}, {"File Type: Poly BWF"}},
        {"last positive rate wins", {{25, true}, {23.976, true}, {0, true}}, {"Frame Rate: 23.98nd-C"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::vector<TakeInfo> takes;
        for (const auto& [rate, poly] : c.rateAndPoly) {
            TakeInfo t = take("x.wav", "1", std::to_string(takes.size() + 1));
            t.frameRate = rate;
            t.isPoly = poly;
            takes.push_back(t);
        }
        const QString path = q(dir.file("roll.pdf"));
        ASSERT_TRUE(reportwriter::writePdf(path, takes, {}, {}));
        const QString text = squeezed(reporttest::pdfText(path));
        for (const char* e : c.expected)
            EXPECT_TRUE(text.contains(QString::fromUtf8(e))) << c.what << ": " << e << "\n" << text.toStdString();
        // Substring checks alone would also accept "Mono BWF / Poly BWF", so the absence of Poly
        // is checked on its own.
        if (std::string(c.what) == "one mono take") {
            EXPECT_FALSE(text.contains(QStringLiteral("Poly")));
        }
        if (std::string(c.what) == "last positive rate wins") {
            // One in the information table and one for each of the three takes: the cells show the
            // roll's rate, even for the takes with 25 and 0.
            EXPECT_EQ(text.count(QStringLiteral("23.98nd-C")), 4) << "info table and every FPS cell";
        }
    }
}

TEST(PdfWriterTest, TakesWithoutRatesOrDates)
{
    TempDir dir;
    TakeInfo t = take("a.wav", "1", "1");
    t.frameRate = 0;
    t.sampleRate = 0;
    t.bitDepth = 0;
    t.fileDate = QDateTime();
    // 3725.5 s is 1 h, 2 min and 5.5 s, printed as 01:02:05 with the half second dropped.
    t.duration = 3725.5;
    const QString path = q(dir.file("bare.pdf"));
    ASSERT_TRUE(reportwriter::writePdf(path, {t}, {}, {}));
    const QString text = squeezed(reporttest::pdfText(path));
    EXPECT_TRUE(text.contains(QStringLiteral("Sample Rate: 0 Hz")));
    EXPECT_TRUE(text.contains(QStringLiteral("Bit Depth: 0 bits")));
    // Without a valid file date the report carries the current day.
    EXPECT_TRUE(text.contains(QStringLiteral("Date: ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    // A zero rate must not be printed as a rate label anywhere.
    EXPECT_FALSE(text.contains(QStringLiteral("nd-C")));
    EXPECT_TRUE(text.contains(QStringLiteral("01:02:05")));
    EXPECT_FALSE(text.contains(QStringLiteral("01:02:05:15")));
}

TEST(PdfWriterTest, NoTakesWriteNothing)
{
    TempDir dir;
    const QString path = q(dir.file("none.pdf"));
    // Unlike the CSV and ALE writers, which leave a file with headings only, this one reports
    // failure and creates no file.
    EXPECT_FALSE(reportwriter::writePdf(path, {}, production(), {}));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(PdfWriterTest, TwoHundredTakesRunOverSeveralPagesWithOneHeaderRow)
{
    TempDir dir;
    const std::vector<TakeInfo> takes = reporttest::roll(200);
    const QString path = q(dir.file("long.pdf"));
    ASSERT_TRUE(reportwriter::writePdf(path, takes, production(), QStringLiteral("R12")));
    EXPECT_GE(reporttest::pdfPages(path), 5);
    const QString text = reporttest::pdfText(path);
    for (const TakeInfo& t : takes) {
        // Drops the four characters of ".WAV", which the report does not print.
        const QString name = QString::fromStdString(t.fileName).chopped(4);
        ASSERT_TRUE(text.contains(name)) << t.fileName;
    }
    EXPECT_EQ(text.count(QStringLiteral("Start TC")), 1) << "the header row is not repeated";
    EXPECT_EQ(text.count(QStringLiteral("Sound Report")), 1);
}

TEST(PdfWriterTest, LogoIsScaledToFitOneHundredTwentyBySixty)
{
    struct Case {
        int width, height;
        int printedWidth, printedHeight;
    };
    // The smaller of 120/width and 60/height decides: 300x100 gives min(0.4, 0.6), hence 120x40,
    // and 100x100 gives 0.6, hence 60x60. A picture that already fits is never enlarged, so 40x20
    // stays.
    const Case cases[] = {{300, 100, 120, 40}, {100, 100, 60, 60}, {120, 60, 120, 60}, {40, 20, 40, 20}};
    TempDir dir;
    for (const Case& c : cases) {
        QImage image(c.width, c.height, QImage::Format_RGB32);
        image.fill(QColor(200, 30, 30));
        const QString logo = q(dir.file("logo.png"));
        ASSERT_TRUE(image.save(logo));
        ProductionInfo p = production();
        p.companyLogoPath = logo.toStdString();
        const QString path = q(dir.file("logo.pdf"));
        ASSERT_TRUE(reportwriter::writePdf(path, {take("a.wav", "1", "1")}, p, {}));
        // pdfimages lists the pixels of the embedded picture, so the logo has to be scaled before
        // it goes into the PDF, not merely drawn smaller.
        const auto sizes = imageSizes(path);
        ASSERT_EQ(sizes.size(), 1u) << c.width << "x" << c.height;
        EXPECT_EQ(sizes[0], std::make_pair(c.printedWidth, c.printedHeight)) << c.width << "x" << c.height;
        EXPECT_TRUE(reporttest::pdfText(path).contains(QStringLiteral("Sound Report")));
    }

    // A path that is no image: the title alone, no logo.
    const QString notImage = q(dir.file("logo.txt"));
    QFile f(notImage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no image");
    // The text must be on disk before the writer opens the file as a logo.
    f.close();
    ProductionInfo p = production();
    p.companyLogoPath = notImage.toStdString();
    const QString path = q(dir.file("nologo.pdf"));
    ASSERT_TRUE(reportwriter::writePdf(path, {take("a.wav", "1", "1")}, p, {}));
    EXPECT_TRUE(imageSizes(path).empty());
    EXPECT_TRUE(reporttest::pdfText(path).contains(QStringLiteral("Sound Report")));
}

// A header claiming 65,535 channels makes one take of one page, and the
// text reports keep their columns with the claimed count.
TEST(PdfWriterTest, AHeaderClaimingSixtyFiveThousandChannelsMakesOnePage)
{
    TempDir dir;
    const std::string wav = dir.file("wide.wav");
    // One sample frame of 65,535 channels at 3 bytes takes 196,605 bytes, so these 4,000 bytes do
    // not hold even one. The channel count is a mere claim.
    ASSERT_TRUE(WavBuilder{}.fmt(48000, 24, 65535).data(std::string(4000, '\0')).writeTo(wav));
    const std::vector<TakeInfo> takes = takeloading::loadTakes({QFileInfo(q(wav))});
    ASSERT_EQ(takes.size(), 1u);

    const QString pdf = q(dir.file("wide.pdf"));
    ASSERT_TRUE(reportwriter::writePdf(pdf, takes, production(), {}));
    EXPECT_EQ(reporttest::pdfPages(pdf), 1);
    EXPECT_TRUE(squeezed(reporttest::pdfText(pdf)).contains(QStringLiteral("Tracks: MIX")));

    // Line `line` of a report, split at `separator`.
    const auto fieldsOf = [](const QString& path, int line, char separator) {
        const QList<QByteArray> lines = reporttest::readAll(path).split('\n');
        // A report that is too short gives an empty list, so the size check fails instead of an
        // index running past the end. The split knows nothing of quotes, which suits a row whose
        // values hold no commas.
        return lines.size() > line ? lines[line].split(separator) : QList<QByteArray>();
    };
    const QString csv = q(dir.file("wide.csv"));
    ASSERT_TRUE(reportwriter::writeCsv(csv, takes));
    const QList<QByteArray> fields = fieldsOf(csv, 1, ',');
    ASSERT_EQ(fields.size(), 13);
    EXPECT_EQ(fields[10], "65535");
    EXPECT_EQ(fields[11], "MIX");

    const QString ale = q(dir.file("wide.ale"));
    ASSERT_TRUE(reportwriter::writeAle(ale, takes));
    // The nine fixed lines of an ALE come first, so index 9 is the only take.
    const QList<QByteArray> columns = fieldsOf(ale, 9, '\t');
    ASSERT_EQ(columns.size(), 13);
    EXPECT_EQ(columns[5], "65535");
}

// A long roll keeps every cell of every take, and a notes row merged across
// the table (a long note stays on one line instead of wrapping inside the
// first column).
TEST(PdfWriterTest, ThousandTakesKeepEveryCell)
{
    TempDir dir;
    std::vector<TakeInfo> takes = reporttest::roll(1000);
    for (size_t i = 0; i < takes.size(); ++i) {
        if (i % 5 == 0)
            takes[i].notes = "long note " + std::to_string(i) + " about a plane passing far over the hills";
        if (i % 7 == 0)
            takes[i].trackNames.clear();
        // Starting at 10 keeps minutes (10 to 59) and frames (10 to 24) at two digits without
        // padding, and the frames below 25. Take 107 gets 01:17:00:12.
        takes[i].timecodeIn = "01:" + std::to_string(10 + i % 50) + ":00:" + std::to_string(10 + i % 15);
    }
    const QString path = q(dir.file("roll.pdf"));
    ASSERT_TRUE(reportwriter::writePdf(path, takes, production(), QStringLiteral("R12")));
    QHash<QString, int> lines;
    // Whole lines are the keys, so a note broken over two lines would not be found under its full
    // text.
    for (const QString& line : reporttest::pdfText(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        ++lines[line.trimmed()];   // a page starts with a form feed
    for (const TakeInfo& t : takes) {
        const QString tracks = t.trackNames.empty() ? QStringLiteral("MIX") : QStringLiteral("Boom, Lav");
        for (const QString& cell : {q(t.fileName).chopped(4), "Tracks: " + tracks, q(t.scene), q(t.take),
                                    QStringLiteral("25nd-C"), QStringLiteral("00:00:10"), q(t.timecodeIn),
                                    "Notes: " + q(t.notes)})
            ASSERT_TRUE(lines.contains(cell)) << t.fileName << ": " << cell.toStdString();
    }
    // Only lines holding the rate alone are counted; "Frame Rate: 25nd-C" would be a different
    // key.
    EXPECT_EQ(lines.value(QStringLiteral("25nd-C")), 1000) << "one FPS cell per take";
}

// Every page shows a bounded part of the takes table, so a longer roll adds
// pages of the same size: a page that also held the table's borders for every
// other page would make the file grow with the square of its pages.
TEST(PdfWriterTest, BytesPerPageDoNotGrowWithTheRoll)
{
    TempDir dir;
    // Uses EXPECT because an ASSERT cannot return from a function with a result; zero pages give
    // 0.0 instead of a division by zero.
    const auto bytesPerPage = [&dir](int takes) {
        const QString path = q(dir.file("roll" + std::to_string(takes) + ".pdf"));
        EXPECT_TRUE(reportwriter::writePdf(path, reporttest::roll(takes), production(), QStringLiteral("R12")));
        const int pages = reporttest::pdfPages(path);
        EXPECT_GT(pages, 0);
        return pages > 0 ? double(QFileInfo(path).size()) / pages : 0.0;
    };
    const double shortRoll = bytesPerPage(300);
    const double longRoll = bytesPerPage(1200);
    // Guards the division below and stops when the short report could not be measured.
    ASSERT_GT(shortRoll, 0.0);
    // The roll is four times as long, yet a page may cost at most a tenth more. Content repeated
    // for every other page would push the ratio up with the page count.
    EXPECT_LT(longRoll / shortRoll, 1.1) << shortRoll << " bytes a page for 300 takes, " << longRoll << " for 1,200";
}
