/*
 * Tests the metadata window at three levels: its text formatters, called without a window; the
 * file list, where table rows, metadata records and paths are parallel sequences; and the splitter
 * sizes, which pass through the shared ConfigManager. The list tests start from five opened WAV
 * files, reach private state and slots through Peer, and finish by comparing the three sequences
 * with the original file numbers. The splitter tests depend on order: settings are stored before a
 * window is built, the window gets its extent next, and only then does the event loop run so that
 * the stored sizes take effect.
 */
#include <QItemSelectionModel>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>

#include "FilePlaybackMixerDialog.h"
#include "ConfigManager.h"
#include "MetadataManagerWindowTestPeer.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "WindowTestSupport.h"

using Peer = MetadataManagerWindowTestPeer;
using windowtest::q;

namespace {

// ---- formatters ------------------------------------------------------------

TEST(FileRowFormatters, FileSizeChoosesTheUnitBeforeRounding)
{
    // The unit follows from the raw byte count, so 1048575, one byte short of a megabyte, stays in
    // KB although its one-decimal value rounds to 1024.0. TB is the largest unit expected, so 2048
    // TB is not carried further.
    const struct {
        quint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0.0 B"},
        {512, "512.0 B"},
        {1023, "1023.0 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {3565158, "3.4 MB"},
        {1073741824ull, "1.0 GB"},
        {1099511627776ull * 3 / 2, "1.5 TB"},
        {1099511627776ull * 2048, "2048.0 TB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(MetadataManagerWindow::formatFileSize(c.bytes), QString(c.text));
    }
}

TEST(FileRowFormatters, TimecodeCountsFramesAtTheNominalRateAndWrapsHours)
{
    const double f23 = 24000.0 / 1001, f29 = 30000.0 / 1001, f59 = 60000.0 / 1001;
    // Frames are counted at the whole rate nearest to fps. At 48048 Hz and 23.976 a frame lasts
    // 48048 / 24 = 2002 samples, so sample 48047 is still in frame 23. Drop frame changes the
    // labels, not the count: at 29.97 a frame is 48048 / 30 = 1601.6 samples, so 2882880 samples
    // are 1800 frames, and because labels 00 and 01 are skipped at that minute the text ends in
    // ;02. At 59.94 four labels are skipped, hence ;04. Zero samples, a zero sample rate or an
    // unusable frame rate gives an empty text.
    const struct {
        quint64 samples;
        quint32 rate;
        double fps;
        bool dropFrame;
        const char* text;
    } cases[] = {
        {172800000, 48000, 25, false, "01:00:00:00"},
        {175752000, 48000, 25, false, "01:01:01:12"},
        {47999, 48000, 30, false, "00:00:00:29"},
        // 25 h and half a second: 15 frames of 30, the frame part at the
        // nominal rate (the real rate gave 14).
        {4320024000ull, 48000, 29.97, false, "01:00:00:15"},
        // Sound Devices 702T: 1094376 frames of 2002 samples and one more.
        {2190940753ull, 48048, f23, false, "12:39:59:00"},
        {48047, 48048, f23, false, "00:00:00:23"},
        {48047, 48048, f29, false, "00:00:00:29"},
        {48047, 48048, f59, false, "00:00:00:59"},
        {1727998272ull, 48048, f29, true, "10:00:00;00"},
        {2881279, 48048, f29, true, "00:00:59;29"},
        {2882880, 48048, f29, true, "00:01:00;02"},
        {2882880, 48048, f59, true, "00:01:00;04"},
        {4147195052ull, 48048, f59, true, "23:59:59;59"},
        {4147195853ull, 48048, f59, true, "00:00:00;00"},                                // midnight wraps
        {2880000, 48000, 25, true, "00:01:00:00"},                                     // no drop frame at 25
        {1, 48000, 25, false, "00:00:00:00"},
        {0, 48000, 25, false, ""},
        {48000, 0, 25, false, ""},
        {48000, 48000, 0, false, ""},
        {48000, 48000, -25, false, ""},
        {48000, 48000, 0.3, false, ""},   // no whole frame rate to count in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " at " << c.rate << ", " << c.fps);
        EXPECT_EQ(MetadataManagerWindow::formatTimecode(c.samples, c.rate, c.fps, c.dropFrame), QString(c.text));
    }
    // What a damaged header may claim still gives a text.
    EXPECT_FALSE(MetadataManagerWindow::formatTimecode(~0ull, 1, 25).isEmpty());
    // The sample count is the largest 64-bit value, so multiplying it by the frame rate does not
    // fit in 64 bits. Only a non-empty result is required, not a particular time.
    EXPECT_FALSE(MetadataManagerWindow::formatTimecode(~0ull, 1, f29, true).isEmpty());
    // A rate of 1e300 is finite and positive but fits no integer type, so a plain check for
    // positive rates would let it through to the conversion.
    EXPECT_FALSE(MetadataManagerWindow::formatTimecode(47999, 48000, 1e300).isEmpty());
}

TEST(FileRowFormatters, DurationTruncatesToWholeSecondsAndDoesNotWrapHours)
{
    // Fractions are cut, not rounded: 3725.2 s is 1 h, 2 min and 5 s. Hours may pass 24 and grow
    // to three digits, unlike in a timecode. Zero and negative lengths show a dash, while half a
    // second is a real length and shows 00:00:00.
    const struct {
        double seconds;
        QString text;
    } cases[] = {
        {59.9, "00:00:59"},
        {3725.2, "01:02:05"},
        {90000, "25:00:00"},
        {360000, "100:00:00"},
        {0.5, "00:00:00"},
        {0, "\u2014"},
        {-3, "\u2014"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(MetadataManagerWindow::formatDuration(c.seconds), c.text);
    }
    // A damaged header may claim any length; it still gets a text.
    EXPECT_FALSE(MetadataManagerWindow::formatDuration(1e30).isEmpty());
    // This is 2^32 seconds, one more than an unsigned 32-bit counter can hold.
    EXPECT_FALSE(MetadataManagerWindow::formatDuration(4294967296.0).isEmpty());
}

// ---- removal and clearing -------------------------------------------------

class FileRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 5; ++i) {
            const std::string path = dir.file("take" + std::to_string(i) + ".wav");
            // File i gets i + 1 channels, so the channel count alone tells which file a metadata
            // record came from. expectInStep relies on this.
            ASSERT_TRUE(WavBuilder{}.fmt(48000, 24, static_cast<uint16_t>(i + 1)).frames(10).writeTo(path));
            paths << q(path);
        }
        window.openFiles(paths);
        ASSERT_EQ(Peer::fileTable(window)->rowCount(), 5);
    }

    // Row numbers are current table positions, not the original file numbers, so they shift after
    // each removal. The Rows flag widens the single index in column 1 to its whole row.
    void selectRows(std::initializer_list<int> rows)
    {
        QTableWidget* table = Peer::fileTable(window);
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 1),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The playback window of `row`, opened as its play button opens it.
    QPointer<FilePlaybackMixerDialog> openPlayback(int row)
    {
        // The result is a QPointer, so a test can see the dialog's destruction: the pointer turns
        // null by itself when the object is deleted.
        Peer::playFile(window, row);
        return Peer::playbackOverlay(window);
    }

    // Rows, records and paths must describe the same files in the same order.
    void expectInStep(const QList<int>& originalRows)
    {
        QTableWidget* table = Peer::fileTable(window);
        // The three sizes are asserted before the loop because it indexes all three sequences. A
        // failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(table->rowCount(), originalRows.size());
        ASSERT_EQ(Peer::filePaths(window).size(), static_cast<size_t>(originalRows.size()));
        ASSERT_EQ(Peer::fileMetadata(window).size(), static_cast<size_t>(originalRows.size()));
        for (int row = 0; row < originalRows.size(); ++row) {
            // The position in originalRows is the row now, and the value is the file's number in
            // SetUp. For {0, 2}, row 1 must be take2.wav with 3 channels.
            const int original = originalRows[row];
            SCOPED_TRACE(original);
            EXPECT_EQ(Peer::filePaths(window)[static_cast<size_t>(row)], paths[original]);
            EXPECT_EQ(Peer::fileMetadata(window)[static_cast<size_t>(row)].channels, original + 1);
            EXPECT_EQ(table->item(row, 1)->text(), QStringLiteral("take%1.wav").arg(original));
        }
    }

    // Members are destroyed in reverse order, so the window goes before the directory whose files
    // it lists.
    TempDir dir;
    QList<QString> paths;
    MetadataManagerWindow window;
};

TEST_F(FileRowsTest, RemovingSeveralRowsKeepsRowsRecordsAndPathsInStep)
{
    // The rows are selected out of order on purpose: neither the selection order nor the shift of
    // later rows during removal may affect which files go.
    selectRows({3, 1, 4});
    // Set by hand so that the check after the removal shows the flag being reset rather than never
    // having been set.
    Peer::editsPending(window) = true;
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));

    expectInStep({0, 2});
    EXPECT_FALSE(Peer::editsPending(window));
    EXPECT_TRUE(Peer::soundReportButton(window)->isEnabled());

    // Later rows still line up: remove the new first row.
    selectRows({0});
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    expectInStep({2});
}

TEST_F(FileRowsTest, ARunOfSelectedRowsGoesInOneRemoval)
{
    // Removing a long list row by row ran the selection display once per row
    // over all the rows still selected.
    selectRows({0, 1, 3, 4});
    // The spies are created after selectRows, since selecting rows emits itemSelectionChanged too
    // and would add to the count.
    QSignalSpy selectionChanges(Peer::fileTable(window), &QTableWidget::itemSelectionChanged);
    QSignalSpy removals(Peer::fileTable(window)->model(), &QAbstractItemModel::rowsRemoved);
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));

    expectInStep({2});
    // Rows 0-1 and 3-4 form two adjacent runs. The model emits rowsRemoved once per removed range,
    // so two signals mean each run went in one call; row by row there would be four.
    EXPECT_EQ(removals.count(), 2);
    EXPECT_LE(selectionChanges.count(), 2);
}

TEST_F(FileRowsTest, RemovingWithNothingSelectedDoesNothing)
{
    Peer::fileTable(window)->clearSelection();
    Peer::editsPending(window) = true;
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    expectInStep({0, 1, 2, 3, 4});
    // An empty removal must not discard the pending state, which a real removal resets.
    EXPECT_TRUE(Peer::editsPending(window));
}

TEST_F(FileRowsTest, RemovingEveryRowDisablesTheSoundReport)
{
    selectRows({0, 1, 2, 3, 4});
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    expectInStep({});
    EXPECT_FALSE(Peer::soundReportButton(window)->isEnabled());
}

TEST_F(FileRowsTest, RemovalClosesThePlaybackWindowOnlyWhenItsFileGoes)
{
    QPointer<FilePlaybackMixerDialog> overlay = openPlayback(2);
    selectRows({0, 4});
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    // Row 2 held take2, which is still listed after take0 and take4 go, so the same dialog object
    // must still be the current one.
    EXPECT_EQ(Peer::playbackOverlay(window), overlay.data());

    selectRows({0, 1});   // take1 and take2 now
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    EXPECT_EQ(Peer::playbackOverlay(window), nullptr);
    // An object released through deleteLater lives until its DeferredDelete event is delivered. No
    // event loop runs here, so the events are sent explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(overlay.isNull());
    expectInStep({3});
}

TEST_F(FileRowsTest, ClearingEmptiesTheListAndAddingEnablesTheReportAgain)
{
    QPointer<FilePlaybackMixerDialog> overlay = openPlayback(1);
    Peer::editsPending(window) = true;
    Peer::clearButton(window)->click();

    expectInStep({});
    EXPECT_FALSE(Peer::editsPending(window));
    EXPECT_FALSE(Peer::soundReportButton(window)->isEnabled());
    EXPECT_EQ(Peer::playbackOverlay(window), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(overlay.isNull());

    window.openFiles({paths[4]});
    EXPECT_TRUE(Peer::soundReportButton(window)->isEnabled());
    EXPECT_EQ(Peer::fileTable(window)->rowCount(), 1);
}

TEST_F(FileRowsTest, ARemovedOrClearedPathCanBeListedAgain)
{
    selectRows({2});
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    window.openFiles({paths[2], paths[0]});   // take0 is still listed
    // The reopened take2 is appended at the end instead of returning to its old place, and take0
    // gains no second row.
    expectInStep({0, 1, 3, 4, 2});

    Peer::clearButton(window)->click();
    window.openFiles(paths);
    expectInStep({0, 1, 2, 3, 4});
}

// ---- splitter memory -----------------------------------------------------

void storeSizes(const std::string& files, const std::string& details, const std::string& general,
                const std::string& recording, const std::string& tracks)
{
    // ConfigManager is one shared instance, so these values outlast a test, and each splitter test
    // stores its own before building a window. They are strings so that a case can also store text
    // that is not a number.
    ConfigManager& config = ConfigManager::getInstance();
    config.setString("metadataManager.split.files", files);
    config.setString("metadataManager.split.details", details);
    config.setString("metadataManager.split.general", general);
    config.setString("metadataManager.split.recording", recording);
    config.setString("metadataManager.split.tracks", tracks);
}

// A window that is never shown has no layout; give each splitter the extent
// that the wanted sizes fill (plus its handles), so sizes() reads them back as
// they were set instead of squeezed into a default geometry.
void giveExtent(MetadataManagerWindow& window, int mainHeight, int detailsWidth)
{
    // The panes' splitter is as wide as the one that holds it.
    Peer::mainSplitter(window)->resize(detailsWidth + 12, mainHeight + 6);
    // Two handles lie between the three panes and one in the main splitter, hence 12 and 6 extra
    // pixels: panes of 250 + 300 + 350 need 912. The height of 400 does not affect the pane sizes,
    // which are widths.
    Peer::detailsSplitter(window)->resize(detailsWidth + 12, 400);
}

TEST(SplitterMemory, StoredSizesAreAppliedOnceTheEventLoopRunsEvenWhenNeverShown)
{
    storeSizes("211", "433", "250", "300", "350");
    MetadataManagerWindow window;
    giveExtent(window, 211 + 433, 250 + 300 + 350);
    // The sizes are not yet applied here, which leaves giveExtent time to resize the splitters
    // first. Resizing after the sizes were set would redistribute them.
    EXPECT_NE(Peer::mainSplitter(window)->sizes(), (QList<int>{211, 433}));

    QCoreApplication::processEvents();
    EXPECT_EQ(Peer::mainSplitter(window)->sizes(), (QList<int>{211, 433}));
    EXPECT_EQ(Peer::detailsSplitter(window)->sizes(), (QList<int>{250, 300, 350}));
}

TEST(SplitterMemory, EachSplitterFallsBackToItsDefaultsAsAWhole)
{
    // One bad value rejects its whole group, but not the other splitter's. With files at 0 the
    // valid 480 is dropped as well and the main sizes become 300 and 480, while the panes keep
    // 260, 280 and 300.
    const struct {
        const char* what;
        std::string files, details, general, recording, tracks;
        QList<int> main, panes;
    } cases[] = {
        {"files 0", "0", "480", "260", "280", "300", {300, 480}, {260, 280, 300}},
        {"a pane not a number", "200", "400", "100", "abc", "300", {200, 400}, {360, 360, 360}},
        {"negative", "-5", "400", "100", "200", "-1", {300, 480}, {360, 360, 360}},
        {"missing values", "", "", "", "", "", {300, 480}, {360, 360, 360}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storeSizes(c.files, c.details, c.general, c.recording, c.tracks);
        MetadataManagerWindow window;
        giveExtent(window, c.main[0] + c.main[1], c.panes[0] + c.panes[1] + c.panes[2]);
        QCoreApplication::processEvents();
        EXPECT_EQ(Peer::mainSplitter(window)->sizes(), c.main);
        EXPECT_EQ(Peer::detailsSplitter(window)->sizes(), c.panes);
        // Restoring writes nothing back.
        EXPECT_EQ(ConfigManager::getInstance().getString("metadataManager.split.files", "?"), c.files);
    }
}

TEST(SplitterMemory, MovingAHandleSavesBothSplittersToTheSettingsFile)
{
    // Replaces what earlier tests left in the shared settings, so the values read back below
    // cannot be leftovers.
    storeSizes("", "", "", "", "");
    MetadataManagerWindow window;
    window.resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();
    QSplitter* panes = Peer::detailsSplitter(window);
    panes->setSizes({200, 500, 300});

    // A drag of the first handle reports through splitterMoved.
    QSplitterHandle* handle = panes->handle(1);
    ASSERT_NE(handle, nullptr);
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(handle, start + QPoint(40, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, start + QPoint(40, 0));

    const QList<int> mainSizes = Peer::mainSplitter(window)->sizes();
    const QList<int> paneSizes = panes->sizes();
    ASSERT_EQ(paneSizes.size(), 3);
    EXPECT_NE(paneSizes[0], 200);

    ConfigManager& config = ConfigManager::getInstance();
    // Only a handle of the panes' splitter was dragged, yet the main sizes must be stored too. The
    // default of -1 cannot equal a real size, so a missing key fails the check.
    EXPECT_EQ(config.getInt("metadataManager.split.files", -1), mainSizes[0]);
    EXPECT_EQ(config.getInt("metadataManager.split.details", -1), mainSizes[1]);
    EXPECT_EQ(config.getInt("metadataManager.split.general", -1), paneSizes[0]);
    EXPECT_EQ(config.getInt("metadataManager.split.recording", -1), paneSizes[1]);
    EXPECT_EQ(config.getInt("metadataManager.split.tracks", -1), paneSizes[2]);

    std::ifstream file(config.getConfigPath());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The trailing newline makes the match cover the whole number; without it, 24 would also match
    // a stored 240.
    EXPECT_NE(text.find("metadataManager.split.general=" + std::to_string(paneSizes[0]) + "\n"), std::string::npos);

    // What was saved is what a new window shows.
    MetadataManagerWindow next;
    // The extent equals the sum of the saved sizes, so the new window can show them without
    // rescaling.
    giveExtent(next, mainSizes[0] + mainSizes[1], paneSizes[0] + paneSizes[1] + paneSizes[2]);
    QCoreApplication::processEvents();
    EXPECT_EQ(Peer::detailsSplitter(next)->sizes(), paneSizes);
}

} // namespace
