/*
 * Checks that the main window opens the sound report both from the Tools menu with nothing listed
 * and from its button with files listed. The report is modal, so each test sets up a handler
 * before it triggers the action; the handler copies what the dialog shows into a Seen and rejects
 * it. The expectations then run on that copy.
 */
#include <QAction>
#include <QDialog>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "../report/SoundReportDialogTestPeer.h"
#include "MetadataManagerWindowTestPeer.h"
#include "QuilloxApplication.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "WindowTestSupport.h"

using Peer = MetadataManagerWindowTestPeer;
using ReportPeer = SoundReportDialogTestPeer;
using windowtest::ModalHandler;
using windowtest::q;

namespace {

// What the report window showed when it opened; it is then closed.
struct Seen {
    bool opened = false;
    bool folderButtonVisible = false;
    QString source;
    QString folderPath;
    QStringList takePaths;
};

// The handler writes through the reference, so seen must outlive the returned object.
std::unique_ptr<ModalHandler> watchReport(Seen& seen)
{
    return std::make_unique<ModalHandler>([&seen](QWidget* modal) {
        auto* dialog = qobject_cast<SoundReportDialog*>(modal);
        // A modal of another type is declined and leaves opened false, which the tests assert
        // first.
        if (!dialog)
            return false;
        seen.opened = true;
        seen.folderButtonVisible = !ReportPeer::selectFolderButton(*dialog)->isHidden();
        seen.source = ReportPeer::folderEdit(*dialog)->text();
        seen.folderPath = ReportPeer::folderPath(*dialog);
        for (const TakeInfo& take : ReportPeer::takes(*dialog))
            seen.takePaths.append(QString::fromStdString(take.filePath));
        // Everything is read before this point, because the dialog need not exist once the trigger
        // has returned.
        dialog->reject();
        return true;
    });
}

QAction* reportAction(MetadataManagerWindow& window)
{
    for (QAction* menu : window.menuBar()->actions()) {
        // The match includes the mnemonic ampersand, and an action without a submenu has a null
        // menu().
        if (menu->text() != "&Tools" || !menu->menu())
            continue;
        for (QAction* entry : menu->menu()->actions())
            if (entry->text() == QStringLiteral("&Sound Report\u2026"))
                return entry;
    }
    return nullptr;
}

} // namespace

TEST(SoundReportLaunchTest, WithNoFilesTheMenuEntryOpensTheFolderForm)
{
    MetadataManagerWindow window;
    QuilloxApplication::buildMenus(window);
    EXPECT_FALSE(Peer::soundReportButton(window)->isEnabled());
    QAction* entry = reportAction(window);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());

    Seen seen;
    auto handler = watchReport(seen);
    entry->trigger();
    ASSERT_TRUE(seen.opened);
    EXPECT_TRUE(seen.folderButtonVisible);
}

TEST(SoundReportLaunchTest, WithFilesEveryListedFileGoesToTheReport)
{
    TempDir dir;
    QList<QString> paths;
    for (const char* name : {"c.wav", "a.wav", "b.wav"}) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(WavBuilder{}.fmt(48000, 24, 1).bext(BextFields{}).frames(10).writeTo(path));
        paths.append(q(path));
    }
    MetadataManagerWindow window;
    Peer::addFiles(window, paths);
    ASSERT_TRUE(Peer::soundReportButton(window)->isEnabled());
    Peer::fileTable(window)->selectRow(1);   // the selection plays no part

    Seen seen;
    auto handler = watchReport(seen);
    Peer::soundReportButton(window)->click();
    ASSERT_TRUE(seen.opened);
    EXPECT_FALSE(seen.folderButtonVisible);
    EXPECT_EQ(seen.source, "3 files from the file list");
    EXPECT_EQ(seen.folderPath, q(dir.path().string()));
    QStringList expected(paths.begin(), paths.end());
    expected.sort();
    // Both lists are sorted, so the order of the takes in the report is left open.
    seen.takePaths.sort();
    EXPECT_EQ(seen.takePaths, expected);
    EXPECT_EQ(Peer::fileTable(window)->rowCount(), 3);
    // c.wav was added first but sorts last, so finding it in front shows that the list kept its
    // own order.
    EXPECT_EQ(Peer::filePaths(window).front(), paths.front());
}
