#include <QTableWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corpus.h"
#include "EditingTestSupport.h"

using editing::Peer;
using editing::selectRows;

namespace {

constexpr int kStartColumn = 7;

} // namespace

// The recorder maker's own sound report is the oracle: the START TC cell and
// the timecode button of every file it lists read what it printed.
TEST(RecorderStartTimecode, CellsAndButtonMatchTheRecorderReport)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    const std::vector<corpus::ExpectedValue> expected = corpus::expectedValues("report.start_tc");
    // A101_1 to _4, A101_1_1 and the five Metacorder files at the least.
    ASSERT_GE(expected.size(), 10u) << "EXPECTED.tsv not found or without report.start_tc rows";

    MetadataManagerWindow w;
    QList<QString> paths;
    for (const corpus::ExpectedValue& e : expected)
        paths.push_back(QString::fromStdString(corpus::file(e.file)));
    Peer::addFiles(w, paths);
    QTableWidget* table = Peer::fileTable(w);
    ASSERT_EQ(table->rowCount(), static_cast<int>(expected.size()));

    for (size_t i = 0; i < expected.size(); ++i) {
        const int row = static_cast<int>(i);
        SCOPED_TRACE(expected[i].file);
        ASSERT_EQ(table->item(row, 1)->text().toStdString(), expected[i].file);
        EXPECT_EQ(table->item(row, kStartColumn)->text().toStdString(), expected[i].value);
        selectRows(w, {row});
        EXPECT_EQ(Peer::timecodeButton(w)->text().toStdString(), expected[i].value);
    }
}
