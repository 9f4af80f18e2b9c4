/*
 * Checks when unsaved edits make the main window ask, and what each answer leaves on disk.
 * TakesWindow copies recorder takes into a temporary folder, remembers their bytes and shows a
 * window listing them; a test then types an edit and clicks another row, saves or closes. A
 * ModalCloser has to exist before that last step, because the box is answered while the click or
 * close is still running. Its recorded boxes are then compared along with the files. Without the
 * takes the tests skip themselves.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "BwfMetadataReader.h"
#include "Corpus.h"
#include "EditingTestSupport.h"

using editing::ModalCloser;
using editing::Peer;

namespace fs = std::filesystem;

namespace {

const QString kQuestionTitle = QStringLiteral("Unsaved Changes");

// The shown main window listing copies of real recorder takes, driven with
// the mouse and the keyboard as a user would.
class TakesWindow {
public:
    // A gtest ASSERT cannot be used in a constructor, so a missing take returns early with
    // complete still false. Tests must assert complete before they use the rows.
    explicit TakesWindow(const std::vector<std::string>& names)
    {
        QList<QString> list;
        for (const std::string& name : names) {
            const std::string source = corpus::file(name);
            if (source.empty())
                return;
            paths.push_back(dir.file(name));
            fs::copy_file(source, paths.back());
            // copy_file also copies the permissions, so a read-only source would give a copy that
            // no save could write.
            fs::permissions(paths.back(), fs::perms::owner_read | fs::perms::owner_write);
            // Read before the window gets the file, so this is the state every later comparison
            // goes back to.
            before.push_back(WavBuilder::readFile(paths.back()));
            list.push_back(QString::fromStdString(paths.back()));
        }
        Peer::addFiles(w, list);
        w.show();
        complete = QTest::qWaitForWindowExposed(&w);
    }

    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTableWidget* table = Peer::fileTable(w);
        // Item rectangles are in viewport coordinates, so the click has to go to the viewport and
        // not to the table.
        const QRect cell = table->visualItemRect(table->item(row, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, cell.center());
    }

    static void typeInto(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        // Selecting everything first makes the typed text replace the old value instead of
        // extending it. Keys are used because setText would not emit textEdited.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    std::set<int> selectedRows()
    {
        std::set<int> rows;
        // Selected items come one per cell, so a selected row appears several times; the set
        // reduces that to its number.
        for (const QTableWidgetItem* item : Peer::fileTable(w)->selectedItems())
            rows.insert(item->row());
        return rows;
    }

    // The index follows the order of the names given to the constructor, which the tests also use
    // as the row number.
    bool unchanged(size_t i) const { return WavBuilder::readFile(paths[i]) == before[i]; }
    std::string sceneOnDisk(size_t i) const { return BwfMetadataReader::readMetadata(paths[i]).scene; }

    bool complete = false;   // every take copied and the window shown
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::string> before;
    // Declared last, so the window is destroyed first, while the folder with its files still
    // exists.
    MetadataManagerWindow w;
};

// What the window showed while the question was open.
struct AtQuestion {
    std::set<int> selected;
    QString scene;
    QString file;
};

} // namespace

// A scene typed for take A, then a click on take B: the question comes before
// the panes show B, and the answer decides what A holds; B is never written.
TEST(UnsavedEdits, MovingTheSelectionAsksBeforeTheEditIsReplaced)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    struct Case {
        const char* answer;
        std::string sceneOfA;                // on disk afterwards
        std::vector<QString> boxes;          // titles, in order
    };
    // Save brings a second box that reports success, while Discard ends with the question and
    // leaves A101 in the file.
    const std::vector<Case> cases = {
        {"Save", "A102", {kQuestionTitle, QStringLiteral("Success")}},
        {"Discard", "A101", {kQuestionTitle}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TakesWindow t({"A101_1.WAV", "A101_2.WAV"});
        ASSERT_TRUE(t.complete);
        t.clickRow(0);
        // Makes sure the pane really shows take A, since otherwise the typed scene might not count
        // as a change.
        ASSERT_EQ(Peer::sceneEdit(t.w)->text(), "A101");
        TakesWindow::typeInto(Peer::sceneEdit(t.w), QStringLiteral("A102"));

        ModalCloser closer;
        AtQuestion seen;
        closer.answer = [&](QMessageBox*) {
            // Taken inside the callback, because by the time clickRow returns the window has
            // already moved on to B.
            seen = {t.selectedRows(), Peer::sceneEdit(t.w)->text(), Peer::currentFileLabel(t.w)->text()};
            return QString::fromLatin1(c.answer);
        };
        t.clickRow(1);

        std::vector<QString> titles;
        for (const editing::SeenBox& box : closer.boxes)
            titles.push_back(box.title);
        EXPECT_EQ(titles, c.boxes);
        // Stops here if nothing was asked, as the next lines index the first box.
        ASSERT_FALSE(closer.boxes.empty());
        EXPECT_EQ(closer.boxes[0].text, "Save the changes to 1 file(s)?");
        // Moving the selection offers no Cancel, unlike closing the window, which offers three
        // buttons.
        EXPECT_EQ(closer.boxes[0].buttons, (QStringList{"Discard", "Save"}));
        if (closer.boxes.size() > 1) {
            EXPECT_EQ(closer.boxes[1].text, "Metadata saved to 1 file(s)");
        }
        // While it asked, the window still showed A with the typed scene.
        EXPECT_EQ(seen.selected, std::set<int>{0});
        EXPECT_EQ(seen.scene, "A102");
        EXPECT_EQ(seen.file, "A101_1.WAV");

        EXPECT_EQ(t.sceneOnDisk(0), c.sceneOfA);
        // After Discard the file must be identical byte for byte; after Save it may differ, but
        // only in its metadata.
        if (c.sceneOfA == "A101") {
            EXPECT_TRUE(t.unchanged(0));
        } else {
            EXPECT_TRUE(editing::onlyMetadataBytesDiffer(t.before[0], WavBuilder::readFile(t.paths[0])));
        }
        EXPECT_TRUE(t.unchanged(1)) << "the edit reached the newly selected take";

        // B is shown with its own values, nothing pending.
        EXPECT_EQ(t.selectedRows(), std::set<int>{1});
        EXPECT_EQ(Peer::currentFileLabel(t.w)->text(), "A101_2.WAV");
        EXPECT_EQ(Peer::sceneEdit(t.w)->text(), "A101");
        EXPECT_FALSE(Peer::editsPending(t.w));
        EXPECT_FALSE(Peer::saveButton(t.w)->isEnabled());
        // The row of A has to follow the answer too: A102 after Save, A101 after Discard.
        EXPECT_EQ(Peer::fileTable(t.w)->item(0, 5)->text(), QString::fromStdString(c.sceneOfA));

        // Back to A: no second question, and A shows what it holds.
        const size_t asked = closer.boxes.size();
        t.clickRow(0);
        EXPECT_EQ(closer.boxes.size(), asked);
        EXPECT_EQ(Peer::sceneEdit(t.w)->text(), QString::fromStdString(c.sceneOfA));
        EXPECT_TRUE(t.unchanged(1));
    }
}

// Edits typed for two takes, then a click on a third: the save writes the two
// they were typed for, not the one now clicked.
TEST(UnsavedEdits, SaveOnMovingWritesEveryFileTheEditsWereTypedFor)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    TakesWindow t({"A101_1.WAV", "A101_2.WAV", "A101_3.WAV"});
    ASSERT_TRUE(t.complete);
    t.clickRow(0);
    // Control adds the second row to the selection, so the next edit belongs to both takes.
    t.clickRow(1, Qt::ControlModifier);
    ASSERT_EQ(Peer::currentFileLabel(t.w)->text(), "2 files selected");
    TakesWindow::typeInto(Peer::tapeEdit(t.w), QStringLiteral("ROLL9"));

    ModalCloser closer;
    std::set<int> selectedAtQuestion;
    closer.answer = [&](QMessageBox*) {
        selectedAtQuestion = t.selectedRows();
        return QStringLiteral("Save");
    };
    t.clickRow(2);

    // The question and the success message, both counting two files although only one row was
    // clicked last.
    ASSERT_EQ(closer.boxes.size(), 2u);
    EXPECT_EQ(closer.boxes[0].text, "Save the changes to 2 file(s)?");
    EXPECT_EQ(closer.boxes[1].text, "Metadata saved to 2 file(s)");
    EXPECT_EQ(selectedAtQuestion, (std::set<int>{0, 1}));
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(BwfMetadataReader::readMetadata(t.paths[i]).tape, "ROLL9");
        EXPECT_TRUE(editing::onlyMetadataBytesDiffer(t.before[i], WavBuilder::readFile(t.paths[i])));
    }
    EXPECT_TRUE(t.unchanged(2));
    EXPECT_EQ(t.selectedRows(), std::set<int>{2});
    EXPECT_EQ(Peer::currentFileLabel(t.w)->text(), "A101_3.WAV");
    // The pane must have loaded the third take's own tape value instead of keeping the typed one.
    EXPECT_NE(Peer::tapeEdit(t.w)->text(), "ROLL9");
    EXPECT_FALSE(Peer::saveButton(t.w)->isEnabled());
}

TEST(UnsavedEdits, SaveThatChangesNothingSaysSoAndNoSuccess)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    TakesWindow t({"A101_1.WAV", "A101_2.WAV"});
    ASSERT_TRUE(t.complete);
    t.clickRow(0);
    // Two clicks switch the box and switch it back, so an edit is pending although the value
    // equals the one in the file. That is how Save can be enabled with nothing to write.
    Peer::circledCheck(t.w)->click();
    Peer::circledCheck(t.w)->click();
    ASSERT_TRUE(Peer::saveButton(t.w)->isEnabled());

    ModalCloser closer;
    QTest::mouseClick(Peer::saveButton(t.w), Qt::LeftButton);
    // A single box means that no success message follows the notice.
    ASSERT_EQ(closer.boxes.size(), 1u);
    EXPECT_EQ(closer.boxes[0].title, "Save");
    EXPECT_EQ(closer.boxes[0].text, "No changes were saved.");
    EXPECT_EQ(closer.boxes[0].icon, QMessageBox::Information);
    EXPECT_TRUE(t.unchanged(0));
    EXPECT_TRUE(t.unchanged(1));
    EXPECT_FALSE(Peer::saveButton(t.w)->isEnabled());

    // Nothing pending any more: moving on and closing ask nothing.
    t.clickRow(1);
    EXPECT_TRUE(t.w.close());
    // The same closer is still recording, so an unchanged count proves that neither the click nor
    // the close opened a box.
    EXPECT_EQ(closer.boxes.size(), 1u);
}

// Closing the window, as quitting does, with a scene typed and not saved.
TEST(UnsavedEdits, ClosingAsksAndCancelKeepsTheWindow)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    struct Case {
        const char* answer;
        bool open;          // afterwards
        bool written;       // the scene reached the file
    };
    // Only Cancel keeps the window open and only Save writes; Discard does neither.
    const Case cases[] = {
        {"Cancel", true, false},
        {"Discard", false, false},
        {"Save", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TakesWindow t({"A101_1.WAV", "A101_2.WAV"});
        ASSERT_TRUE(t.complete);
        t.clickRow(0);
        TakesWindow::typeInto(Peer::sceneEdit(t.w), QStringLiteral("A102"));

        ModalCloser closer;
        closer.answer = editing::answerWith(QString::fromLatin1(c.answer));
        // close() returns false when the window refuses the close event, so the result is the
        // opposite of open.
        EXPECT_EQ(t.w.close(), !c.open);
        ASSERT_FALSE(closer.boxes.empty());
        EXPECT_EQ(closer.boxes[0].title, kQuestionTitle);
        EXPECT_EQ(closer.boxes[0].text, "Save the changes to 1 file(s)?");
        EXPECT_EQ(closer.boxes[0].buttons, (QStringList{"Cancel", "Discard", "Save"}));
        EXPECT_EQ(t.w.isVisible(), c.open);
        // Read from the file and not from the pane, which after Cancel still shows A102 while the
        // disk holds A101.
        EXPECT_EQ(t.sceneOnDisk(0), c.written ? "A102" : "A101");
        if (!c.written) {
            EXPECT_TRUE(t.unchanged(0));
        }
        EXPECT_TRUE(t.unchanged(1));
        if (c.open) {
            // The edit is still there to be saved.
            EXPECT_EQ(Peer::sceneEdit(t.w)->text(), "A102");
            EXPECT_TRUE(Peer::editsPending(t.w));
            EXPECT_TRUE(Peer::saveButton(t.w)->isEnabled());
        }
    }
}
