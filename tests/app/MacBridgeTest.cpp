/*
 * Drives a file-and-folder picker through its real Qt widgets and checks what it returns, shows
 * and opens in. The picker call blocks until its dialog closes, so a helper starts a timer first,
 * and the timer's callback finds the dialog and hands it to the test's lambda. Further helpers
 * highlight entries and click Add inside that lambda, working on a small folder tree the fixture
 * creates for each test. Results come back as the returned list or through variables the lambdas
 * capture by reference. The last test covers the window subtitle call and needs neither picker nor
 * tree.
 */
#include "platform/MacBridge.h"

#include "TempDir.h"
#include "Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QString kMessage = QStringLiteral("Select WAV files and/or folders. Folders add every WAV inside.");

// Runs the picker and, once it is the active modal window, hands it to
// `drive`. Whatever drive does, the dialog is closed afterwards, so a broken
// picker fails the test instead of hanging it.
QStringList pickDriven(const QString& startDir, const std::function<void(QFileDialog&)>& drive,
                       QWidget* parent = nullptr)
{
    bool driven = false;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [&] {
        // Null until the dialog is up. Returning then leaves the timer running, so the lookup is
        // repeated 10 ms later.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stop before driving: drive may run the event loop itself, as selectInOrder does while
        // waiting, and a further tick would start drive again on the same dialog.
        timer->stop();
        driven = true;
        drive(*dialog);
        // A dialog that Add or Cancel already closed is hidden and keeps its outcome; one left
        // open is rejected here, which lets the blocked call below return.
        if (dialog->isVisible())
            dialog->reject();
    });
    timer->start();
    const QStringList result = macPickFilesOrFolders(parent, startDir, QStringLiteral("Add WAV Files or Folders"));
    EXPECT_TRUE(driven) << "the picker never became the active modal window";
    return result;
}

QAbstractItemView* listView(QFileDialog& dialog)
{
    return dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
}

// Finds the first button with exactly this text at any depth, hidden ones included, which is why
// clickAdd checks visibility separately. Returns null when none matches.
QPushButton* buttonWithText(QFileDialog& dialog, const QString& text)
{
    for (auto* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Highlights the entries one after another, as a user adding to the selection
// would. The model lists a folder asynchronously, so each entry is awaited.
void selectInOrder(QFileDialog& dialog, const QStringList& paths)
{
    // A failed ASSERT leaves just this helper, not the calling lambda, so the test carries on with
    // the failure recorded.
    auto* view = listView(dialog);
    ASSERT_NE(view, nullptr);
    auto* model = qobject_cast<QFileSystemModel*>(view->model());
    ASSERT_NE(model, nullptr);
    for (const QString& path : paths) {
        QModelIndex index;
        // The wait keeps events flowing so that the listing can arrive, and the lambda stores the
        // index it finds for the selection below.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (index = model->index(path)).isValid(); }, 5000)) << path.toStdString();
        // Select without Clear keeps what is already highlighted, so three paths leave three
        // selected rows, added in the order of the list.
        view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void clickAdd(QFileDialog& dialog)
{
    QPushButton* add = buttonWithText(dialog, QStringLiteral("Add"));
    ASSERT_NE(add, nullptr);
    // A shown and enabled button makes this a click that a user could also make.
    ASSERT_TRUE(add->isVisible());
    ASSERT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
}

class MacBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QString::fromStdString(dir.path().string());
        // mkpath creates roll and day1 together, giving one folder to choose and a nested one to
        // start in.
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("roll/day1")));
        for (const char* name : {"a.wav", "B.WAV", "notes.txt", "roll/day1/c.wav"}) {
            QFile file(root + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("RIFF");
        }
    }
    QString path(const char* relative) const { return root + QLatin1Char('/') + QLatin1String(relative); }

    TempDir dir;
    QString root;
};

TEST_F(MacBridgeTest, ReturnsFilesAndFoldersInTheOrderChosen)
{
    // The first case is deliberately unsorted: B.WAV, roll, a.wav. A picker that returned view or
    // name order instead of selection order would fail it.
    const struct {
        const char* label;
        QStringList chosen;
    } cases[] = {
        {"two files and a folder", {path("B.WAV"), path("roll"), path("a.wav")}},
        {"a folder alone is chosen, not entered", {path("roll")}},
        {"any kind of file", {path("notes.txt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QStringList result = pickDriven(root, [&](QFileDialog& dialog) {
            selectInOrder(dialog, c.chosen);
            clickAdd(dialog);
        });
        EXPECT_EQ(result, c.chosen);
        for (const QString& p : result)
            EXPECT_TRUE(QFileInfo(p).isAbsolute()) << p.toStdString();
    }
}

TEST_F(MacBridgeTest, CancelReturnsNothing)
{
    const QStringList result = pickDriven(root, [&](QFileDialog& dialog) {
        // Entries are highlighted first, so an empty result shows that Cancel discards a real
        // selection.
        selectInOrder(dialog, {path("a.wav"), path("roll")});
        auto* box = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        // Looked up by role in the box rather than by caption, so the check does not depend on the
        // button's text.
        QPushButton* cancel = box->button(QDialogButtonBox::Cancel);
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    EXPECT_TRUE(result.isEmpty());
}

TEST_F(MacBridgeTest, IsAModalQtDialogWithThePickerTexts)
{
    // The main window's sheet cascades into the dialog; restyling must not
    // bring back the dialog's own accept button.
    QWidget parent;
    parent.setStyleSheet(buildAppStyleSheet());
    parent.show();
    // The lambda closes nothing, so pickDriven rejects the dialog, and the returned list is
    // ignored.
    pickDriven(
        root,
        [&](QFileDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add WAV Files or Folders"));
            EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
            EXPECT_EQ(dialog.parentWidget(), &parent);
            auto* message = dialog.findChild<QLabel*>(QStringLiteral("pickerMessage"));
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->text(), kMessage);
            EXPECT_TRUE(message->isVisible());
            // Exactly one accept button shows, and it reads "Add".
            auto* box = dialog.findChild<QDialogButtonBox*>();
            ASSERT_NE(box, nullptr);
            int visibleAccept = 0;
            // An accept button may exist in the box as long as it is hidden; the count covers the
            // visible ones and has to end at 1.
            for (auto* button : box->buttons()) {
                if (button->isVisible() && box->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                    ++visibleAccept;
                    EXPECT_EQ(button->text(), QStringLiteral("Add"));
                }
            }
            EXPECT_EQ(visibleAccept, 1);
            EXPECT_EQ(listView(dialog)->selectionMode(), QAbstractItemView::ExtendedSelection);
            // No type filter: every file of the folder is listed.
            auto* model = qobject_cast<QFileSystemModel*>(listView(dialog)->model());
            ASSERT_NE(model, nullptr);
            const QStringList filters = model->nameFilters();
            // An empty list and a lone "*" both let every name through.
            EXPECT_TRUE(filters.isEmpty() || filters == QStringList{QStringLiteral("*")}) << filters.join(',').toStdString();
            QModelIndex text;
            EXPECT_TRUE(QTest::qWaitFor([&] { return (text = model->index(path("notes.txt"))).isValid(); }, 5000));
            // The model can list filtered-out files as disabled entries, so a valid index alone
            // would not prove that notes.txt can be chosen.
            EXPECT_TRUE(model->flags(text) & Qt::ItemIsEnabled);
        },
        &parent);
}

TEST_F(MacBridgeTest, OpensInTheStartingFolderOnlyWhenItExists)
{
    pickDriven(path("roll/day1"), [&](QFileDialog& dialog) {
        // Canonical paths resolve symbolic links on both sides, so a temporary folder reached
        // through a link still compares equal.
        EXPECT_EQ(QDir(dialog.directory()).canonicalPath().toStdString(),
                  QDir(path("roll/day1")).canonicalPath().toStdString());
    });

    // Otherwise the dialog keeps a folder of its own choosing that exists.
    const struct {
        const char* label;
        QString startDir;
    } cases[] = {
        {"missing folder", path("gone")},
        {"a file, not a folder", path("a.wav")},
        {"empty", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        pickDriven(c.startDir, [&](QFileDialog& dialog) {
            const QString shown = dialog.directory().absolutePath();
            EXPECT_TRUE(QFileInfo(shown).isDir()) << shown.toStdString();
            // An empty start has no path to differ from, so that case rests on the folder check
            // above.
            if (!c.startDir.isEmpty()) {
                EXPECT_NE(shown.toStdString(), c.startDir.toStdString());
            }
        });
    }
}

TEST_F(MacBridgeTest, TypedNameIsTakenWhenNothingIsHighlighted)
{
    const QStringList result = pickDriven(root, [&](QFileDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        listView(dialog)->clearSelection();
        edit->setText(QStringLiteral("a.wav"));
        listView(dialog)->clearSelection(); // typing may highlight a match
        clickAdd(dialog);
    });
    // The bare name is resolved against the folder on show: a.wav typed in root comes back as the
    // full path of root's a.wav.
    EXPECT_EQ(result, QStringList{path("a.wav")});
}

TEST_F(MacBridgeTest, AddWithAMissingTypedNameKeepsThePickerOpen)
{
    bool stillOpen = false;
    const QStringList result = pickDriven(root, [&](QFileDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QStringLiteral("missing.wav"));
        listView(dialog)->clearSelection();
        clickAdd(dialog);
        // Read inside the lambda, because pickDriven rejects the open dialog straight afterwards
        // and its visibility would be lost.
        stillOpen = dialog.isVisible();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(result.isEmpty());
}

TEST(MacWindowSubtitleTest, LeavesTheWindowAsItIs)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillox"));
    window.show();
    setMacWindowSubtitle(&window, "by Tarsel Sound");
    // A null text and a null window must both be accepted; the title is compared after all three
    // calls.
    setMacWindowSubtitle(&window, nullptr);
    setMacWindowSubtitle(nullptr, "by Tarsel Sound");
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quillox"));
    EXPECT_TRUE(window.isVisible());
}

} // namespace
