/*
 * Edits WAV files through the main window, clicks Save and checks the bytes on disk, the window's
 * cells and fields, and the message boxes shown. SaveWindow keeps paths, earlier bytes and table
 * rows in one order, so a single index serves for a file in all of them. A typical test selects
 * rows, changes fields, calls save() and compares the result with a record or a freshly built
 * fixture that differs only in the edited values. Selecting comes before editing, because the
 * fields show the selected rows. The tests on recorder files work on copies and are skipped
 * without the corpus.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "BwfMetadataReader.h"
#include "BwfMetadataWriter.h"
#include "Corpus.h"
#include "EditingTestSupport.h"
#include "MetadataCompare.h"
#include "WriteCheck.h"

using editing::ModalCloser;
using editing::Peer;
using editing::Production;
using editing::selectRows;

namespace fs = std::filesystem;

namespace {

// Stands as the placeholder of a field whose selected files differ, and in the start time cell of
// a row that has no start.
const QString kDash = QStringLiteral("\u2014");

// Fixture files listed in a fresh window; their bytes as written are kept to
// compare with after the save.
class SaveWindow {
public:
    // File 0 becomes take0.wav, paths[0], before[0] and row 0, and so on. The bytes are read back
    // from disk, so later comparisons are disk against disk.
    explicit SaveWindow(const std::vector<Production>& productions)
    {
        QList<QString> list;
        for (size_t i = 0; i < productions.size(); ++i) {
            const QString path = editing::writeFixture(dir, "take" + std::to_string(i) + ".wav", productions[i]);
            list.push_back(path);
            paths.push_back(path.toStdString());
            before.push_back(WavBuilder::readFile(paths.back()));
        }
        Peer::addFiles(w, list);
    }

    // Clicks Save and returns the boxes it showed, in order.
    std::vector<editing::SeenBox> save()
    {
        // Must exist before the click: the message boxes are modal, and click() returns only after
        // they have been closed.
        ModalCloser closer;
        Peer::saveButton(w)->click();
        return closer.boxes;
    }

    // Goes back to the file, so a value that the window merely holds in memory cannot pass for one
    // that was written.
    BwfMetadata reread(size_t i) const { return BwfMetadataReader::readMetadata(paths[i]); }
    // The box a save ends with, for the files whose bytes it changed.
    QString summaryForChangedFiles() const
    {
        // One changed file out of three gives "Metadata saved to 1 file(s)", none gives the
        // no-changes text. before is never refreshed, so the count covers all changes since the
        // window was built, not just those of the latest save.
        int changed = 0;
        for (size_t i = 0; i < paths.size(); ++i)
            changed += WavBuilder::readFile(paths[i]) != before[i] ? 1 : 0;
        return changed > 0 ? QStringLiteral("Metadata saved to %1 file(s)").arg(changed)
                           : QStringLiteral("No changes were saved.");
    }
    // The place must hold an item, since item() returns null for an empty one.
    QString cell(int row, int column) { return Peer::fileTable(w)->item(row, column)->text(); }

    // The window is declared last and so destroyed first, before dir and the files it lists.
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::string> before;
    MetadataManagerWindow w;
};

// The file after the save against what it should hold, for "nothing else
// changed": every field but the bext description, which a save may rebuild.
void expectSavedRecord(const BwfMetadata& saved, const BwfMetadata& expected)
{
    expectSameRecord(saved, expected, /*fileFields=*/true, /*description=*/false);
}

// The file on disk against a fixture written with the expected values: equal
// byte for byte, except the bext Description, which a save may rebuild, and
// the fill after the iXML root's end tag, which the writer keeps as NULs (room
// to grow) when it rewrites the text.
void expectFileAsFixture(const std::string& path, const Production& expected)
{
    // The wanted bytes are built anew from the expected values. A failing ASSERT leaves only this
    // helper, so the calling test goes on to its next file.
    const std::string after = WavBuilder::readFile(path);
    const std::string wanted = editing::fixtureBytes(expected);
    uint64_t bext = 0;
    uint64_t ixml = 0;
    uint32_t bextSize = 0;
    uint32_t ixmlSize = 0;
    ASSERT_TRUE(writecheck::chunkAt(wanted, "bext", bext, bextSize));
    ASSERT_TRUE(writecheck::chunkAt(wanted, "iXML", ixml, ixmlSize));
    // 9 is the length of the end tag, so fill is the offset just behind it. If the chunk's data
    // began at 1000 with 500 bytes and the tag at 1391, fill would be 1400 and the last 100 bytes
    // would be exempt.
    const uint64_t fill = wanted.rfind("</BWFXML>", ixml + ixmlSize) + 9;
    ASSERT_LT(fill, ixml + ixmlSize);
    // Description is the first field of the bext chunk and 256 bytes long. The offsets come from
    // the wanted bytes, so they fit the saved file only while the save keeps the chunks in their
    // places.
    writecheck::expectUnchangedOutside(wanted, after, {{bext, 256}, {fill, ixml + ixmlSize - fill}});
    // The exempt fill is still held to NULs and newlines, so remains of a longer old text do not
    // pass. The second bound keeps the index valid if the saved file is shorter.
    for (uint64_t i = fill; i < ixml + ixmlSize && i < after.size(); ++i)
        ASSERT_TRUE(after[i] == '\0' || after[i] == '\n') << "byte " << i << " after the iXML root";
}

// Texts that do not survive the way through QString and the widgets: a
// Latin-1 byte, CR LF and a lone CR, no-break spaces, a Latin-1 track name.
Production unusualTexts()
{
    Production p;
    // A lone E8 byte is not valid UTF-8, so decoding it as UTF-8 and encoding it again cannot give
    // the same byte back.
    p.scene = "Sc\xE8ne";
    p.notes = "wind\r\nplane\rcar";
    p.project = "Dune\xC2\xA0II";
    // The literal is split because a hex escape takes in all hex digits that follow it: without
    // the break, A0 and 01 would run together into one escape.
    p.tape = "T\xC2\xA0" "01";
    p.tracks = {{1, "B\xF6m", "BOOM"}, {2, "Lav\xC2\xA0" "1", "LAV"}};
    return p;
}

// Key events are used because QLineEdit::setText() does not emit textEdited, the signal for
// changes made by the user.
void setText(QLineEdit* edit, const QString& text)
{
    // As the user would: select all, type over it.
    edit->selectAll();
    // keyClicks() with an empty text would press nothing and leave the selected text in place.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

} // namespace

TEST(SaveEdits, OneFileSceneChangeReachesTheFileAndTheRow)
{
    // Two files are listed but only row 0 gets selected, so the second shows whether a save
    // reaches beyond the selection.
    SaveWindow s(std::vector<editing::Production>(2));
    const BwfMetadata original = s.reread(0);
    selectRows(s.w, {0});
    setText(Peer::sceneEdit(s.w), "12A");

    const auto boxes = s.save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Success");
    EXPECT_EQ(boxes[0].text, "Metadata saved to 1 file(s)");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);

    // Starting from the record read before the edit means that the fields which should stay are
    // checked along with the new scene.
    BwfMetadata expected = original;
    expected.scene = "12A";
    expectSavedRecord(s.reread(0), expected);
    EXPECT_TRUE(editing::onlyMetadataBytesDiffer(s.before[0], WavBuilder::readFile(s.paths[0])));
    EXPECT_EQ(WavBuilder::readFile(s.paths[1]), s.before[1]) << "an unselected file was touched";

    EXPECT_EQ(s.cell(0, 5), "12A");
    EXPECT_EQ(Peer::fileMetadata(s.w)[0].scene, "12A");
    EXPECT_EQ(Peer::sceneEdit(s.w)->text(), "12A");
    // The save uses up the edits: nothing is pending and the button is off again.
    EXPECT_FALSE(Peer::editsPending(s.w));
    EXPECT_FALSE(Peer::saveButton(s.w)->isEnabled());
}

TEST(SaveEdits, OneFileEveryEditableValue)
{
    SaveWindow s(std::vector<editing::Production>(1));
    selectRows(s.w, {0});
    setText(Peer::takeEdit(s.w), "7");
    setText(Peer::tapeEdit(s.w), "T09");
    // The ampersand and the angle brackets have a meaning in XML, so they come back intact only if
    // the writer escapes them and the reader undoes it.
    setText(Peer::projectEdit(s.w), "Arrakis & Co <2>");
    Peer::notesEdit(s.w)->setPlainText(QStringLiteral("wind\nplane"));
    Peer::circledCheck(s.w)->click();
    Peer::wildTrackCheck(s.w)->click();
    // Column 2 of the track table holds the name, column 3 the function. The two edits are on
    // different rows, so the untouched cell beside each shows whether its neighbour's edit left it
    // alone.
    Peer::trackTable(s.w)->item(1, 2)->setText(QStringLiteral("Lav Anna"));
    Peer::trackTable(s.w)->item(0, 3)->setText(QStringLiteral("MS"));

    const auto boxes = s.save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Metadata saved to 1 file(s)");

    const BwfMetadata after = s.reread(0);
    // The scene was not edited and must keep the fixture's value.
    EXPECT_EQ(after.scene, "12");
    EXPECT_EQ(after.take, "7");
    EXPECT_EQ(after.tape, "T09");
    EXPECT_EQ(after.project, "Arrakis & Co <2>");
    EXPECT_EQ(after.notes, "wind\nplane");
    EXPECT_TRUE(after.circled);
    EXPECT_TRUE(after.wildTrack);
    ASSERT_EQ(after.tracks.size(), 2u);
    EXPECT_EQ(after.tracks[0].name, "Boom");
    EXPECT_EQ(after.tracks[0].function, "MS");
    EXPECT_EQ(after.tracks[1].name, "Lav Anna");
    EXPECT_EQ(after.tracks[1].function, "LAV");
    // 172800000 samples at 48000 per second are 3600 seconds, the 01:00:00:00 expected in column 7
    // below.
    EXPECT_EQ(after.timeReference, 172800000u);
    EXPECT_TRUE(editing::onlyMetadataBytesDiffer(s.before[0], WavBuilder::readFile(s.paths[0])));

    const char* cells[][2] = {{"4", "T09"}, {"5", "12"}, {"6", "7"}, {"7", "01:00:00:00"},
                              {"10", "Yes"}, {"12", "25 fps"}, {"13", "wind\nplane"}};
    // The columns are kept as text so that the trace can print them, and turned into numbers for
    // the lookup.
    for (const auto& [column, text] : cells) {
        SCOPED_TRACE(column);
        EXPECT_EQ(s.cell(0, std::stoi(column)), text);
    }
}

TEST(SaveEdits, ErasedFieldIsNotWritten)
{
    SaveWindow s(std::vector<editing::Production>(1));
    selectRows(s.w, {0});
    setText(Peer::sceneEdit(s.w), "");
    // Erasing counts as an edit and enables Save, yet an empty text is not carried to the file, so
    // the save ends with the no-changes box.
    ASSERT_TRUE(Peer::saveButton(s.w)->isEnabled());
    const auto boxes = s.save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Save");
    EXPECT_EQ(boxes[0].text, "No changes were saved.");
    EXPECT_EQ(WavBuilder::readFile(s.paths[0]), s.before[0]);
    EXPECT_EQ(Peer::sceneEdit(s.w)->text(), "12") << "the field shows the file's scene again";
}

TEST(SaveEdits, NothingDifferentTouchesNoFileAndSaysSo)
{
    SaveWindow s(std::vector<editing::Production>(3));
    selectRows(s.w, {0, 1, 2});
    // The user retypes the common project, ticks and unticks the wild box.
    setText(Peer::projectEdit(s.w), "Dune");
    Peer::wildTrackCheck(s.w)->click();
    Peer::wildTrackCheck(s.w)->click();
    // The time is compared as well, because rewriting a file with identical bytes would escape the
    // byte comparison.
    const auto mtime = fs::last_write_time(s.paths[1]);
    const auto boxes = s.save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Save");
    EXPECT_EQ(boxes[0].text, "No changes were saved.");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(WavBuilder::readFile(s.paths[i]), s.before[i]);
    EXPECT_EQ(fs::last_write_time(s.paths[1]), mtime);
}

// Files that already hold the typed value are not counted as saved.
TEST(SaveEdits, SuccessCountsOnlyTheFilesTheSaveChanged)
{
    std::vector<Production> p(3);
    // The first and third files keep the default scene 12, so typing 12 changes only this one.
    p[1].scene = "13";
    SaveWindow s(p);
    selectRows(s.w, {0, 1, 2});
    ASSERT_EQ(Peer::sceneEdit(s.w)->placeholderText(), kDash);
    // Nothing has to be selected first: the field is empty and the dash is only its placeholder.
    QTest::keyClicks(Peer::sceneEdit(s.w), "12");
    const auto boxes = s.save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Success");
    EXPECT_EQ(boxes[0].text, "Metadata saved to 1 file(s)");
    EXPECT_EQ(WavBuilder::readFile(s.paths[0]), s.before[0]);
    EXPECT_EQ(s.reread(1).scene, "12");
    EXPECT_EQ(WavBuilder::readFile(s.paths[2]), s.before[2]);
}

TEST(SaveEdits, SeveralFilesOnlyTheTypedProjectChanges)
{
    std::vector<Production> p(3);
    p[0].scene = "12";
    p[1].scene = "13";
    p[2].scene = "14B";
    // Neither flag is set in all three files, so both boxes show unticked. Writing the boxes as
    // they look would clear the flags that are set, which the comparison with each original
    // catches.
    p[0].circled = true;
    p[1].circled = true;
    p[2].wildTrack = true;
    p[1].notes = "traffic";
    p[2].take = "9";
    p[2].tape = "T02";
    SaveWindow s(p);
    std::vector<BwfMetadata> original;
    for (size_t i = 0; i < 3; ++i)
        original.push_back(s.reread(i));

    selectRows(s.w, {0, 1, 2});
    ASSERT_EQ(Peer::sceneEdit(s.w)->placeholderText(), kDash);
    ASSERT_FALSE(Peer::circledCheck(s.w)->isChecked());
    ASSERT_FALSE(Peer::wildTrackCheck(s.w)->isChecked());
    setText(Peer::projectEdit(s.w), "Arrakis");

    const auto boxes = s.save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Metadata saved to 3 file(s)");
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        BwfMetadata expected = original[i];
        expected.project = "Arrakis";
        expectSavedRecord(s.reread(i), expected);
        EXPECT_TRUE(editing::onlyMetadataBytesDiffer(s.before[i], WavBuilder::readFile(s.paths[i])));
        EXPECT_EQ(s.cell(static_cast<int>(i), 10), original[i].circled ? "Yes" : "No");
    }
    EXPECT_EQ(Peer::projectEdit(s.w)->text(), "Arrakis");
    // The scenes still differ after the save, so the field must stay empty and show the dash.
    EXPECT_EQ(Peer::sceneEdit(s.w)->text(), "");
    EXPECT_EQ(Peer::sceneEdit(s.w)->placeholderText(), kDash);
}

TEST(SaveEdits, SeveralFilesToggledBoxWritesEveryFile)
{
    struct Case {
        const char* what;
        std::vector<bool> circled;          // before
        int clicks;                          // on the Circled box
        std::vector<bool> expected;          // after
    };
    // The box starts ticked only when all files are circled. One click therefore turns true, true,
    // false into all true, but all true into all false. Two clicks end at the starting state, and
    // each file keeps its own flag.
    const std::vector<Case> cases = {
        {"mixed, left alone", {true, true, false}, 0, {true, true, false}},
        {"mixed, ticked", {true, true, false}, 1, {true, true, true}},
        // The box ends as it was filled: no flag changes.
        {"mixed, ticked and unticked", {true, false, false}, 2, {true, false, false}},
        {"all set, unticked and ticked", {true, true, true}, 2, {true, true, true}},
        {"all set, left alone", {true, true, true}, 0, {true, true, true}},
        {"all set, unticked", {true, true, true}, 1, {false, false, false}},
        {"none set, ticked", {false, false, false}, 1, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Production> p(3);
        for (size_t i = 0; i < 3; ++i)
            p[i].circled = c.circled[i];
        // A second flag that differs between the files and that no case clicks, to show that
        // touching one box does not write the other.
        p[1].wildTrack = true;
        SaveWindow s(p);
        selectRows(s.w, {0, 1, 2});
        for (int k = 0; k < c.clicks; ++k)
            Peer::circledCheck(s.w)->click();
        // The new tape changes all three files, so the expected box text is the same in the cases
        // that leave the flags alone.
        setText(Peer::tapeEdit(s.w), "T05");   // something else to save
        const auto boxes = s.save();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Metadata saved to 3 file(s)");
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const BwfMetadata after = s.reread(i);
            EXPECT_EQ(after.circled, c.expected[i]);
            EXPECT_EQ(after.wildTrack, i == 1) << "the wild box was left alone";
            EXPECT_EQ(after.tape, "T05");
        }
    }
}

TEST(SaveEdits, SeveralFilesUntouchedFlagKeepsAChangeMadeOnDiskSinceListing)
{
    // Flags differ, so the untouched boxes show unticked. Another program then
    // circles the third take; an unrelated save must not undo that.
    std::vector<Production> p(3);
    p[0].circled = true;
    p[1].wildTrack = true;
    SaveWindow s(p);
    BwfMetadata circleIt;
    circleIt.circled = true;
    // The order matters: the window listed the file before this write, so it still holds the flag
    // as unset when it saves.
    ASSERT_TRUE(BwfMetadataWriter::writeMetadata(s.paths[2], circleIt));

    selectRows(s.w, {0, 1, 2});
    setText(Peer::tapeEdit(s.w), "T07");
    const auto boxes = s.save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Metadata saved to 3 file(s)");
    const bool circled[] = {true, false, true};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BwfMetadata after = s.reread(i);
        EXPECT_EQ(after.circled, circled[i]);
        EXPECT_EQ(after.wildTrack, i == 1);
        EXPECT_EQ(after.tape, "T07");
    }
}

TEST(SaveEdits, SeveralFilesNeverWriteTakeTracksOrTimecode)
{
    std::vector<Production> p(2);
    p[1].take = "5";
    // 175752000 samples are 3661.5 seconds at 48000 per second, against 3600 seconds in the first
    // file, so one start written to both would show.
    p[1].timeReference = 175752000;
    SaveWindow s(p);
    std::vector<BwfMetadata> original = {s.reread(0), s.reread(1)};
    selectRows(s.w, {0, 1});

    // Whatever the panes hold: a take typed into the disabled field, rows
    // put into the track table, a start left pending.
    Peer::takeEdit(s.w)->setText(QStringLiteral("99"));
    // Values set from code get past the disabled field, so the test covers what a save takes from
    // the panes, not what the panes let a user enter.
    QTableWidget* tracks = Peer::trackTable(s.w);
    tracks->setRowCount(1);
    tracks->setItem(0, 1, new QTableWidgetItem(QStringLiteral("1")));
    tracks->setItem(0, 2, new QTableWidgetItem(QStringLiteral("Renamed")));
    tracks->setItem(0, 3, new QTableWidgetItem(QStringLiteral("X")));
    // The accessor gives a reference, so this sets the window's own pending start, here to one
    // second at 48000 samples per second.
    Peer::pendingTimecodeStart(s.w) = 48000;
    // A real change is needed, or the save would have nothing to write and the planted values
    // would prove nothing.
    setText(Peer::sceneEdit(s.w), "20");

    const auto boxes = s.save();
    ASSERT_EQ(boxes.size(), 1u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        BwfMetadata expected = original[i];
        expected.scene = "20";
        expectSavedRecord(s.reread(i), expected);
    }
}

// A file that cannot be written any more. Permission bits do not stop root,
// so the file is taken away after it was listed: deleted, or replaced by a
// folder of the same name.
TEST(SaveEdits, FailingFileGetsItsErrorBoxAndTheOthersAreSaved)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> breakFile;
    };
    const std::vector<Case> cases = {
        {"vanished", [](const std::string& path) { fs::remove(path); }},
        {"replaced by a folder",
         [](const std::string& path) {
             // The file has to go first, since a directory cannot be created under a name that a
             // file still uses.
             fs::remove(path);
             fs::create_directory(path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveWindow s(std::vector<editing::Production>(3));
        selectRows(s.w, {0, 1, 2});
        setText(Peer::projectEdit(s.w), "Arrakis");
        // The file is broken after selecting and editing but before the click, so the listing and
        // the fields still come from an intact file.
        c.breakFile(s.paths[1]);

        const auto boxes = s.save();
        // The error box comes first and the summary last, counting 3 - 1 = 2 files.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].title, "Error");
        EXPECT_EQ(boxes[0].text, QStringLiteral("Failed to save metadata to:\n%1").arg(QString::fromStdString(s.paths[1])));
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes[1].title, "Success");
        EXPECT_EQ(boxes[1].text, "Metadata saved to 2 file(s)");

        EXPECT_EQ(s.reread(0).project, "Arrakis");
        EXPECT_EQ(s.reread(2).project, "Arrakis");
        // The failed row shows what its path holds now: nothing.
        EXPECT_EQ(s.cell(1, 5), "");
        // Without a readable record there is no start time; this column shows that as a dash,
        // while the scene cell is empty.
        EXPECT_EQ(s.cell(1, 7), kDash);
        EXPECT_EQ(s.cell(1, 10), "No");
        EXPECT_EQ(Peer::fileMetadata(s.w)[1].scene, "");
        EXPECT_EQ(s.cell(0, 5), "12");
    }
}

TEST(SaveEdits, OneFileWithAStartAndATrackSavedOnAPolyRecorderFile)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    TempDir dir;
    const std::string copy = dir.file("A101_1.WAV");
    fs::copy_file(corpus::file("A101_1.WAV"), copy);
    // copy_file() carries the permissions over, so a copy of a read-only corpus file has to be
    // made writable before the save.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    const std::string before = WavBuilder::readFile(copy);
    const BwfMetadata original = BwfMetadataReader::readMetadata(copy);
    ASSERT_FALSE(original.tracks.empty());

    MetadataManagerWindow w;
    Peer::addFiles(w, {QString::fromStdString(copy)});
    selectRows(w, {0});
    setText(Peer::sceneEdit(w), "A102");
    Peer::trackTable(w)->item(0, 2)->setText(QStringLiteral("Boom Left"));
    {
        ModalCloser closer;
        Peer::saveButton(w)->click();
        ASSERT_EQ(closer.boxes.size(), 1u);
        EXPECT_EQ(closer.boxes[0].text, "Metadata saved to 1 file(s)");
    }
    // The recorder's whole record is the base of the comparison, so the other tracks and fields
    // must come through the save as well.
    BwfMetadata expected = original;
    expected.scene = "A102";
    expected.tracks[0].name = "Boom Left";
    expectSavedRecord(BwfMetadataReader::readMetadata(copy), expected);
    EXPECT_TRUE(editing::onlyMetadataBytesDiffer(before, WavBuilder::readFile(copy)));
    EXPECT_EQ(Peer::fileTable(w)->item(0, 5)->text(), "A102");
    EXPECT_EQ(Peer::trackTable(w)->item(0, 2)->text(), "Boom Left");
}

TEST(SaveEdits, SeveralRecorderFilesKeepTheirOwnValues)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    TempDir dir;
    const std::vector<std::string> names = {"A101_1.WAV", "Scene_1_2AG-T001_Tr1.WAV", "Sr001-001-06_02.WAV",
                                            "ZOOM0004_LR.WAV"};
    QList<QString> list;
    std::vector<std::string> copies, before;
    std::vector<BwfMetadata> original;
    for (const std::string& name : names) {
        copies.push_back(dir.file(name));
        fs::copy_file(corpus::file(name), copies.back());
        fs::permissions(copies.back(), fs::perms::owner_read | fs::perms::owner_write);
        // Bytes and record are read from the copy before it is listed, so both describe the file
        // as it was before the window had it.
        before.push_back(WavBuilder::readFile(copies.back()));
        original.push_back(BwfMetadataReader::readMetadata(copies.back()));
        list.push_back(QString::fromStdString(copies.back()));
    }
    MetadataManagerWindow w;
    Peer::addFiles(w, list);
    selectRows(w, {0, 1, 2, 3});
    setText(Peer::tapeEdit(w), "ROLL7");
    {
        ModalCloser closer;
        Peer::saveButton(w)->click();
        // Only the last box is checked, because the summary follows any error box.
        ASSERT_FALSE(closer.boxes.empty());
        EXPECT_EQ(closer.boxes.back().title, "Success");
    }
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const BwfMetadata after = BwfMetadataReader::readMetadata(copies[i]);
        BwfMetadata expected = original[i];
        // The Zoom H6 file has no iXML chunk: its tape goes into the bext
        // description.
        expected.tape = "ROLL7";
        // Each file is compared with its own original, so a value carried over from another
        // selected file would show.
        expectSavedRecord(after, expected);
        EXPECT_TRUE(editing::onlyMetadataBytesDiffer(before[i], WavBuilder::readFile(copies[i])));
    }
}

// Only what the user changed reaches the files: every other field keeps its
// bytes, also where they do not survive the way through the widgets.
TEST(SaveEdits, UntouchedFieldsKeepTheirBytes)
{
    // files are written and listed, rows selected, edit applied to the window and expect to each
    // fixture. Since expect runs on all files of a case, rows has to name all of them.
    struct Case {
        const char* what;
        std::vector<Production> files;
        std::vector<int> rows;
        std::function<void(MetadataManagerWindow&)> edit;
        std::function<void(Production&)> expect;   // on every selected file
    };
    // Scene, notes and the circled flag differ between these files while project and take are
    // shared, so differing and common fields go through the same save.
    std::vector<Production> mixed(3, unusualTexts());
    mixed[0].circled = true;
    mixed[1].circled = true;
    mixed[1].scene = "Sc\xE8ne 2";
    mixed[2].notes = "traffic\r";
    const std::vector<Case> cases = {
        {"one file, take", {unusualTexts()}, {0},
         [](auto& w) { setText(Peer::takeEdit(w), "4"); }, [](Production& p) { p.take = "4"; }},
        {"one file, track function", {unusualTexts()}, {0},
         [](auto& w) { Peer::trackTable(w)->item(0, 3)->setText(QStringLiteral("MS")); },
         [](Production& p) { p.tracks[0].function = "MS"; }},
        {"one file, notes", {unusualTexts()}, {0},
         [](auto& w) { Peer::notesEdit(w)->setPlainText(QStringLiteral("rain")); },
         [](Production& p) { p.notes = "rain"; }},
        {"one file, circled", {unusualTexts()}, {0},
         [](auto& w) { Peer::circledCheck(w)->click(); }, [](Production& p) { p.circled = true; }},
        {"one file, texts retyped as shown", {unusualTexts()}, {0},
         [](auto& w) {
             // Typing back what the field showed is no change either.
             QLineEdit* edit = Peer::sceneEdit(w);
             // The shown text stands for a scene with the byte E8 but does not hold that byte. The
             // save has to see that the text equals what was shown, because writing it would
             // replace the byte in the file.
             const QString scene = edit->text();
             setText(edit, "x");
             edit->selectAll();
             edit->insert(scene);   // as a paste would
             Peer::circledCheck(w)->click();
             Peer::circledCheck(w)->click();
         },
         [](Production&) {}},
        {"two files sharing CR LF notes, project", std::vector<Production>(2, unusualTexts()), {0, 1},
         [](auto& w) { setText(Peer::projectEdit(w), "Arrakis"); }, [](Production& p) { p.project = "Arrakis"; }},
        {"three files, mixed texts and flags, box ticked and unticked, tape", mixed, {0, 1, 2},
         [](auto& w) {
             Peer::circledCheck(w)->click();
             Peer::circledCheck(w)->click();
             setText(Peer::tapeEdit(w), "T02");
         },
         [](Production& p) { p.tape = "T02"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveWindow s(c.files);
        selectRows(s.w, c.rows);
        c.edit(s.w);
        const auto boxes = s.save();
        ASSERT_EQ(boxes.size(), 1u);
        // The wanted text follows from the bytes on disk, so cases that change files and a case
        // that changes none share one check.
        EXPECT_EQ(boxes[0].text, s.summaryForChangedFiles());
        for (size_t i = 0; i < c.files.size(); ++i) {
            SCOPED_TRACE(i);
            Production expected = c.files[i];
            c.expect(expected);
            // The fixture is built with the original odd bytes, so an untouched field that had
            // gone through the widgets on its way to the file would show as a difference.
            expectFileAsFixture(s.paths[i], expected);
        }
    }
}

// Another program changes a file after it was listed; a save of other fields
// keeps what that program wrote.
TEST(SaveEdits, ChangeMadeOnDiskSinceListingIsKeptInUntouchedFields)
{
    SaveWindow s({Production{}});
    // Take, tape, notes and project stay empty here, and the writer keeps the file's own value for
    // an empty text: the take is still 3 at the end.
    BwfMetadata other;
    other.scene = "14";
    other.circled = true;
    other.wildTrack = true;
    other.tracks = {{1, "Mid", "BOOM"}, {2, "Lav", "LAV"}};
    ASSERT_TRUE(BwfMetadataWriter::writeMetadata(s.paths[0], other));

    selectRows(s.w, {0});
    ASSERT_EQ(Peer::sceneEdit(s.w)->text(), "12") << "the window still shows the listed values";
    Peer::notesEdit(s.w)->setPlainText(QStringLiteral("rain"));
    // The same track gets a new name on disk and a new function in the window. Both must survive,
    // so the save has to merge single cells instead of writing the row as shown: the result is Mid
    // with MS, not Boom with MS.
    Peer::trackTable(s.w)->item(0, 3)->setText(QStringLiteral("MS"));
    const auto boxes = s.save();
    ASSERT_EQ(boxes.size(), 1u);

    const BwfMetadata after = s.reread(0);
    EXPECT_EQ(after.scene, "14");
    EXPECT_TRUE(after.circled);
    EXPECT_TRUE(after.wildTrack);
    ASSERT_EQ(after.tracks.size(), 2u);
    EXPECT_EQ(after.tracks[0].name, "Mid");
    EXPECT_EQ(after.tracks[0].function, "MS");
    EXPECT_EQ(after.tracks[1].name, "Lav");
    EXPECT_EQ(after.notes, "rain");
    EXPECT_EQ(after.take, "3");
}

// The mark of differing values is no text: typing gives exactly the typed
// text, in every selected file.
TEST(SaveEdits, SeveralFilesTypingIntoAFieldWritesTheTypedText)
{
    struct Case {
        const char* what;
        // files alters three default fixtures before they are listed, type acts on the window, and
        // expect turns each fixture into the result wanted for it.
        std::function<void(std::vector<Production>&)> files;
        std::function<void(MetadataManagerWindow&)> type;
        std::function<void(Production&)> expect;
    };
    const std::vector<Case> cases = {
        {"scenes differ", [](auto& f) { f[1].scene = "13"; f[2].scene = "Sc\xE8ne"; },
         [](auto& w) {
             // A failing ASSERT ends only the function it stands in, here the lambda, which must
             // return void for it; the save below still runs.
             ASSERT_TRUE(Peer::sceneEdit(w)->text().isEmpty());
             ASSERT_EQ(Peer::sceneEdit(w)->placeholderText(), kDash);
             QTest::keyClicks(Peer::sceneEdit(w), "12");
         },
         [](Production& p) { p.scene = "12"; }},
        {"same scene: typing appends", [](auto&) {},
         [](auto& w) {
             // The common value is real text with the cursor behind it, so typing A gives 12A,
             // whereas a field with the dash starts from nothing.
             ASSERT_EQ(Peer::sceneEdit(w)->text(), "12");
             ASSERT_TRUE(Peer::sceneEdit(w)->placeholderText().isEmpty());
             QTest::keyClicks(Peer::sceneEdit(w), "A");
         },
         [](Production& p) { p.scene = "12A"; }},
        {"notes differ", [](auto& f) { f[0].notes = "wind\r\nplane"; f[2].notes = ""; },
         [](auto& w) {
             ASSERT_TRUE(Peer::notesEdit(w)->toPlainText().isEmpty());
             ASSERT_EQ(Peer::notesEdit(w)->placeholderText(), kDash);
             QTest::keyClicks(Peer::notesEdit(w), "rain");
         },
         [](Production& p) { p.notes = "rain"; }},
        {"projects and tapes differ, tape typed", [](auto& f) { f[1].project = "Arrakis"; f[2].tape = "T02"; },
         [](auto& w) {
             ASSERT_EQ(Peer::projectEdit(w)->placeholderText(), kDash);
             // Only the tape is typed; the projects differ, and each file must keep its own.
             QTest::keyClicks(Peer::tapeEdit(w), "9");
         },
         [](Production& p) { p.tape = "9"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Production> files(3);
        c.files(files);
        SaveWindow s(files);
        selectRows(s.w, {0, 1, 2});
        c.type(s.w);
        const auto boxes = s.save();
        ASSERT_EQ(boxes.size(), 1u);
        // In the first case the first file already holds 12, so only two of the three change and
        // the box reads "Metadata saved to 2 file(s)".
        EXPECT_EQ(boxes[0].text, s.summaryForChangedFiles());
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(i);
            Production expected = files[i];
            c.expect(expected);
            expectFileAsFixture(s.paths[i], expected);
        }
    }
}

TEST(SaveEdits, NoSuccessBoxWhenNoFileWasSaved)
{
    SaveWindow s(std::vector<Production>(1));
    selectRows(s.w, {0});
    setText(Peer::sceneEdit(s.w), "12A");
    // With the only file gone no write can succeed, so the error box is followed by the no-changes
    // summary instead of Success.
    fs::remove(s.paths[0]);
    const auto boxes = s.save();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[1].title, "Save");
    EXPECT_EQ(boxes[1].text, "No changes were saved.");
    // The edits are dropped after a failed save too, so nothing stays pending for a file that is
    // gone.
    EXPECT_FALSE(Peer::editsPending(s.w));
}
