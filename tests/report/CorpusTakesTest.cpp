#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "BwfMetadataReader.h"
#include "Corpus.h"
#include "SoundReportDialog.h"
#include "ReportTexts.h"
#include "ReportWriters.h"
#include "TakeLoading.h"
#include "TempDir.h"

// The takes of the real recorder files against the sound report another
// program made of the same files (the report.* rows of EXPECTED.tsv).
namespace {

struct Row {
    std::string field;
    std::string value;
};

// file name -> its report rows; a family glob is expanded over the folder.
std::map<std::string, std::vector<Row>> reportRows()
{
    std::map<std::string, std::vector<Row>> rows;
    QFile file(QString::fromStdString(corpus::filesDir()) + QStringLiteral("/../EXPECTED.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const std::vector<std::string> names = corpus::fileNames();
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> cols = line.split('\t');
        if (cols.size() < 3 || !cols[1].startsWith("report."))
            continue;
        const QString pattern = QString::fromUtf8(cols[0]);
        const QRegularExpression glob(QRegularExpression::wildcardToRegularExpression(pattern));
        for (const std::string& name : names) {
            if (glob.match(QString::fromStdString(name)).hasMatch())
                rows[name].push_back({cols[1].toStdString(), cols[2].toStdString()});
        }
    }
    return rows;
}

std::string numbered(const std::vector<std::string>& names)
{
    std::string out;
    for (size_t i = 0; i < names.size(); ++i)
        out += (i ? "; T" : "T") + std::to_string(i + 1) + "=" + names[i];
    return out;
}

} // namespace

TEST(CorpusTakesTest, TakesAgreeWithTheRecorderReport)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    const auto rows = reportRows();
    ASSERT_FALSE(rows.empty()) << "no report rows in EXPECTED.tsv";

    int checked = 0;
    for (const auto& [name, fileRows] : rows) {
        const TakeInfo take = takeloading::takeFromFile(QFileInfo(QString::fromStdString(corpus::file(name))));
        for (const Row& row : fileRows) {
            const std::string& f = row.field;
            SCOPED_TRACE(name + " " + f + " = " + row.value);
            if (f == "report.scene") {
                EXPECT_EQ(take.scene, row.value);
            } else if (f == "report.take") {
                // The other report pads the take to two digits ("01"); this
                // one shows the take as the file states it ("1" in iXML).
                const std::string padded = take.take.size() == 1 ? "0" + take.take : take.take;
                EXPECT_EQ(padded, row.value);
            } else if (f == "report.tape") {
                EXPECT_EQ(take.soundRoll, row.value);
            } else if (f == "report.sample_rate") {
                EXPECT_EQ(std::to_string(take.sampleRate), row.value);
            } else if (f == "report.bit_depth") {
                EXPECT_EQ(std::to_string(take.bitDepth), row.value);
            } else if (f == "report.length") {
                // Whole seconds: the other report drops the frames, as the
                // PDF's Dur. column does.
                EXPECT_EQ(SoundReportDialog::formatDuration(take.duration, take.frameRate).left(8).toStdString(),
                          row.value);
            } else if (f == "report.start_tc") {
                // The report counts the time reference in the timecode rate
                // alone: a file that states none (the Metacorder family keeps
                // its time in bext only) has no timecode here, where the other
                // report falls back on the sample rate.
                if (BwfMetadataReader::readMetadata(corpus::file(name)).tcSampleRate == 0)
                    EXPECT_EQ(take.timecodeIn, "");
                else
                    EXPECT_EQ(take.timecodeIn, row.value);
            } else if (f == "report.frame_rate") {
                // Different texts for the same rate: "23.97 ND" there, the
                // report's own "23.98nd-C" here (two decimals, rounded).
                const std::map<std::string, std::string> same = {{"23.97 ND", "23.98nd-C"}, {"25 ND", "25nd-C"}};
                ASSERT_TRUE(same.count(row.value));
                EXPECT_EQ(SoundReportDialog::formatFramerate(take.frameRate).toStdString(), same.at(row.value));
            } else if (f == "report.channels") {
                EXPECT_EQ(take.isPoly, row.value.find("POLY") != std::string::npos);
            } else if (f == "report.notes") {
                EXPECT_EQ(take.notes, row.value == "(empty)" ? "" : row.value);
            } else if (f == "report.track_names") {
                EXPECT_EQ(numbered(take.trackNames), row.value);
            } else if (f == "report.track_names (family)") {
                // One file of a family of mono files holds one of the
                // family's tracks.
                ASSERT_EQ(take.trackNames.size(), 1u);
                EXPECT_NE(row.value.find("=" + take.trackNames[0]), std::string::npos);
            } else {
                continue;   // report.family: which files form a take
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
}

// A take cut to 100,000 bytes (a card pulled while copying) holds a third of
// a second: its Duration and TC Out count the frames it holds, in the take
// and in the report.
TEST(CorpusTakesTest, CutShortTakeEndsWhereItsFramesEnd)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    const std::string source = corpus::file("A101_1.WAV");
    ASSERT_FALSE(source.empty());
    TempDir dir;
    const std::string copy = dir.file("A101_1.WAV");
    std::filesystem::copy_file(source, copy);
    std::filesystem::resize_file(copy, 100'000);

    const BwfMetadata whole = BwfMetadataReader::readMetadata(source);
    ASSERT_GT(whole.duration, 3.0);
    ASSERT_NE(whole.timeReference, 0u);
    // The audio starts where the data chunk's header ends.
    QFile file(QString::fromStdString(copy));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qsizetype dataAt = file.readAll().indexOf("data") + 8;
    ASSERT_GT(dataAt, 8);
    const uint64_t frameBytes = uint64_t(whole.bitsPerSample / 8) * whole.channels;
    const uint64_t held = (100'000 - uint64_t(dataAt)) / frameBytes;

    const TakeInfo take = takeloading::takeFromFile(QFileInfo(QString::fromStdString(copy)));
    EXPECT_DOUBLE_EQ(take.duration, double(held) / whole.sampleRate);
    const uint64_t end = whole.timeReference + uint64_t(double(whole.tcSampleRate) * take.duration);
    EXPECT_EQ(take.timecodeOut,
              reporttext::timecode(end, whole.tcSampleRate, whole.frameRate, whole.dropFrame).toStdString());
    EXPECT_NE(take.timecodeOut, takeloading::takeFromFile(QFileInfo(QString::fromStdString(source))).timecodeOut);

    const QString csv = QString::fromStdString(dir.file("roll.csv"));
    ASSERT_TRUE(reportwriter::writeCsv(csv, {take}));
    QFile report(csv);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QList<QByteArray> fields = report.readAll().split('\n')[1].split(',');
    ASSERT_EQ(fields.size(), 13);
    EXPECT_EQ(fields[5].toStdString(), take.timecodeOut);
    EXPECT_EQ(fields[6], "00:00:00:07") << "15,642 frames, 0.33 s at 23.976 fps";
}
