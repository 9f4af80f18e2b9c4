/*
 * Builds a metadata window around hand-made records, moves the row selection and compares what
 * each pane then shows with the expected text. A test hands its records to a DisplayWindow,
 * selects rows with selectRows and reads the widgets through Peer, so the window's own selection
 * handling runs on each move. Two notations matter throughout: labels and the timecode button
 * carry a dash as their text, while editable fields carry it as a placeholder, which fieldShows
 * reports with a prefix. The later tests cover the other direction: which actions count as edits
 * and switch Save on, and which must leave it off.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EditingTestSupport.h"

using editing::Peer;
using editing::selectRows;

namespace {

// Expected text of a label or of the timecode button that has no single value to show, whether
// because nothing is selected, a value is missing or several files are shown.
const QString kDash = QStringLiteral("\u2014");

// A record as the reader would give it, with every pane value set.
BwfMetadata fullRecord(const std::string& name)
{
    BwfMetadata m;
    m.filename = name;
    m.sampleRate = 48000;
    m.channels = 2;
    m.bitsPerSample = 24;
    m.timeReference = 175752000;   // 01:01:01:12 at 48 kHz, 25 fps
    m.tcSampleRate = 48000;
    m.frameRate = 25.0;
    m.ubits = "$12345678";
    m.scene = "12A";
    m.take = "4";
    m.project = "Dune";
    m.tape = "T01";
    m.notes = "plane\noverhead";
    m.circled = true;
    // Opposite to circled, so a pane that swapped the two check boxes would fail.
    m.wildTrack = false;
    // Channel numbers 3 and 4 differ from the list positions 1 and 2, so a table that mixed up its
    // first two columns would be caught.
    m.tracks = {{3, "Boom", "BOOM"}, {4, "Lav", "LAV"}};
    m.duration = 3725.2;
    return m;
}

// A window whose rows hold exactly the given records. The rows are listed
// from paths that do not exist, then their records are replaced, so the
// display sees the records and nothing else.
class DisplayWindow {
public:
    // Row i ends up holding records[i]: the paths are added in record order and each record is
    // then overwritten by index. The overwriting has to follow addFiles, which creates the entries
    // it writes to, and has to precede the first selectRows, since the panes are compared with the
    // replaced records.
    explicit DisplayWindow(const std::vector<BwfMetadata>& records)
    {
        QList<QString> paths;
        for (size_t i = 0; i < records.size(); ++i)
            paths.push_back(QStringLiteral("/nonexistent/quillox/file%1.wav").arg(i));
        Peer::addFiles(w, paths);
        for (size_t i = 0; i < records.size(); ++i)
            Peer::fileMetadata(w)[i] = records[i];
    }
    // Built before the constructor body runs, so addFiles already has a complete window. Tests
    // keep references to it, hence the DisplayWindow must outlive those references and any lambda
    // that captured them.
    MetadataManagerWindow w;
};

// Gives back the string that was set on the label, tags included, so it cannot tell whether the
// label renders markup; that needs a look at textFormat as well.
QString label(QLabel* l)
{
    return l->text();
}

QString fieldText(QLineEdit* edit)
{
    return edit->text();
}

// Overload for multi-line fields. With the QLineEdit one it lets fieldShows treat both kinds of
// editor alike; line breaks come back as \n, which is how the notes are compared.
QString fieldText(QTextEdit* edit)
{
    return edit->toPlainText();
}

// What an editable field shows: its text, or its placeholder when it is
// empty, told apart so that a mark typed into the field cannot pass for one.
template <typename Edit>
QString fieldShows(Edit* edit)
{
    const QString text = fieldText(edit);
    // A placeholder counts only while the field is empty, as Qt displays it only then. Empty text
    // with a dash placeholder gives "placeholder —", a typed dash gives "—", and an empty field
    // with no placeholder gives an empty string.
    if (text.isEmpty() && !edit->placeholderText().isEmpty())
        return QStringLiteral("placeholder ") + edit->placeholderText();
    return text;
}

// What fieldShows returns for a field marked as differing. Compare it with fieldShows results
// only; the field's own text is empty in that state.
const QString kMarkPlaceholder = QStringLiteral("placeholder \u2014");

} // namespace

// With no rows selected the panes must hold nothing of the file shown before, and neither Save nor
// Remove may be available.
TEST(SelectionDisplay, NoSelectionShowsDashesAndEmptyFields)
{
    DisplayWindow d({fullRecord("a.wav")});
    MetadataManagerWindow& w = d.w;
    // A file is shown first so that the panes have something to lose. Clearing the selection of a
    // window that was never filled would pass even if the old values were left standing.
    selectRows(w, {0});
    selectRows(w, {});

    EXPECT_EQ(label(Peer::currentFileLabel(w)), kDash);
    EXPECT_EQ(label(Peer::channelsLabel(w)), kDash);
    for (QLineEdit* e : {Peer::sceneEdit(w), Peer::takeEdit(w), Peer::projectEdit(w), Peer::tapeEdit(w)})
        EXPECT_TRUE(e->text().isEmpty());
    EXPECT_TRUE(Peer::notesEdit(w)->toPlainText().isEmpty());
    EXPECT_FALSE(Peer::circledCheck(w)->isChecked());
    EXPECT_FALSE(Peer::wildTrackCheck(w)->isChecked());
    for (QLabel* l : {Peer::sampleRateLabel(w), Peer::tcSampleRateLabel(w), Peer::frameRateLabel(w),
                      Peer::lengthLabel(w), Peer::samplesSinceMidnightLabel(w), Peer::userBitsLabel(w),
                      Peer::bitDepthLabel(w)})
        EXPECT_EQ(l->text(), kDash);
    EXPECT_EQ(Peer::timecodeButton(w)->text(), kDash);
    EXPECT_EQ(Peer::trackTable(w)->rowCount(), 0);
    EXPECT_FALSE(Peer::saveButton(w)->isEnabled());
    EXPECT_FALSE(Peer::removeButton(w)->isEnabled());
}

TEST(SelectionDisplay, OneFileShowsEveryValueOfItsRecord)
{
    // The second, default record is never selected; it is there so that values taken from the
    // wrong row would show up as mismatches.
    DisplayWindow d({fullRecord("a.wav"), BwfMetadata{}});
    MetadataManagerWindow& w = d.w;
    selectRows(w, {0});

    EXPECT_TRUE(Peer::removeButton(w)->isEnabled());
    EXPECT_EQ(label(Peer::currentFileLabel(w)), "a.wav");
    EXPECT_EQ(label(Peer::channelsLabel(w)), "2");
    EXPECT_EQ(Peer::sceneEdit(w)->text(), "12A");
    EXPECT_EQ(Peer::takeEdit(w)->text(), "4");
    EXPECT_TRUE(Peer::takeEdit(w)->isEnabled());
    EXPECT_TRUE(Peer::circledCheck(w)->isChecked());
    EXPECT_FALSE(Peer::wildTrackCheck(w)->isChecked());
    EXPECT_EQ(Peer::projectEdit(w)->text(), "Dune");
    EXPECT_EQ(Peer::tapeEdit(w)->text(), "T01");
    EXPECT_EQ(Peer::notesEdit(w)->toPlainText(), "plane\noverhead");
    EXPECT_EQ(label(Peer::sampleRateLabel(w)), "48000 Hz");
    EXPECT_EQ(label(Peer::tcSampleRateLabel(w)), "48000 Hz");
    EXPECT_EQ(label(Peer::frameRateLabel(w)), "25 fps");
    // 175752000 / 48000 is 3661.5 seconds, or 01:01:01 and a half. Half a second at 25 fps is 12.5
    // frames, and the part frame is dropped, not rounded up.
    EXPECT_EQ(Peer::timecodeButton(w)->text(), "01:01:01:12");
    // 3725.2 seconds is one hour, two minutes and 5.2 seconds; the fraction is dropped.
    EXPECT_EQ(label(Peer::lengthLabel(w)), "01:02:05");
    EXPECT_EQ(label(Peer::samplesSinceMidnightLabel(w)), "175752000");
    EXPECT_EQ(label(Peer::userBitsLabel(w)), "$12345678");
    EXPECT_EQ(label(Peer::bitDepthLabel(w)), "24 bit");

    QTableWidget* tracks = Peer::trackTable(w);
    // Asserted, not merely expected, because the loop below indexes rows 0 and 1.
    ASSERT_EQ(tracks->rowCount(), 2);
    // Columns are the one-based position in the track list, the channel number, the name and the
    // function, in that order.
    const char* expected[2][4] = {{"1", "3", "Boom", "BOOM"}, {"2", "4", "Lav", "LAV"}};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "track cell " << r << "," << c);
            // item() returns null for a cell that was never filled, and the next lines dereference
            // it.
            ASSERT_NE(tracks->item(r, c), nullptr);
            EXPECT_EQ(tracks->item(r, c)->text(), expected[r][c]);
            // Interleave and channel tell the writer which track is which.
            EXPECT_EQ(bool(tracks->item(r, c)->flags() & Qt::ItemIsEditable), c >= 2);
        }
    }
    EXPECT_FALSE(Peer::saveButton(w)->isEnabled()) << "showing a file is not an edit";
    EXPECT_FALSE(Peer::editsPending(w));
}

// File names and user bits are the file's own text: one that looks like
// markup ("<b>..." is a legal file name) is shown as it is, not rendered.
TEST(SelectionDisplay, ValuesThatLookLikeMarkupAreShownAsTheyAre)
{
    BwfMetadata m = fullRecord("<b>Sc 12</b> take.wav");
    m.ubits = "<i>12345678";
    DisplayWindow d({m});
    MetadataManagerWindow& w = d.w;
    selectRows(w, {0});
    for (QLabel* l : {Peer::currentFileLabel(w), Peer::userBitsLabel(w)}) {
        SCOPED_TRACE(l->text().toStdString());
        // Guards the test's own premise: if Qt did not take these strings for rich text, a label
        // left on automatic format detection would show them plainly too and the test would prove
        // nothing.
        ASSERT_TRUE(Qt::mightBeRichText(l->text()));
        // The format is what decides the rendering. The text comparisons below would hold even for
        // a label that drew the name in bold.
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(label(Peer::currentFileLabel(w)), "<b>Sc 12</b> take.wav");
    EXPECT_EQ(label(Peer::userBitsLabel(w)), "<i>12345678");
}

// Each case alters one full record, shows it alone and reads a single pane. Zero is not treated
// alike everywhere: sample rate, bit depth and channel count show it as a number, while frame
// rate, start, duration and an unusable timecode rate turn into a dash.
TEST(SelectionDisplay, OneFileMissingAndZeroValues)
{
    struct Case {
        const char* what;
        std::function<void(BwfMetadata&)> change;
        // Reads the one pane the case is about; the other panes are not checked.
        std::function<QString(MetadataManagerWindow&)> shown;
        QString expected;
    };
    // The start position is counted at the timecode rate, or at the sample rate when that is zero.
    // In the 96 kHz case 175752000 / 96000 is 1830.75 seconds, so 00:30:30 plus 0.75 of 25 frames,
    // 18.75, cut to 18. A start of zero counts as no start, so it gives a dash and not
    // 00:00:00:00. Frame rates show up to three decimals here without padding: 24000/1001 becomes
    // 23.976, while 25.0 stays 25.
    const std::vector<Case> cases = {
        {"timecode rate falls back to the sample rate", [](BwfMetadata& m) { m.tcSampleRate = 0; },
         [](MetadataManagerWindow& w) { return label(Peer::tcSampleRateLabel(w)); }, "48000 Hz"},
        {"no rate at all", [](BwfMetadata& m) { m.tcSampleRate = 0; m.sampleRate = 0; },
         [](MetadataManagerWindow& w) { return label(Peer::tcSampleRateLabel(w)); }, kDash},
        {"zero sample rate still shown", [](BwfMetadata& m) { m.sampleRate = 0; },
         [](MetadataManagerWindow& w) { return label(Peer::sampleRateLabel(w)); }, "0 Hz"},
        {"23.976 keeps its decimals", [](BwfMetadata& m) { m.frameRate = 24000.0 / 1001.0; },
         [](MetadataManagerWindow& w) { return label(Peer::frameRateLabel(w)); }, "23.976 fps"},
        {"29.97", [](BwfMetadata& m) { m.frameRate = 29.97; },
         [](MetadataManagerWindow& w) { return label(Peer::frameRateLabel(w)); }, "29.97 fps"},
        {"no frame rate", [](BwfMetadata& m) { m.frameRate = 0; },
         [](MetadataManagerWindow& w) { return label(Peer::frameRateLabel(w)); }, kDash},
        {"no frame rate, no timecode", [](BwfMetadata& m) { m.frameRate = 0; },
         [](MetadataManagerWindow& w) { return Peer::timecodeButton(w)->text(); }, kDash},
        {"no start: timecode", [](BwfMetadata& m) { m.timeReference = 0; },
         [](MetadataManagerWindow& w) { return Peer::timecodeButton(w)->text(); }, kDash},
        {"no start: samples", [](BwfMetadata& m) { m.timeReference = 0; },
         [](MetadataManagerWindow& w) { return label(Peer::samplesSinceMidnightLabel(w)); }, kDash},
        {"start counted at the sample rate", [](BwfMetadata& m) { m.tcSampleRate = 0; m.sampleRate = 96000; },
         [](MetadataManagerWindow& w) { return Peer::timecodeButton(w)->text(); }, "00:30:30:18"},
        {"zero bit depth", [](BwfMetadata& m) { m.bitsPerSample = 0; },
         [](MetadataManagerWindow& w) { return label(Peer::bitDepthLabel(w)); }, "0 bit"},
        {"zero channels", [](BwfMetadata& m) { m.channels = 0; },
         [](MetadataManagerWindow& w) { return label(Peer::channelsLabel(w)); }, "0"},
        {"no user bits", [](BwfMetadata& m) { m.ubits.clear(); },
         [](MetadataManagerWindow& w) { return label(Peer::userBitsLabel(w)); }, kDash},
        {"no duration", [](BwfMetadata& m) { m.duration = 0; },
         [](MetadataManagerWindow& w) { return label(Peer::lengthLabel(w)); }, kDash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record and window per case, so no change carries over into the next.
        BwfMetadata m = fullRecord("a.wav");
        c.change(m);
        DisplayWindow d({m});
        selectRows(d.w, {0});
        EXPECT_EQ(c.shown(d.w), c.expected);
    }
}

// Three records, identical but for the file name, are changed by each case and then selected
// together. Panes fall into two groups: some show a value when all the files agree on it, others
// give the mark however equal the values are.
TEST(SelectionDisplay, SeveralFilesShowCommonValuesOrTheMark)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<BwfMetadata>&)> change;
        std::function<QString(MetadataManagerWindow&)> shown;
        QString expected;
    };
    auto scene = [](MetadataManagerWindow& w) { return fieldShows(Peer::sceneEdit(w)); };
    // Turns the box state into text so that check boxes fit the same table as the string panes.
    // The lambdas below capture it by reference, which holds because the table lives in the same
    // scope.
    auto ticked = [](QCheckBox* box) { return box->isChecked() ? QStringLiteral("ticked") : QStringLiteral("unticked"); };
    // A common empty scene is still common, so it shows as empty and not as the mark. A check box
    // is ticked only if all the files have the flag: two circled out of three give unticked. Take,
    // timecode, length, samples, user bits and bit depth show the mark although the three records
    // agree on them. The timecode rate does not fall back to the shared 48000 Hz sample rate here,
    // unlike with a single file.
    const std::vector<Case> cases = {
        {"same scene", [](auto&) {}, scene, "12A"},
        {"scenes differ", [](auto& r) { r[1].scene = "12B"; }, scene, kMarkPlaceholder},
        {"scene differs only in case", [](auto& r) { r[1].scene = "12a"; }, scene, kMarkPlaceholder},
        {"no scene anywhere", [](auto& r) { for (auto& m : r) m.scene.clear(); }, scene, ""},
        {"two of three circled", [](auto& r) { r[2].circled = false; },
         [&](MetadataManagerWindow& w) { return ticked(Peer::circledCheck(w)); }, "unticked"},
        {"all circled", [](auto&) {}, [&](MetadataManagerWindow& w) { return ticked(Peer::circledCheck(w)); },
         "ticked"},
        {"all wild", [](auto& r) { for (auto& m : r) m.wildTrack = true; },
         [&](MetadataManagerWindow& w) { return ticked(Peer::wildTrackCheck(w)); }, "ticked"},
        {"notes differ", [](auto& r) { r[0].notes = "wind"; },
         [](MetadataManagerWindow& w) { return fieldShows(Peer::notesEdit(w)); }, kMarkPlaceholder},
        {"same notes", [](auto&) {}, [](MetadataManagerWindow& w) { return fieldShows(Peer::notesEdit(w)); },
         "plane\noverhead"},
        {"projects differ", [](auto& r) { r[2].project = "Arrakis"; },
         [](MetadataManagerWindow& w) { return fieldShows(Peer::projectEdit(w)); }, kMarkPlaceholder},
        {"same project", [](auto&) {}, [](MetadataManagerWindow& w) { return fieldShows(Peer::projectEdit(w)); },
         "Dune"},
        {"tapes differ", [](auto& r) { r[2].tape = "T02"; },
         [](MetadataManagerWindow& w) { return fieldShows(Peer::tapeEdit(w)); }, kMarkPlaceholder},
        {"channels differ", [](auto& r) { r[1].channels = 1; },
         [](MetadataManagerWindow& w) { return label(Peer::channelsLabel(w)); }, kDash},
        {"same channels", [](auto&) {}, [](MetadataManagerWindow& w) { return label(Peer::channelsLabel(w)); },
         "2"},
        {"same sample rate", [](auto&) {}, [](MetadataManagerWindow& w) { return label(Peer::sampleRateLabel(w)); },
         "48000 Hz"},
        {"no timecode rate: no fall-back", [](auto& r) { for (auto& m : r) m.tcSampleRate = 0; },
         [](MetadataManagerWindow& w) { return label(Peer::tcSampleRateLabel(w)); }, kDash},
        {"same timecode rate", [](auto&) {},
         [](MetadataManagerWindow& w) { return label(Peer::tcSampleRateLabel(w)); }, "48000 Hz"},
        {"frame rates differ", [](auto& r) { r[0].frameRate = 24.0; },
         [](MetadataManagerWindow& w) { return label(Peer::frameRateLabel(w)); }, kDash},
        {"same frame rate", [](auto&) {}, [](MetadataManagerWindow& w) { return label(Peer::frameRateLabel(w)); },
         "25 fps"},
        {"count", [](auto&) {}, [](MetadataManagerWindow& w) { return label(Peer::currentFileLabel(w)); },
         "3 files selected"},
        {"take", [](auto&) {}, [](MetadataManagerWindow& w) { return fieldShows(Peer::takeEdit(w)); },
         kMarkPlaceholder},
        {"timecode", [](auto&) {}, [](MetadataManagerWindow& w) { return Peer::timecodeButton(w)->text(); }, kDash},
        {"length", [](auto&) {}, [](MetadataManagerWindow& w) { return label(Peer::lengthLabel(w)); }, kDash},
        {"samples", [](auto&) {},
         [](MetadataManagerWindow& w) { return label(Peer::samplesSinceMidnightLabel(w)); }, kDash},
        {"user bits", [](auto&) {}, [](MetadataManagerWindow& w) { return label(Peer::userBitsLabel(w)); }, kDash},
        {"bit depth", [](auto&) {}, [](MetadataManagerWindow& w) { return label(Peer::bitDepthLabel(w)); }, kDash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BwfMetadata> records = {fullRecord("a.wav"), fullRecord("b.wav"), fullRecord("c.wav")};
        c.change(records);
        DisplayWindow d(records);
        selectRows(d.w, {0, 1, 2});
        EXPECT_EQ(c.shown(d.w), c.expected);
        // These three hold for any selection of several files, so they are checked in each case:
        // take cannot be edited, no tracks are listed, and showing the files is not an edit.
        EXPECT_FALSE(Peer::takeEdit(d.w)->isEnabled());
        EXPECT_EQ(Peer::trackTable(d.w)->rowCount(), 0);
        EXPECT_FALSE(Peer::saveButton(d.w)->isEnabled());
    }
}

TEST(SelectionDisplay, CommonValuesLookOnlyAtTheSelectedRows)
{
    std::vector<BwfMetadata> records = {fullRecord("a.wav"), fullRecord("b.wav"), fullRecord("c.wav")};
    // The odd record sits between the two selected ones. Code that compared the whole range from
    // first to last row, or the whole list, would find a difference and show the mark.
    records[1].scene = "99";
    records[1].circled = false;
    DisplayWindow d(records);
    selectRows(d.w, {0, 2});
    EXPECT_EQ(label(Peer::currentFileLabel(d.w)), "2 files selected");
    EXPECT_EQ(Peer::sceneEdit(d.w)->text(), "12A");
    EXPECT_TRUE(Peer::circledCheck(d.w)->isChecked());

    // Bringing the odd row into the selection must turn the common scene into the mark and untick
    // the box, so the result is worked out anew for each selection.
    selectRows(d.w, {0, 1});
    EXPECT_EQ(fieldShows(Peer::sceneEdit(d.w)), kMarkPlaceholder);
    EXPECT_FALSE(Peer::circledCheck(d.w)->isChecked());
}

// The mark of differing values is a placeholder only while several files are
// shown; one file or none shows plain texts, a stored "—" included.
TEST(SelectionDisplay, MarkPlaceholderFollowsTheSelection)
{
    std::vector<BwfMetadata> records = {fullRecord("a.wav"), fullRecord("b.wav")};
    records[1].scene = "12B";
    records[1].take = "5";
    // A stored dash looks like the mark on screen. Shown alone it must come back from fieldShows
    // as plain text, without the placeholder prefix.
    records[1].project = "\u2014";
    records[1].tape = "T02";
    records[1].notes = "wind";
    DisplayWindow d(records);
    MetadataManagerWindow& w = d.w;
    struct Field {
        const char* what;
        std::function<QString()> shows;
        QString second;   // what it shows for the second file alone
    };
    const std::vector<Field> fields = {
        {"scene", [&] { return fieldShows(Peer::sceneEdit(w)); }, "12B"},
        {"take", [&] { return fieldShows(Peer::takeEdit(w)); }, "5"},
        {"project", [&] { return fieldShows(Peer::projectEdit(w)); }, kDash},
        {"tape", [&] { return fieldShows(Peer::tapeEdit(w)); }, "T02"},
        {"notes", [&] { return fieldShows(Peer::notesEdit(w)); }, "wind"},
    };
    // The order matters: the mark is shown, replaced by one file, shown again and then replaced by
    // no file. A placeholder left behind would go unnoticed where text covers it, but shows in the
    // last step, where the fields are empty.
    for (const std::vector<int>& rows : std::vector<std::vector<int>>{{0, 1}, {1}, {0, 1}, {}}) {
        selectRows(w, rows);
        for (const Field& f : fields) {
            SCOPED_TRACE(testing::Message() << f.what << " with " << rows.size() << " rows");
            // Two rows differ in each listed field, or it is take, which is marked for several
            // files anyway; one row is always the second file; no rows leave text and placeholder
            // both empty.
            const QString expected = rows.size() == 2 ? kMarkPlaceholder : rows.size() == 1 ? f.second : "";
            EXPECT_EQ(f.shows(), expected);
        }
    }
    // Labels and the timecode button keep the mark as their text.
    selectRows(w, {0, 1});
    EXPECT_EQ(Peer::timecodeButton(w)->text(), kDash);
    EXPECT_EQ(label(Peer::userBitsLabel(w)), kDash);
}

// Take is editable for exactly one file. Going from several files to none and then to one checks
// that the field is switched back on and refilled, not just switched off.
TEST(SelectionDisplay, TakeFieldFollowsTheSelection)
{
    DisplayWindow d({fullRecord("a.wav"), fullRecord("b.wav")});
    MetadataManagerWindow& w = d.w;
    selectRows(w, {0, 1});
    EXPECT_FALSE(Peer::takeEdit(w)->isEnabled());
    selectRows(w, {});
    EXPECT_FALSE(Peer::takeEdit(w)->isEnabled());
    EXPECT_TRUE(Peer::takeEdit(w)->text().isEmpty());
    selectRows(w, {1});
    EXPECT_TRUE(Peer::takeEdit(w)->isEnabled());
    EXPECT_EQ(Peer::takeEdit(w)->text(), "4");
}

TEST(SelectionDisplay, EveryKindOfUserEditEnablesSave)
{
    struct Case {
        const char* what;
        std::function<void(MetadataManagerWindow&)> edit;
    };
    // Text goes in as key presses and the boxes are clicked, as a user would do it. Track cells
    // are set through their item, which makes the table emit itemChanged; columns 2 and 3 are the
    // editable name and function.
    const std::vector<Case> cases = {
        {"scene typed", [](auto& w) { QTest::keyClicks(Peer::sceneEdit(w), "B"); }},
        {"take typed", [](auto& w) { QTest::keyClicks(Peer::takeEdit(w), "2"); }},
        {"project typed", [](auto& w) { QTest::keyClicks(Peer::projectEdit(w), "x"); }},
        {"tape typed", [](auto& w) { QTest::keyClicks(Peer::tapeEdit(w), "x"); }},
        {"notes typed", [](auto& w) { QTest::keyClicks(Peer::notesEdit(w), "x"); }},
        {"circled clicked", [](auto& w) { Peer::circledCheck(w)->click(); }},
        {"wild track clicked", [](auto& w) { Peer::wildTrackCheck(w)->click(); }},
        {"track name edited", [](auto& w) { Peer::trackTable(w)->item(0, 2)->setText("Mid"); }},
        {"track function edited", [](auto& w) { Peer::trackTable(w)->item(1, 3)->setText("MS"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayWindow d({fullRecord("a.wav"), fullRecord("b.wav")});
        MetadataManagerWindow& w = d.w;
        selectRows(w, {0});
        // Save has to be off beforehand, or finding it on after the edit would prove nothing.
        ASSERT_FALSE(Peer::saveButton(w)->isEnabled());
        c.edit(w);
        EXPECT_TRUE(Peer::editsPending(w));
        EXPECT_TRUE(Peer::saveButton(w)->isEnabled());

        // Moving the selection asks about the edit first; discarded, it is
        // gone, and Save stays off for the next file until it is edited.
        {
            // Must exist, with its answer set, before the selection moves, because the question
            // comes up during selectRows. The block ends its life once the box has been dealt
            // with.
            editing::ModalCloser closer;
            closer.answer = editing::answerWith(QStringLiteral("Discard"));
            selectRows(w, {1});
            // Stops the test before boxes[0] is read if no question appeared, and also catches one
            // asked twice.
            ASSERT_EQ(closer.boxes.size(), 1u);
            EXPECT_EQ(closer.boxes[0].title, "Unsaved Changes");
        }
        EXPECT_FALSE(Peer::editsPending(w));
        EXPECT_FALSE(Peer::saveButton(w)->isEnabled());
        EXPECT_EQ(label(Peer::currentFileLabel(w)), "b.wav");
    }
}

TEST(SelectionDisplay, RemovalAndClearingDropPendingEdits)
{
    // Neither asks about the edits it drops.
    editing::ModalCloser closer;
    {
        DisplayWindow d({fullRecord("a.wav"), fullRecord("b.wav"), fullRecord("c.wav")});
        MetadataManagerWindow& w = d.w;
        selectRows(w, {0});
        QTest::keyClicks(Peer::sceneEdit(w), "B");
        // Removing the selected row shifts the others up, so row 0 is b.wav when it is selected
        // next.
        Peer::removeButton(w)->click();
        EXPECT_FALSE(Peer::editsPending(w));
        selectRows(w, {0});
        EXPECT_FALSE(Peer::saveButton(w)->isEnabled());
        EXPECT_EQ(label(Peer::currentFileLabel(w)), "b.wav");
    }
    {
        DisplayWindow d({fullRecord("a.wav"), fullRecord("b.wav")});
        MetadataManagerWindow& w = d.w;
        selectRows(w, {1});
        Peer::circledCheck(w)->click();
        Peer::clearButton(w)->click();
        EXPECT_FALSE(Peer::editsPending(w));
        EXPECT_FALSE(Peer::saveButton(w)->isEnabled());
        EXPECT_EQ(label(Peer::currentFileLabel(w)), kDash);
        EXPECT_TRUE(Peer::sceneEdit(w)->text().isEmpty());
    }
    // The closer spans both blocks, window destruction included, so an empty list means that no
    // question came up at any point.
    EXPECT_TRUE(closer.boxes.empty());
}

// Filling the panes changes the same widgets a user edits. If those changes were announced as
// edits, merely selecting a file would switch Save on and lead to questions about unsaved changes.
TEST(SelectionDisplay, FillingThePanesSendsNoEdit)
{
    std::vector<BwfMetadata> records = {fullRecord("a.wav"), fullRecord("b.wav"), BwfMetadata{}};
    records[1].scene = "7";
    records[1].circled = false;
    records[1].wildTrack = true;
    DisplayWindow d(records);
    MetadataManagerWindow& w = d.w;
    // textChanged is also emitted for text set by code, so a count of zero means that the signal
    // is held back while the panes are filled. The spies are attached before the first selection
    // so that the first filling is counted too.
    QSignalSpy sceneSpy(Peer::sceneEdit(w), &QLineEdit::textChanged);
    QSignalSpy boxSpy(Peer::circledCheck(w), &QCheckBox::stateChanged);
    QSignalSpy trackSpy(Peer::trackTable(w), &QTableWidget::itemChanged);
    // Neighbouring steps differ in value: going from row 0 to row 1 changes the scene from 12A to
    // 7 and unticks circled, so signals that were not held back would be emitted. The steps also
    // pass through one, several and no files.
    for (const std::vector<int>& rows : std::vector<std::vector<int>>{{0}, {1}, {0, 1}, {2}, {}, {0, 1, 2}, {1}}) {
        selectRows(w, rows);
        EXPECT_FALSE(Peer::editsPending(w));
        EXPECT_FALSE(Peer::saveButton(w)->isEnabled());
    }
    EXPECT_EQ(sceneSpy.count(), 0);
    EXPECT_EQ(boxSpy.count(), 0);
    EXPECT_EQ(trackSpy.count(), 0);
}
