#include <QPointer>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include "FilePlaybackMixerDialog.h"
#include "MetadataManagerWindowTestPeer.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "WindowTestSupport.h"

using Peer = MetadataManagerWindowTestPeer;
using windowtest::q;

namespace {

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
    }

    QToolButton* playButton(int row)
    {
        return qobject_cast<QToolButton*>(Peer::fileTable(window)->cellWidget(row, 0));
    }

    // Playback windows alive under the main window, after deferred deletes.
    int liveWindows()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return static_cast<int>(window.findChildren<FilePlaybackMixerDialog*>().size());
    }

    void selectRow(int row)
    {
        QTableWidget* table = Peer::fileTable(window);
        table->clearSelection();
        table->selectionModel()->select(table->model()->index(row, 1),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    TempDir dir;
    QList<QString> paths;
    MetadataManagerWindow window;
};

TEST_F(PlaybackLaunchTest, EveryRowHasItsPlayButton)
{
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        QToolButton* button = playButton(row);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->parent(), Peer::fileTable(window)->viewport());   // the table re-parents cell widgets
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_EQ(button->toolTip(), QStringLiteral("Play this file with a track mixer"));
        EXPECT_EQ(button->accessibleName(), QStringLiteral("Play"));
        EXPECT_TRUE(button->autoRaise());
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(button->size(), QSize(28, 24));
        EXPECT_EQ(button->iconSize(), QSize(18, 18));
        const QImage icon = button->icon().pixmap(18, 18).toImage();
        EXPECT_EQ(QColor(icon.pixel(8, 9)), QColor(QStringLiteral("#1a7f37")));   // inside the triangle
        EXPECT_EQ(qAlpha(icon.pixel(2, 2)), 0);
    }
}

TEST_F(PlaybackLaunchTest, PlayOpensRaisesAndReplacesTheOneWindow)
{
    playButton(1)->click();
    QPointer<FilePlaybackMixerDialog> first = Peer::playbackOverlay(window);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->filePath, paths[1]);
    EXPECT_EQ(first->parent(), &window);
    EXPECT_TRUE(first->isVisible());

    // The same row brings the same window forward.
    playButton(1)->click();
    EXPECT_EQ(Peer::playbackOverlay(window), first.data());
    EXPECT_EQ(liveWindows(), 1);

    // Another row replaces it; the old one's destruction leaves the pointer.
    playButton(3)->click();
    QPointer<FilePlaybackMixerDialog> second = Peer::playbackOverlay(window);
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(second.data(), first.data());
    EXPECT_EQ(second->filePath, paths[3]);
    EXPECT_EQ(liveWindows(), 1);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(Peer::playbackOverlay(window), second.data());

    // Closed by hand: forgotten; playing it again opens exactly one.
    second->close();
    EXPECT_EQ(liveWindows(), 0);
    EXPECT_EQ(Peer::playbackOverlay(window), nullptr);
    playButton(3)->click();
    EXPECT_NE(Peer::playbackOverlay(window), nullptr);
    EXPECT_EQ(liveWindows(), 1);
}

TEST_F(PlaybackLaunchTest, APlayButtonFindsItsRowAfterRowsAboveGo)
{
    selectRow(0);
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    selectRow(0);
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    ASSERT_EQ(Peer::fileTable(window)->rowCount(), 2);

    playButton(1)->click();   // the row of take3 now
    ASSERT_NE(Peer::playbackOverlay(window), nullptr);
    EXPECT_EQ(Peer::playbackOverlay(window)->filePath, paths[3]);
}

TEST_F(PlaybackLaunchTest, RemovingItsRowOrClearingClosesTheWindow)
{
    playButton(2)->click();
    QPointer<FilePlaybackMixerDialog> overlay = Peer::playbackOverlay(window);
    selectRow(0);
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    EXPECT_EQ(liveWindows(), 1);

    selectRow(1);   // take2
    ASSERT_TRUE(Peer::invoke(window, "onRemoveFile"));
    EXPECT_EQ(Peer::playbackOverlay(window), nullptr);
    EXPECT_EQ(liveWindows(), 0);
    EXPECT_TRUE(overlay.isNull());

    playButton(0)->click();
    overlay = Peer::playbackOverlay(window);
    ASSERT_FALSE(overlay.isNull());
    Peer::clearButton(window)->click();
    EXPECT_EQ(Peer::playbackOverlay(window), nullptr);
    EXPECT_EQ(liveWindows(), 0);
}

TEST_F(PlaybackLaunchTest, OutOfRangeRowsOpenNothing)
{
    for (int row : {-1, 4, 100}) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&window, "onPlayFile", Qt::DirectConnection, Q_ARG(int, row)));
        EXPECT_EQ(Peer::playbackOverlay(window), nullptr);
    }
}

} // namespace
