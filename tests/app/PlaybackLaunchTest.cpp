/*
 * Sends mouse events to the main window's file table to check how its play symbols look and how a
 * click on one opens, reuses, replaces and closes a playback window. The fixture lists four short
 * WAV files, so row i starts out as paths[i]. The delegate's geometry gives the points to press,
 * grabbed pixels show the look, and the test peer hands out the current playback window. Windows
 * are deleted with a delay, so liveWindows() has to run before a count or a null QPointer means
 * anything.
 */
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <set>

#include "FilePlaybackMixerDialog.h"
#include "MetadataManagerWindowTestPeer.h"
#include "PlaySymbolDelegate.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "WindowTestSupport.h"

using Peer = MetadataManagerWindowTestPeer;
using windowtest::q;

namespace {

const QColor kPlayGreen(QStringLiteral("#1a7f37"));

class PlaybackLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i) {
            const std::string path = dir.file("take" + std::to_string(i) + ".wav");
            ASSERT_TRUE(WavBuilder{}.fmt(48000, 24, 2).frames(4800).writeTo(path));
            paths << q(path);
        }
        window.openFiles(paths);
        ASSERT_EQ(Peer::fileTable(window)->rowCount(), 4);
        window.show();
        // Row rectangles and pixels are taken from the laid-out table, so the window must be on
        // screen before a test body runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget* viewport() { return Peer::fileTable(window)->viewport(); }

    PlaySymbolDelegate* delegate()
    {
        // Null when column 0 has no delegate of this class; playRect() then gives an empty
        // rectangle.
        return qobject_cast<PlaySymbolDelegate*>(Peer::fileTable(window)->itemDelegateForColumn(0));
    }

    // The play control of a row, in viewport coordinates.
    QRect playRect(int row)
    {
        PlaySymbolDelegate* d = delegate();
        return d ? d->symbolRect(Peer::fileTable(window)->model()->index(row, 0)) : QRect();
    }

    void clickPlay(int row) { QTest::mouseClick(viewport(), Qt::LeftButton, {}, playRect(row).center()); }

    QImage viewportImage() { return viewport()->grab().toImage(); }

    // Playback windows alive under the main window, after deferred deletes.
    int liveWindows()
    {
        // A deferred delete is carried out by an event loop, to which a test body does not return.
        // Sending the posted deletes here removes closed windows from the children before they are
        // counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return static_cast<int>(window.findChildren<FilePlaybackMixerDialog*>().size());
    }

    void selectRow(int row)
    {
        QTableWidget* table = Peer::fileTable(window);
        // Select adds to what is already selected, so the old selection goes first. Using the
        // model keeps mouse handling out of the setup, and Rows widens the one index to its whole
        // row.
        table->clearSelection();
        table->selectionModel()->select(table->model()->index(row, 1),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    std::set<int> selectedRows()
    {
        std::set<int> rows;
        for (const QModelIndex& index : Peer::fileTable(window)->selectionModel()->selectedRows())
            rows.insert(index.row());
        return rows;
    }

    // Members are destroyed in reverse order, so the window goes before dir and the files listed
    // from it.
    TempDir dir;
    QList<QString> paths;
    MetadataManagerWindow window;
};

TEST_F(PlaybackLaunchTest, EveryRowShowsThePlaySymbolWithoutAWidgetOfItsOwn)
{
    QTableWidget* table = Peer::fileTable(window);
    ASSERT_NE(delegate(), nullptr);
    EXPECT_TRUE(table->findChildren<QToolButton*>().isEmpty());

    const QImage image = viewportImage();
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(table->cellWidget(row, 0), nullptr);
        EXPECT_TRUE(table->item(row, 0)->text().isEmpty());
        // With no widget and no text in the cell, this role is what names the control to a screen
        // reader.
        EXPECT_EQ(table->item(row, 0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Play"));
        const QRect control = playRect(row);
        EXPECT_EQ(control.size(), QSize(28, 24));
        EXPECT_TRUE(table->visualRect(table->model()->index(row, 0)).contains(control));
        // The 18 x 18 symbol centred in the control: inside the triangle the
        // play green, at the symbol's corner the cell's own background.
        const QPoint symbol = control.topLeft() + QPoint(5, 3);
        // The offset is (28 - 18) / 2 = 5 across and (24 - 18) / 2 = 3 down, so the sample at (8,
        // 9) lies at (13, 12) of the control, near its middle.
        EXPECT_EQ(QColor(image.pixel(symbol + QPoint(8, 9))), kPlayGreen);
        EXPECT_NE(QColor(image.pixel(symbol + QPoint(2, 2))).green(), kPlayGreen.green());
    }
}

TEST_F(PlaybackLaunchTest, TheSymbolIsTintedWhileHoveredAndMoreWhilePressed)
{
    const QRect control = playRect(1);
    const QPoint corner = control.topLeft() + QPoint(3, 3);   // inside the control, outside the triangle
    const QPoint otherCorner = playRect(2).topLeft() + QPoint(3, 3);
    const QImage plainImage = viewportImage();
    const QColor plain = plainImage.pixel(corner);

    QTest::mouseMove(viewport(), control.center());
    const QImage hoveredImage = viewportImage();
    const QColor hovered = hoveredImage.pixel(corner);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, control.center());
    const QColor pressed = viewportImage().pixel(corner);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, control.center());

    // A green tint over the dark cell: greener than plain, more so pressed.
    EXPECT_GT(hovered.green() - hovered.red(), plain.green() - plain.red());
    // Green minus red measures the tint, so a cell that merely gets lighter in all channels does
    // not pass.
    EXPECT_GT(pressed.green() - pressed.red(), hovered.green() - hovered.red());
    // Another row keeps its plain look meanwhile.
    EXPECT_EQ(QColor(hoveredImage.pixel(otherCorner)), QColor(plainImage.pixel(otherCorner)));

    // Still level with row 1 but 200 pixels to the right of its control: hovering the row alone
    // must not tint the symbol.
    QTest::mouseMove(viewport(), playRect(1).bottomRight() + QPoint(200, 0));
    EXPECT_EQ(QColor(viewportImage().pixel(corner)), plain);
    EXPECT_NE(viewport()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(PlaybackLaunchTest, TheSymbolTellsWhatItDoes)
{
    // Sending the help event directly spares the wait for the tooltip delay; it carries the point
    // in viewport and in screen coordinates.
    QHelpEvent help(QEvent::ToolTip, playRect(2).center(), viewport()->mapToGlobal(playRect(2).center()));
    QApplication::sendEvent(viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Play this file with a track mixer"));
    QToolTip::hideText();
}

TEST_F(PlaybackLaunchTest, AClickOnTheSymbolPlaysAndLeavesTheSelectionAClickBesideItSelects)
{
    selectRow(3);
    clickPlay(1);
    ASSERT_NE(Peer::playbackOverlay(window), nullptr);
    EXPECT_EQ(Peer::playbackOverlay(window)->filePath, paths[1]);
    EXPECT_EQ(selectedRows(), std::set<int>{3});
    Peer::playbackOverlay(window)->close();
    ASSERT_EQ(liveWindows(), 0);

    // Beside the symbol, in the same cell, and in another cell of the row.
    QTableWidget* table = Peer::fileTable(window);
    const QRect cell = table->visualRect(table->model()->index(2, 0));
    // The first point shares the control's x but sits on the lowest pixel line of the cell; the
    // assertion in the loop makes sure the control does not reach that far.
    const QPoint besides[] = {QPoint(playRect(2).center().x(), cell.bottom()),
                              table->visualRect(table->model()->index(2, 1)).center()};
    for (const QPoint& pos : besides) {
        SCOPED_TRACE(pos.x());
        ASSERT_FALSE(playRect(2).contains(pos));
        selectRow(0);
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, pos);
        EXPECT_EQ(selectedRows(), std::set<int>{2});
        EXPECT_EQ(Peer::playbackOverlay(window), nullptr);
    }

    // Pressed on the symbol and let go beside it: no click, as with a button.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, playRect(0).center());
    QTest::mouseMove(viewport(), besides[1]);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, besides[1]);
    EXPECT_EQ(Peer::playbackOverlay(window), nullptr);
    // Row 2 is still selected from the loop; a press that selected row 0 would have replaced it.
    EXPECT_EQ(selectedRows(), std::set<int>{2});
}

TEST_F(PlaybackLaunchTest, PlayOpensRaisesAndReplacesTheOneWindow)
{
    clickPlay(1);
    QPointer<FilePlaybackMixerDialog> first = Peer::playbackOverlay(window);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->filePath, paths[1]);
    EXPECT_EQ(first->parent(), &window);
    EXPECT_TRUE(first->isVisible());

    // The same row brings the same window forward.
    clickPlay(1);
    EXPECT_EQ(Peer::playbackOverlay(window), first.data());
    EXPECT_EQ(liveWindows(), 1);

    // Another row replaces it; the old one's destruction leaves the pointer.
    clickPlay(3);
    QPointer<FilePlaybackMixerDialog> second = Peer::playbackOverlay(window);
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(second.data(), first.data());
    EXPECT_EQ(second->filePath, paths[3]);
    // This count runs the pending deletes, so the two checks after it see the state with the first
    // window destroyed.
    EXPECT_EQ(liveWindows(), 1);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(Peer::playbackOverlay(window), second.data());

    // Closed by hand: forgotten; playing it again opens exactly one.
    second->close();
    EXPECT_EQ(liveWindows(), 0);
    EXPECT_EQ(Peer::playbackOverlay(window), nullptr);
    clickPlay(3);
    EXPECT_NE(Peer::playbackOverlay(window), nullptr);
    EXPECT_EQ(liveWindows(), 1);
}

TEST_F(PlaybackLaunchTest, APlayClickFindsItsRowAfterRowsAboveGo)
{
    selectRow(0);
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    // Rows move up after each removal, so row 0 is take1 now; once it is gone, take3 sits at row 3
    // - 2 = 1.
    selectRow(0);
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    ASSERT_EQ(Peer::fileTable(window)->rowCount(), 2);

    clickPlay(1);   // the row of take3 now
    ASSERT_NE(Peer::playbackOverlay(window), nullptr);
    EXPECT_EQ(Peer::playbackOverlay(window)->filePath, paths[3]);
}

TEST_F(PlaybackLaunchTest, RemovingItsRowOrClearingClosesTheWindow)
{
    clickPlay(2);
    QPointer<FilePlaybackMixerDialog> overlay = Peer::playbackOverlay(window);
    selectRow(0);
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    // take2 has moved from row 2 to row 1; its window must follow the file, not the row number.
    EXPECT_EQ(liveWindows(), 1);

    selectRow(1);   // take2
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    EXPECT_EQ(Peer::playbackOverlay(window), nullptr);
    EXPECT_EQ(liveWindows(), 0);
    EXPECT_TRUE(overlay.isNull());

    clickPlay(0);
    overlay = Peer::playbackOverlay(window);
    ASSERT_FALSE(overlay.isNull());
    Peer::clearButton(window)->click();
    EXPECT_EQ(Peer::playbackOverlay(window), nullptr);
    EXPECT_EQ(liveWindows(), 0);
}

TEST_F(PlaybackLaunchTest, OutOfRangeRowsOpenNothing)
{
    // With rows 0 to 3 listed, 4 is the first index past the end. The direct connection runs the
    // slot before the call returns, and the call gives false if no such slot takes an int.
    for (int row : {-1, 4, 100}) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&window, "onPlayFile", Qt::DirectConnection, Q_ARG(int, row)));
        EXPECT_EQ(Peer::playbackOverlay(window), nullptr);
    }
}

} // namespace
