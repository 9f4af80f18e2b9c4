/*
 * Checks how a typed start timecode becomes a sample count, from the text conversion up to the
 * saved file. The first tests call the parsing, refusal and shaping functions directly with tables
 * of cases. The window tests click the timecode button while a ModalCloser, set up before the
 * click, handles the modal dialog; drive supplies the callback that records how the dialog opened,
 * types digits and presses a button. An accepted new text sets pendingTimecodeStart, discarding it
 * on a change of selection resets it to 0, and a save writes it to the file and resets it too.
 */
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BwfMetadataReader.h"
#include "Corpus.h"
#include "EditingTestSupport.h"
#include "TimecodeInput.h"

using editing::ModalCloser;
using editing::Peer;
using editing::selectRows;

namespace {

// The timecode button shows this dash when the selected file has no timecode, so tests compare
// with it to tell such a file from one that has a start.
const QString kDash = QStringLiteral("\u2014");

// Presses Save with one file selected and expects the one "Success" box.
void saveOneFile(MetadataManagerWindow& w)
{
    // The closer has to be in place before the click, because the message box is modal and click
    // does not return until it is closed. ASSERT_EQ only returns from this function, so callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    ModalCloser closer;
    Peer::saveButton(w)->click();
    ASSERT_EQ(closer.boxes.size(), 1u);
    EXPECT_EQ(closer.boxes[0].text, "Metadata saved to 1 file(s)");
}

// A line edit wired like the dialog's field.
struct ShapedEdit {
    explicit ShapedEdit(bool dropFrame = false)
    {
        // Eight digits and three separators make 11 characters, so a full field takes no further
        // key.
        edit.setMaxLength(11);
        // The edit is also the context object, so the connection ends with it. The lambda keeps a
        // pointer to this ShapedEdit, which must stay at its address; the QLineEdit member already
        // rules out copying and moving it.
        QObject::connect(&edit, &QLineEdit::textChanged, &edit,
                         [this, dropFrame] { autoFormatTimecodeInput(&edit, dropFrame); });
    }
    QLineEdit edit;
};

// Searches the children of parent at every depth and compares the text exactly, so a label with a
// mnemonic such as "&OK" would not match. The result is null when no button fits, and the caller
// has to handle that.
QPushButton* buttonNamed(QWidget* parent, const QString& text)
{
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// What the dialog looked like when it opened, and what the test typed.
struct DialogRun {
    // Left empty, the field keeps the text it opened with, which is how the tests accept the
    // filled start unchanged.
    QString typed;              // keys typed after opening (replacing the selection)
    // False presses Cancel in place of OK.
    bool accept = true;
    QString openedWith;         // filled in from the dialog
    bool openedAllSelected = false;
    QString title;
    QSize size;
    QString prompt;
    QString placeholder;
    int maxLength = 0;
};

// The callback holds a reference to run, so run must be declared before the ModalCloser and live
// until the click has returned. It records the opening state first and types afterwards, because
// typing replaces the text and the selection it has to report.
std::function<void(QDialog*)> drive(DialogRun& run)
{
    return [&run](QDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        // Rejecting a dialog without a line edit ends its modal loop, so the test fails on its own
        // checks and does not hang.
        if (!edit) {
            dialog->reject();
            return;
        }
        run.openedWith = edit->text();
        // An empty field has nothing to select, so it counts as fully selected.
        run.openedAllSelected = edit->text().isEmpty() || edit->selectedText() == edit->text();
        run.title = dialog->windowTitle();
        run.size = dialog->size();
        if (auto* label = dialog->findChild<QLabel*>())
            run.prompt = label->text();
        run.placeholder = edit->placeholderText();
        run.maxLength = edit->maxLength();
        // The keys reach the field one at a time, as a user's would, and the separators are put in
        // on the way. Typed text therefore needs digits only: "02003012" ends as 02:00:30:12.
        if (!run.typed.isEmpty())
            QTest::keyClicks(edit, run.typed);
        // The text decides which button is pressed, and a dialog without that button is rejected
        // so that its modal loop still ends.
        QPushButton* button = buttonNamed(dialog, run.accept ? QStringLiteral("OK") : QStringLiteral("Cancel"));
        if (button)
            button->click();
        else
            dialog->reject();
    };
}

// Types `typed` into the dialog and presses OK: the "Invalid Timecode" box
// must say `warning`, or no box come when it is null.
void enterStart(MetadataManagerWindow& w, const char* typed, const char* warning)
{
    DialogRun run;
    run.typed = QString::fromLatin1(typed);
    ModalCloser closer(drive(run));
    Peer::timecodeButton(w)->click();
    ASSERT_EQ(closer.dialogsSeen, 1);
    // With no warning expected the check ends here. What the window then holds is left to the
    // caller, which knows the sample count.
    if (!warning) {
        EXPECT_TRUE(closer.boxes.empty());
        return;
    }
    ASSERT_EQ(closer.boxes.size(), 1u);
    EXPECT_EQ(closer.boxes[0].title, "Invalid Timecode");
    EXPECT_EQ(closer.boxes[0].text, warning);
    EXPECT_EQ(closer.boxes[0].icon, QMessageBox::Warning);
}

// One fixture file per test, listed in a fresh window.
class TimecodeWindow {
public:
    // Writes take0.wav, take1.wav and so on, one for each production, and adds them in that order.
    // The tests rely on it when they select a row by the index of its production.
    explicit TimecodeWindow(std::vector<editing::Production> productions)
    {
        QList<QString> paths;
        for (size_t i = 0; i < productions.size(); ++i)
            paths.push_back(editing::writeFixture(dir, "take" + std::to_string(i) + ".wav", productions[i]));
        Peer::addFiles(w, paths);
    }
    // Declared before the window and so destroyed after it: the directory outlives the window that
    // lists its files.
    TempDir dir;
    MetadataManagerWindow w;
};

} // namespace

// Zero is what parseTimecodeToSamples returns for a refused text, so a valid 00:00:00:00 cannot be
// told apart from a refusal. Otherwise the result is the frame number times the samples in a
// frame, rounded up. For 01:01:01:12 at 25 fps that is 3661 * 48000 + 12 * 1920 = 175751040.
TEST(ParseTimecodeToSamples, ConvertsOrRefuses)
{
    struct Case {
        const char* text;
        quint32 rate;
        double fps;
        bool dropFrame;
        // Unsigned 64 bits are needed: the largest case, (86399 + 2147483647) * 4294967295, lies
        // above the signed range.
        quint64 expected;
    };
    const double f29 = 30000.0 / 1001;
    // Drop frame skips labels 00 and 01 in each minute that is not a multiple of ten. For
    // 10:00:00;00 that leaves 1,080,000 - 2 * 540 = 1,078,920 frames, times 1601.6 samples. For
    // 00:10:00;00 it leaves 18000 - 18 = 17982 frames, or 28799971.2 samples, rounded up to
    // 28799972.
    const Case cases[] = {
        {"01:00:00:00", 48000, 25.0, false, 172800000},
        {"01:01:01:12", 48000, 25.0, false, 175751040},
        // Frames at the nominal rate in the timecode rate (48048 for a 1001
        // rate at 48 kHz), each to its first sample: 1601.6 rounds up to 1602.
        {"00:00:00:01", 48048, 29.97, false, 1602},
        {"00:00:00:01", 48048, 23.976, false, 2002},
        {"00:00:00:01", 48000, 23.976, false, 2000},   // a stamp that counts 48000 a timecode second
        {"00:00:00:01", 48000, 24.0, false, 2000},
        {"10:00:00:00", 48048, 24000.0 / 1001, false, 1729728000},
        {"10:00:00;00", 48048, f29, true, 1727998272},   // 1,078,920 drop-frame frames
        {"10:00:00:00", 48048, f29, true, 1727998272},
        {"00:01:00;02", 48048, f29, true, 2882880},
        {"00:01:00;00", 48048, f29, true, 0},            // a label the rule skips
        {"00:01:00;01", 48048, f29, true, 0},
        {"00:10:00;00", 48048, f29, true, 28799972},
        {"00:01:00;00", 48000, 25.0, false, 2880000},    // ";" on a file without drop frame
        {"00:00:30:30", 48000, 25.0, false, 1440000 + 57600},   // frames are not capped at the rate
        {"23:59:59:00", 48000, 25.0, false, 86399ull * 48000},
        {"00:00:00:00", 48000, 25.0, false, 0},
        {"24:00:00:00", 48000, 25.0, false, 0},
        {"10:60:00:00", 48000, 25.0, false, 0},
        {"10:00:60:00", 48000, 25.0, false, 0},
        {"-1:00:00:00", 48000, 25.0, false, 0},
        {"10:00:00:-1", 48000, 25.0, false, 0},
        {"10:00:00", 48000, 25.0, false, 0},
        {"10:00:00:00:00", 48000, 25.0, false, 0},
        {"10::00:00", 48000, 25.0, false, 0},
        {"10:0a:00:00", 48000, 25.0, false, 0},
        {"10;00:00:00", 48048, f29, true, 0},            // ";" only before the frames
        {"10:00:00;0;0", 48048, f29, true, 0},
        {"10:00;00", 48048, f29, true, 0},
        {"", 48000, 25.0, false, 0},
        {"01:00:00:00", 0, 25.0, false, 0},
        {"01:00:00:00", 48000, 0.0, false, 0},
        {"01:00:00:00", 48000, -25.0, false, 0},
        {"01:00:00:00", 48000, 0.3, false, 0},           // no whole frame rate to count in
        {"00:00:00:2147483647", 48000, 1e-300, false, 0},
        // The largest text and rate still fit 64 bits, exactly.
        {"23:59:59:2147483647", 4294967295u, 1.0, false, 9223743111291645570ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " at " << c.rate << " Hz, " << c.fps << " fps");
        EXPECT_EQ(parseTimecodeToSamples(QString::fromLatin1(c.text), c.rate, c.fps, c.dropFrame), c.expected);
    }
}

// The text drops any part of a frame, so a round trip leads to the first sample of the frame and
// not always to the input. At 25 fps, 175752000 shows as 01:01:01:12 and comes back as 175751040,
// which is 960 samples lower in a frame of 1920.
TEST(ParseTimecodeToSamples, InvertsTheRowTimecodeText)
{
    const struct {
        quint32 rate;
        double fps;
        bool dropFrame;
    } rates[] = {
        {48048, 24000.0 / 1001, false}, {48000, 24.0, false},          {48000, 25.0, false},
        {48048, 30000.0 / 1001, false}, {48048, 30000.0 / 1001, true}, {48000, 30.0, false},
        {48048, 60000.0 / 1001, false}, {96096, 30000.0 / 1001, true}, {48000, 29.97, false},
    };
    for (const auto& r : rates) {
        for (const quint64 samples : {172800000ull, 175752000ull, 2345328000ull, 2190940753ull}) {
            SCOPED_TRACE(testing::Message() << samples << " at " << r.rate << ", " << r.fps << (r.dropFrame ? " DF" : ""));
            const QString text = MetadataManagerWindow::formatTimecode(samples, r.rate, r.fps, r.dropFrame);
            // Back to the first sample of the same frame.
            const quint64 back = parseTimecodeToSamples(text, r.rate, r.fps, r.dropFrame);
            EXPECT_LE(back, samples);
            // The distance has to stay within one frame, with one sample of slack because a frame
            // start is rounded to a whole sample. At 48048 and 30 nominal frames the bound is
            // 1601.6 + 1.
            EXPECT_LT(samples - back, r.rate / std::round(r.fps) + 1);
            EXPECT_EQ(MetadataManagerWindow::formatTimecode(back, r.rate, r.fps, r.dropFrame), text);
            if (back > 0) {
                // The sample before must carry another label, or back would lie inside the frame
                // and not at its start. The test for back > 0 keeps back - 1 from wrapping around
                // in an unsigned type.
                EXPECT_NE(MetadataManagerWindow::formatTimecode(back - 1, r.rate, r.fps, r.dropFrame), text);
            }
        }
    }
}

// The refusal is stricter than the conversion. At 25 fps parseTimecodeToSamples does not cap the
// frames, so 00:00:00:25 would convert to the start of 00:00:01:00; here it is refused, because
// the user would read back something other than what was typed.
TEST(TimecodeEntryRefusal, SaysWhyAnEntryIsRefused)
{
    struct Case {
        QString text;
        quint32 rate;
        double fps;
        bool dropFrame;
        const char* refusal;   // "": taken
    };
    const double f29 = 30000.0 / 1001, f59 = 60000.0 / 1001;
    // At 59.94 fps drop frame skips four labels, so 00:01:00;04 is frame 3604 - 4 = 3600. In the
    // case with the damaged rate a frame lasts 48000 / 2000000 = 0.024 samples: frame 5 starts at
    // 0.12, is rounded up to sample 1, and sample 1 lies in frame 41, hence the text in the
    // message.
    const Case cases[] = {
        {"10:00:00:00", 48000, 25.0, false, ""},
        {"23:59:59:24", 48000, 25.0, false, ""},
        {"00:01:00;02", 48048, f29, true, ""},
        {"00:01:00;04", 48048, f59, true, ""},
        {"00:01:00:00", 48000, 25.0, false, ""},
        {"25:00:00:00", 48000, 25.0, false, "Hours run from 00 to 23."},
        {"-1:00:00:00", 48000, 25.0, false, "Hours run from 00 to 23."},
        {"00:60:00:00", 48000, 25.0, false, "Minutes run from 00 to 59."},
        {"00:00:60:00", 48000, 25.0, false, "Seconds run from 00 to 59."},
        {"00:00:00:25", 48000, 25.0, false, "Frames run from 00 to 24 at this frame rate."},
        {"00:00:00:60", 48048, f59, true, "Frames run from 00 to 59 at this frame rate."},
        {"00:00:00:00", 48000, 25.0, false, "00:00:00:00 stands for no timecode and cannot be set."},
        {"00:01:00;01", 48048, f29, true, "Drop-frame timecode has no 00:01:00;01: this minute starts at 00:01:00;02."},
        {"00:01:00;02", 48048, f59, true, "Drop-frame timecode has no 00:01:00;02: this minute starts at 00:01:00;04."},
        {"00:01:00:00", 48048, f59, true, "Drop-frame timecode has no 00:01:00;00: this minute starts at 00:01:00;04."},
        {"01:00:00:00", 0, 25.0, false, "This file states no rate to count timecode in."},
        {"01:00:00:00", 48000, 0.3, false, "This file states no rate to count timecode in."},
        // A damaged rate of frames shorter than a sample cannot hold every label.
        {"01:00:00:05", 48000, 2000000.0, false,
         "At this file's rates 01:00:00:05 cannot be stored; it would read back as 01:00:00:41."},
        {"10:0a:00:00", 48000, 25.0, false, "Please enter a complete timecode (HH:MM:SS:FF)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.toStdString() << " at " << c.rate << ", " << c.fps);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(timecodeEntryRefusal(c.text, c.rate, c.fps, c.dropFrame).toStdString(), c.refusal);
        // What is taken converts to a start.
        const quint64 samples = parseTimecodeToSamples(c.text, c.rate, c.fps, c.dropFrame);
        // Checked in this direction only, because a refused text may still convert to a sample
        // count.
        if (*c.refusal == '\0') {
            EXPECT_NE(samples, 0u);
        }
    }
}

// Anything but a digit is dropped, digits after the eighth are lost, and a separator goes between
// pairs only once a further digit follows. So "12" gets no trailing colon, and "1:2:3:4" loses its
// own colons and becomes "12:34".
TEST(TimecodeInputShaping, ShapesDigits)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},          {"1", "1"},          {"12", "12"},
        {"123", "12:3"},   {"123456", "12:34:56"}, {"1234567", "12:34:56:7"},
        {"12345678", "12:34:56:78"}, {"123456789", "12:34:56:78"}, {"ab", ""},
        {"1a2 b3", "12:3"}, {"1:2:3:4", "12:34"}, {"10:00:00:00", "10:00:00:00"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(shapeTimecodeDigits(QString::fromLatin1(in)), QString::fromLatin1(out));
    }
    // Digits of other scripts count as digits.
    EXPECT_EQ(shapeTimecodeDigits(QStringLiteral("\u0661\u0662\u0663")), QStringLiteral("\u0661\u0662:\u0663"));

    // Drop frame: ";" before the frames only.
    const std::pair<const char*, const char*> dropCases[] = {
        {"123456", "12:34:56"}, {"1234567", "12:34:56;7"}, {"12345678", "12:34:56;78"},
        {"10:00:00:00", "10:00:00;00"}, {"10:00:00;00", "10:00:00;00"},
    };
    for (const auto& [in, out] : dropCases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(shapeTimecodeDigits(QString::fromLatin1(in), true), QString::fromLatin1(out));
    }
}

// Backspace behind the separator removes no digit, so shaping restores the same text. The cursor
// has to return to 9, in front of the first frame digit, and not stay at 8, where the deletion
// left it.
TEST(TimecodeInputShaping, DropFrameSeparatorKeepsTheCursorBesideItsDigit)
{
    ShapedEdit s(true);
    QTest::keyClicks(&s.edit, "10000000");
    ASSERT_EQ(s.edit.text(), "10:00:00;00");
    EXPECT_EQ(s.edit.cursorPosition(), 11);
    s.edit.setCursorPosition(9);   // just after the ";"
    QTest::keyClick(&s.edit, Qt::Key_Backspace);
    EXPECT_EQ(s.edit.text(), "10:00:00;00");
    EXPECT_EQ(s.edit.cursorPosition(), 9);
}

// Shaping rewrites the text while the user types, so the cursor must also move past a separator
// that was just put in. After the third digit the text is "10:0" and the cursor belongs at 4; left
// at 3, the next digit would land in front of the last one.
TEST(TimecodeInputShaping, TypingDigitByDigitKeepsTheCursorAtTheEnd)
{
    ShapedEdit s;
    const char* expected[] = {"1", "10", "10:0", "10:00", "10:00:0", "10:00:00", "10:00:00:0", "10:00:00:00"};
    const char digits[] = "10000000";
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        QTest::keyClick(&s.edit, digits[i]);
        EXPECT_EQ(s.edit.text(), expected[i]);
        EXPECT_EQ(s.edit.cursorPosition(), s.edit.text().size());
    }
    // A ninth digit has no room.
    QTest::keyClick(&s.edit, '5');
    EXPECT_EQ(s.edit.text(), "10:00:00:00");
}

TEST(TimecodeInputShaping, PasteLettersAndDeletedColon)
{
    {
        ShapedEdit s;
        // Nine characters fit the limit of 11, so it is the shaping and not the field that cuts
        // off the 9.
        s.edit.insert(QStringLiteral("123456789"));   // what a paste does
        EXPECT_EQ(s.edit.text(), "12:34:56:78");
    }
    {
        ShapedEdit s;
        // The field has no validator, so the letter does get in; the change handler then takes it
        // out again.
        QTest::keyClick(&s.edit, 'a');
        EXPECT_EQ(s.edit.text(), "");
        QTest::keyClicks(&s.edit, "1x2");
        EXPECT_EQ(s.edit.text(), "12");
    }
    {
        ShapedEdit s;
        QTest::keyClicks(&s.edit, "10000000");
        ASSERT_EQ(s.edit.text(), "10:00:00:00");
        s.edit.setCursorPosition(3);   // just after the colon before the minutes
        QTest::keyClick(&s.edit, Qt::Key_Backspace);
        EXPECT_EQ(s.edit.text(), "10:00:00:00");
        EXPECT_EQ(s.edit.cursorPosition(), 3);
    }
    {
        // A digit typed in the middle: the cursor moves past the colon that
        // now follows it, ready for the next field.
        ShapedEdit s;
        // Seven digits give 10 characters and leave room for one key. With eight the field would
        // be full and would refuse a digit typed in the middle. Here the 2 goes in after the 1 and
        // the digits become 12000000.
        QTest::keyClicks(&s.edit, "1000000");
        s.edit.setCursorPosition(1);
        QTest::keyClick(&s.edit, '2');
        EXPECT_EQ(s.edit.text(), "12:00:00:00");
        EXPECT_EQ(s.edit.cursorPosition(), 3);
    }
}

TEST(NewTimecodeStart, NeedsExactlyOneSelectedFile)
{
    // Two files are enough for both wrong counts, none selected and more than one.
    TimecodeWindow t(std::vector<editing::Production>(2));
    struct Case {
        std::vector<int> rows;
        const char* message;
    };
    const Case cases[] = {
        {{}, "Please select a file first."},
        {{0, 1}, "Please select exactly one file to edit timecode."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        selectRows(t.w, c.rows);
        ModalCloser closer;
        Peer::timecodeButton(t.w)->click();
        ASSERT_EQ(closer.boxes.size(), 1u);
        EXPECT_EQ(closer.boxes[0].title, "Set New TC Start");
        EXPECT_EQ(closer.boxes[0].text, c.message);
        EXPECT_EQ(closer.boxes[0].icon, QMessageBox::Information);
        // The message comes in place of the dialog, so no timecode can be typed without a single
        // file to apply it to.
        EXPECT_EQ(closer.dialogsSeen, 0);
        EXPECT_EQ(Peer::pendingTimecodeStart(t.w), 0u);
    }
}

TEST(NewTimecodeStart, DialogOpensWithThePresentStartAndTakesTheNewOne)
{
    TimecodeWindow t(std::vector<editing::Production>(1));
    MetadataManagerWindow& w = t.w;
    selectRows(w, {0});
    ASSERT_EQ(Peer::timecodeButton(w)->text(), "01:00:00:00");

    DialogRun run;
    // These digits end as 02:00:30:12 only if they replace the opening text, which is why the
    // dialog has to open with that text selected.
    run.typed = "02003012";
    {
        // The inner scope ends this closer before the next one is set up, so two closers are not
        // alive at once.
        ModalCloser closer(drive(run));
        Peer::timecodeButton(w)->click();
        EXPECT_EQ(closer.dialogsSeen, 1);
        EXPECT_TRUE(closer.boxes.empty());
    }
    EXPECT_EQ(run.title, "Set New TC Start");
    EXPECT_EQ(run.size, QSize(280, 120));
    EXPECT_EQ(run.prompt, "Enter timecode (HHMMSSFF):");
    EXPECT_EQ(run.placeholder, "00:00:00:00");
    EXPECT_EQ(run.maxLength, 11);
    EXPECT_EQ(run.openedWith, "01:00:00:00");
    EXPECT_TRUE(run.openedAllSelected) << "typing must replace the present start";

    EXPECT_EQ(Peer::timecodeButton(w)->text(), "02:00:30:12");
    // 2 h 30 s are 7230 s of 48000 samples, and at 25 fps a frame has 48000 / 25 = 1920, so the
    // sum is 347063040.
    EXPECT_EQ(Peer::pendingTimecodeStart(w), (2ull * 3600 + 30) * 48000 + 12 * 1920);
    EXPECT_TRUE(Peer::editsPending(w));
    EXPECT_TRUE(Peer::saveButton(w)->isEnabled());

    // Opening again shows the new start, not the file's.
    DialogRun again;
    // Cancel leaves the window as it is, so this run only looks at the opening text and shows that
    // the pending start survives.
    again.accept = false;
    {
        ModalCloser closer(drive(again));
        Peer::timecodeButton(w)->click();
    }
    EXPECT_EQ(again.openedWith, "02:00:30:12");
    EXPECT_EQ(Peer::pendingTimecodeStart(w), (2ull * 3600 + 30) * 48000 + 12 * 1920);
}

TEST(NewTimecodeStart, RefusedInputsChangeNothing)
{
    struct Case {
        const char* typed;
        bool accept;
        const char* warning;   // nullptr: no box
    };
    const char* const incomplete = "Please enter a complete timecode (HH:MM:SS:FF).";
    // The digits are shaped before OK reads them. "100000" arrives as 10:00:00, three fields where
    // four are needed, and counts as incomplete; "24000000" arrives as 24:00:00:00, one past the
    // last hour.
    const Case cases[] = {
        {"100000", true, incomplete},   // 10:00:00
        {"1", true, incomplete},
        {"25000000", true, "Hours run from 00 to 23."},
        {"24000000", true, "Hours run from 00 to 23."},
        {"00600000", true, "Minutes run from 00 to 59."},
        {"10600000", true, "Minutes run from 00 to 59."},
        {"10006000", true, "Seconds run from 00 to 59."},
        {"10000025", true, "Frames run from 00 to 24 at this frame rate."},   // would read back as 10:00:01:00
        {"00000000", true, "00:00:00:00 stands for no timecode and cannot be set."},
        {"02000000", false, nullptr},   // cancelled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new window for each case, so a start wrongly taken in one case cannot affect the
        // checks of the next.
        TimecodeWindow t(std::vector<editing::Production>(1));
        MetadataManagerWindow& w = t.w;
        selectRows(w, {0});
        DialogRun run;
        run.typed = QString::fromLatin1(c.typed);
        run.accept = c.accept;
        ModalCloser closer(drive(run));
        Peer::timecodeButton(w)->click();
        EXPECT_EQ(closer.dialogsSeen, 1);
        if (c.warning) {
            ASSERT_EQ(closer.boxes.size(), 1u);
            EXPECT_EQ(closer.boxes[0].title, "Invalid Timecode");
            EXPECT_EQ(closer.boxes[0].text, c.warning);
            EXPECT_EQ(closer.boxes[0].icon, QMessageBox::Warning);
        } else {
            EXPECT_TRUE(closer.boxes.empty());
        }
        EXPECT_EQ(closer.dialogsSeen, 1) << "the dialog is not shown again";
        EXPECT_EQ(Peer::pendingTimecodeStart(w), 0u);
        EXPECT_EQ(Peer::timecodeButton(w)->text(), "01:00:00:00");
        EXPECT_FALSE(Peer::editsPending(w));
    }
}

// The button shows a dash, but the dialog opens with an empty field, since the dash is not a
// timecode to edit. With no frame rate to go by, frames are counted at 24 a second, so the 12
// typed frames make 24000 samples.
TEST(NewTimecodeStart, FileWithoutTimecodeOpensEmptyAndConvertsAt24Fps)
{
    editing::Production p;
    p.timeReference = 0;
    p.timecodeRate = "";
    TimecodeWindow t({p});
    MetadataManagerWindow& w = t.w;
    selectRows(w, {0});
    ASSERT_EQ(Peer::timecodeButton(w)->text(), kDash);

    DialogRun run;
    run.typed = "00000012";
    ModalCloser closer(drive(run));
    Peer::timecodeButton(w)->click();
    EXPECT_EQ(run.openedWith, "");
    EXPECT_EQ(run.placeholder, "00:00:00:00");
    EXPECT_EQ(Peer::pendingTimecodeStart(w), 12u * 2000);   // 12 frames of 1/24 s at 48 kHz
    EXPECT_EQ(Peer::timecodeButton(w)->text(), "00:00:00:12");
}

TEST(NewTimecodeStart, ChangeOfSelectionDropsTheNewStart)
{
    editing::Production other;
    // That is 3661.5 s at 48000 samples, shown as 01:01:01:12 at 25 fps because the last half
    // frame is dropped.
    other.timeReference = 175752000;
    TimecodeWindow t({{}, other});
    MetadataManagerWindow& w = t.w;
    selectRows(w, {0});
    DialogRun run;
    run.typed = "03000000";
    {
        ModalCloser closer(drive(run));
        Peer::timecodeButton(w)->click();
    }
    ASSERT_NE(Peer::pendingTimecodeStart(w), 0u);
    const std::string path = Peer::filePaths(w)[0].toStdString();
    // Read before the selection changes, so that the end of the test can show that no byte was
    // written.
    const std::string before = WavBuilder::readFile(path);

    {
        ModalCloser closer;
        // The question opens inside selectRows, so the answer has to be set before that call.
        closer.answer = editing::answerWith(QStringLiteral("Discard"));
        selectRows(w, {1});
        ASSERT_EQ(closer.boxes.size(), 1u);
        EXPECT_EQ(closer.boxes[0].title, "Unsaved Changes");
    }
    EXPECT_EQ(Peer::pendingTimecodeStart(w), 0u);
    EXPECT_EQ(Peer::timecodeButton(w)->text(), "01:01:01:12");
    // No closer is alive here, so going back must raise no question. The button has to show the
    // start stored in the file, not the one that was discarded.
    selectRows(w, {0});
    EXPECT_EQ(Peer::timecodeButton(w)->text(), "01:00:00:00");
    // Discarded: nothing is pending, and the file was not written.
    EXPECT_FALSE(Peer::editsPending(w));
    EXPECT_FALSE(Peer::saveButton(w)->isEnabled());
    EXPECT_EQ(WavBuilder::readFile(path), before);
}

TEST(NewTimecodeStart, SavedStartIsReadBackFromAFixture)
{
    TimecodeWindow t(std::vector<editing::Production>(1));
    MetadataManagerWindow& w = t.w;
    const std::string path = Peer::filePaths(w)[0].toStdString();
    const std::string before = WavBuilder::readFile(path);
    selectRows(w, {0});
    DialogRun run;
    run.typed = "10203004";
    {
        ModalCloser closer(drive(run));
        Peer::timecodeButton(w)->click();
    }
    // 37230 s * 48000 + 4 frames * 1920 = 1787047680 samples.
    const quint64 wanted = (10ull * 3600 + 20 * 60 + 30) * 48000 + 4 * 1920;
    ASSERT_EQ(Peer::pendingTimecodeStart(w), wanted);
    ASSERT_NO_FATAL_FAILURE(saveOneFile(w));
    // Read from the file again, so the check does not depend on what the window keeps in memory.
    EXPECT_EQ(BwfMetadataReader::readMetadata(path).timeReference, wanted);
    EXPECT_EQ(Peer::timecodeButton(w)->text(), "10:20:30:04");
    // Column 7 of the file table shows the start timecode, and the save has to refresh it along
    // with the button.
    EXPECT_EQ(Peer::fileTable(w)->item(0, 7)->text(), "10:20:30:04");
    // Once saved, the start belongs to the file, and 0 says that nothing waits for a save any
    // more.
    EXPECT_EQ(Peer::pendingTimecodeStart(w), 0u);
    EXPECT_TRUE(editing::onlyMetadataBytesDiffer(before, WavBuilder::readFile(path)));
}

// Real recorder files carry their start in iXML as well as in bext; the new
// start must be what the row shows after the save.
TEST(NewTimecodeStart, SavedStartIsReadBackFromRecorderFiles)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    for (const char* name : {"A101_1.WAV", "Scene_1_2AG-T001_Tr1.WAV", "Sr001-001-06_01.WAV"}) {
        SCOPED_TRACE(name);
        const std::string source = corpus::file(name);
        // The corpus is present at this point, so a missing file is a failure and not a reason to
        // skip.
        ASSERT_FALSE(source.empty());
        TempDir dir;
        const std::string copy = dir.file(name);
        std::filesystem::copy_file(source, copy);
        // copy_file carries over the permissions of the source, so the copy of a read-only file
        // could not be saved without this.
        std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const std::string before = WavBuilder::readFile(copy);
        const BwfMetadata original = BwfMetadataReader::readMetadata(copy);

        MetadataManagerWindow w;
        Peer::addFiles(w, {QString::fromStdString(copy)});
        selectRows(w, {0});
        DialogRun run;
        run.typed = "11223300";
        {
            ModalCloser closer(drive(run));
            Peer::timecodeButton(w)->click();
        }
        // A file may lack either rate. The expected start then uses the plain sample rate in place
        // of the timecode rate, and 24 fps in place of the frame rate, as the window does.
        const quint32 rate = original.tcSampleRate ? original.tcSampleRate : original.sampleRate;
        const double fps = original.frameRate > 0 ? original.frameRate : 24.0;
        const quint64 wanted = parseTimecodeToSamples(QStringLiteral("11:22:33:00"), rate, fps);
        ASSERT_EQ(Peer::pendingTimecodeStart(w), wanted);
        ASSERT_NO_FATAL_FAILURE(saveOneFile(w));
        const BwfMetadata after = BwfMetadataReader::readMetadata(copy);
        EXPECT_EQ(after.timeReference, wanted);
        EXPECT_EQ(Peer::timecodeButton(w)->text(), "11:22:33:00");
        EXPECT_EQ(Peer::fileTable(w)->item(0, 7)->text(), "11:22:33:00");
        // Setting a start must leave the other metadata alone; scene and take stand in for it
        // here, and the byte comparison below covers the audio.
        EXPECT_EQ(after.scene, original.scene);
        EXPECT_EQ(after.take, original.take);
        EXPECT_TRUE(editing::onlyMetadataBytesDiffer(before, WavBuilder::readFile(copy)));
    }
}

namespace {

// Decimal value of the first <tag> in the iXML chunk of a file, or -1.
long long ixmlNumber(const std::string& bytes, const std::string& tag)
{
    // An offset of 0 means that there is no such chunk, since the first byte of the file belongs
    // to the RIFF header and cannot be chunk data.
    const auto [offset, size] = editing::chunkData(bytes, "iXML");
    const std::string text = bytes.substr(offset, size);
    const size_t at = text.find("<" + tag + ">");
    if (offset == 0 || at == std::string::npos)
        return -1;
    // Skips the tag name and its two angle brackets. stoll stops at the first character that is
    // not part of the number, here the start of the closing tag, and throws if the opening tag is
    // not followed by a number.
    return std::stoll(text.substr(at + tag.size() + 2));
}

} // namespace

// A 23.976 take of a Sound Devices recorder counts 2002 samples a frame; a
// start typed on it must read back as typed here and in every other program.
TEST(NewTimecodeStart, StartSetOnASoundDevicesTakeIsWholeFrames)
{
    const std::string source = corpus::file("A101_1.WAV");
    if (source.empty())
        GTEST_SKIP() << corpus::kMissing;
    TempDir dir;
    const std::string copy = dir.file("A101_1.WAV");
    std::filesystem::copy_file(source, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    MetadataManagerWindow w;
    Peer::addFiles(w, {QString::fromStdString(copy)});
    selectRows(w, {0});
    ASSERT_EQ(Peer::timecodeButton(w)->text(), "12:39:59:00");
    DialogRun run;
    run.typed = "10000000";
    {
        ModalCloser closer(drive(run));
        Peer::timecodeButton(w)->click();
    }
    EXPECT_EQ(run.openedWith, "12:39:59:00");
    // 10 h of 24-frame seconds, 864,000 frames of 2002 samples.
    const quint64 wanted = 864000ull * 2002;
    ASSERT_EQ(Peer::pendingTimecodeStart(w), wanted);
    ASSERT_NO_FATAL_FAILURE(saveOneFile(w));

    const BwfMetadata after = BwfMetadataReader::readMetadata(copy);
    EXPECT_EQ(after.timeReference, wanted);
    // Counting 48000 samples a second would give 1,728,000,000, which leaves a remainder of 1728
    // and would put the start inside a frame.
    EXPECT_EQ(after.timeReference % 2002, 0u);
    // 24 frames of 2002 samples make 48048, so the file must still state this rate for the new
    // start to read back as typed.
    EXPECT_EQ(after.tcSampleRate, 48048u);
    EXPECT_EQ(Peer::timecodeButton(w)->text(), "10:00:00:00");
    EXPECT_EQ(Peer::fileTable(w)->item(0, 7)->text(), "10:00:00:00");
    // The iXML states the same start as the bext chunk.
    const std::string bytes = WavBuilder::readFile(copy);
    const long long hi = ixmlNumber(bytes, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI");
    const long long lo = ixmlNumber(bytes, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO");
    // Checked before the casts below, because the -1 for a missing tag would turn into a huge
    // unsigned number.
    ASSERT_GE(hi, 0);
    ASSERT_GE(lo, 0);
    // The tags hold the upper and the lower 32 bits. 1,729,728,000 is below 2^32, so the upper
    // half is 0 here and the lower half carries the whole start.
    EXPECT_EQ((static_cast<unsigned long long>(hi) << 32) | static_cast<unsigned long long>(lo), wanted);
}

TEST(NewTimecodeStart, DropFrameFileShowsAndTakesDropFrameLabels)
{
    editing::Production p;
    p.timecodeRate = "30000/1001";
    p.timecodeFlag = "DF";
    p.timeReference = 1727998272;   // 10:00:00;00, 1,078,920 frames of 1601.6 samples
    TimecodeWindow t({p});
    MetadataManagerWindow& w = t.w;
    EXPECT_EQ(Peer::fileTable(w)->item(0, 7)->text(), "10:00:00;00");
    selectRows(w, {0});
    ASSERT_EQ(Peer::timecodeButton(w)->text(), "10:00:00;00");

    // The dialog opens with the label as shown; it reads as the file's start.
    {
        DialogRun run;
        run.accept = false;
        ModalCloser closer(drive(run));
        Peer::timecodeButton(w)->click();
        EXPECT_EQ(run.openedWith, "10:00:00;00");
    }
    // The product of 1,078,920 frames and 1601.6 samples is a whole number, so the label leads
    // back to exactly the stored start with nothing lost to rounding.
    EXPECT_EQ(parseTimecodeToSamples(QStringLiteral("10:00:00;00"), 48048, 30000.0 / 1001, true), p.timeReference);

    struct Case {
        const char* typed;
        const char* shown;
        quint64 samples;   // 0: refused
        const char* warning;
    };
    // One second later is 30 frames * 1601.6 = 48048 samples. 00:01:00;02 is frame 1802 - 2 = 1800
    // and follows directly on 00:00:59;29, frame 1799, since the two labels between them do not
    // exist.
    const Case cases[] = {
        {"10000100", "10:00:01;00", 1727998272ull + 48048, nullptr},
        {"00010002", "00:01:00;02", 2882880, nullptr},
        {"00005929", "00:00:59;29", 2881279, nullptr},   // frame 1799 starts at 2881278.4
        // Labels the drop-frame rule skips.
        {"00010000", nullptr, 0, "Drop-frame timecode has no 00:01:00;00: this minute starts at 00:01:00;02."},
        {"00010001", nullptr, 0, "Drop-frame timecode has no 00:01:00;01: this minute starts at 00:01:00;02."},
        {"00005930", nullptr, 0, "Frames run from 00 to 29 at this frame rate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        {
            // Drops the start the case before set, through its question.
            ModalCloser closer;
            closer.answer = editing::answerWith(QStringLiteral("Discard"));
            // The first pass, and a pass after a refused start, has nothing to drop, so the number
            // of boxes is not checked here.
            selectRows(w, {0});
        }
        ASSERT_NO_FATAL_FAILURE(enterStart(w, c.typed, c.warning));
        EXPECT_EQ(Peer::pendingTimecodeStart(w), c.samples);
        // A refused start leaves the button on the file's own label.
        EXPECT_EQ(Peer::timecodeButton(w)->text(), c.shown ? QString::fromLatin1(c.shown) : "10:00:00;00");
    }
}

// 59.94 drop frame skips labels 00 to 03 of a minute; a start typed on such a
// file is stored and shown as the recorder labels it.
TEST(NewTimecodeStart, SixtyFrameDropFrameStartGoesRoundTrip)
{
    editing::Production p;
    p.timecodeRate = "60000/1001";
    p.timecodeFlag = "DF";
    p.timeReference = 172972800;   // one nominal hour: 216,000 frames, 3.6 s past 01:00:00;00
    TimecodeWindow t({p});
    MetadataManagerWindow& w = t.w;
    const std::string path = Peer::filePaths(w)[0].toStdString();
    // 01:00:00;00 is frame 216,000 - 4 * 54 = 215,784, as 54 of the 60 minutes skip four labels.
    // Frame 216,000 comes 216 frames later, which at 60 labels a second is 3 s and 36 frames.
    EXPECT_EQ(Peer::fileTable(w)->item(0, 7)->text(), "01:00:03;36");

    struct Case {
        const char* typed;
        const char* shown;
        quint64 samples;   // 0: refused with the warning
        const char* warning;
    };
    // A frame has 48048 / 60 = 800.8 samples. 00:10:00;00 is frame 36000 - 36 = 35964, at
    // 28799971.2, rounded up. The last frame of the day is 5,184,000 - 4 * 1296 - 1 = 5,178,815,
    // which starts at exactly 4147195052.
    const Case cases[] = {
        {"00010004", "00:01:00;04", 2882880, nullptr},           // frame 3600
        {"00005959", "00:00:59;59", 2882080, nullptr},           // frame 3599 starts at 2882079.2
        {"00100000", "00:10:00;00", 28799972, nullptr},          // a tenth minute keeps 00
        {"23595959", "23:59:59;59", 4147195052ull, nullptr},     // the last frame of a day
        {"00010003", nullptr, 0, "Drop-frame timecode has no 00:01:00;03: this minute starts at 00:01:00;04."},
        {"00010000", nullptr, 0, "Drop-frame timecode has no 00:01:00;00: this minute starts at 00:01:00;04."},
        {"00006000", nullptr, 0, "Seconds run from 00 to 59."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        selectRows(w, {0});
        // The save in the pass before must have cleared the pending start, or the refused cases
        // could not be told from taken ones.
        ASSERT_EQ(Peer::pendingTimecodeStart(w), 0u);
        ASSERT_NO_FATAL_FAILURE(enterStart(w, c.typed, c.warning));
        EXPECT_EQ(Peer::pendingTimecodeStart(w), c.samples);
        if (!c.shown) {
            // A refused start leaves no edit behind, so the pass ends here; saveOneFile expects a
            // file to be written.
            EXPECT_FALSE(Peer::editsPending(w));
            continue;
        }
        EXPECT_EQ(Peer::timecodeButton(w)->text(), c.shown);
        ASSERT_NO_FATAL_FAILURE(saveOneFile(w));
        EXPECT_EQ(BwfMetadataReader::readMetadata(path).timeReference, c.samples);
        EXPECT_EQ(Peer::fileTable(w)->item(0, 7)->text(), c.shown);
        EXPECT_EQ(Peer::timecodeButton(w)->text(), c.shown);
    }
}

// The dialog is filled with the start as shown, which drops any part below one
// frame; accepting that text unchanged must not move the start.
TEST(NewTimecodeStart, AcceptingTheFilledTextChangesNothing)
{
    editing::Production p;
    p.timeReference = 172800000 + 1000;   // 01:00:00:00 and half a frame at 25 fps
    TimecodeWindow t({p});
    MetadataManagerWindow& w = t.w;
    const std::string path = Peer::filePaths(w)[0].toStdString();
    const std::string before = WavBuilder::readFile(path);
    selectRows(w, {0});
    ASSERT_EQ(Peer::timecodeButton(w)->text(), "01:00:00:00");

    DialogRun run;
    {
        ModalCloser closer(drive(run));
        Peer::timecodeButton(w)->click();
        EXPECT_EQ(closer.dialogsSeen, 1);
        EXPECT_TRUE(closer.boxes.empty());
    }
    EXPECT_EQ(run.openedWith, "01:00:00:00");
    // Converting the shown text would give 172800000, which is 1000 samples before the file's
    // start. An unchanged text must therefore not be converted at all, and the pending start stays
    // 0.
    EXPECT_EQ(Peer::pendingTimecodeStart(w), 0u);
    EXPECT_FALSE(Peer::editsPending(w));
    EXPECT_FALSE(Peer::saveButton(w)->isEnabled()) << "Save stays as it was";

    // Retyping the same digits is the same text: still nothing. A box ticked
    // and unticked enables Save without changing anything, so the save below
    // must leave the file as it was, byte for byte.
    DialogRun retyped;
    retyped.typed = "01000000";
    {
        ModalCloser closer(drive(retyped));
        Peer::timecodeButton(w)->click();
    }
    EXPECT_EQ(Peer::pendingTimecodeStart(w), 0u);
    Peer::circledCheck(w)->click();
    Peer::circledCheck(w)->click();
    {
        ModalCloser closer;
        Peer::saveButton(w)->click();
        ASSERT_EQ(closer.boxes.size(), 1u);
        EXPECT_EQ(closer.boxes[0].title, "Save");
        EXPECT_EQ(closer.boxes[0].text, "No changes were saved.");
    }
    EXPECT_EQ(WavBuilder::readFile(path), before);

    // A new start, then the dialog accepted unchanged: the new start stays.
    DialogRun set;
    set.typed = "02000000";
    {
        ModalCloser closer(drive(set));
        Peer::timecodeButton(w)->click();
    }
    const quint64 wanted = 2ull * 3600 * 48000;
    ASSERT_EQ(Peer::pendingTimecodeStart(w), wanted);
    DialogRun again;
    {
        ModalCloser closer(drive(again));
        Peer::timecodeButton(w)->click();
    }
    // The field is now filled from the pending start, so unchanged means equal to that new start
    // and no longer to the one in the file.
    EXPECT_EQ(again.openedWith, "02:00:00:00");
    EXPECT_EQ(Peer::pendingTimecodeStart(w), wanted);
    EXPECT_EQ(Peer::timecodeButton(w)->text(), "02:00:00:00");
}

// A damaged frame rate gives a label longer than the field holds; the field
// then shows only its first characters, and accepting that unchanged must not
// move the start either.
TEST(NewTimecodeStart, AcceptingAFilledTextCutToTheFieldChangesNothing)
{
    editing::Production p;
    // At this rate a frame lasts 0.024 samples, so the 1000 extra samples count as 41666 frames.
    // The label is 01:00:00:41666, 14 characters, of which the field keeps 11.
    p.timecodeRate = "2000000/1";
    p.timeReference = 172800000 + 1000;
    TimecodeWindow t({p});
    MetadataManagerWindow& w = t.w;
    selectRows(w, {0});
    ASSERT_GT(Peer::timecodeButton(w)->text().size(), 11) << Peer::timecodeButton(w)->text().toStdString();

    DialogRun run;
    {
        ModalCloser closer(drive(run));
        Peer::timecodeButton(w)->click();
        EXPECT_EQ(closer.dialogsSeen, 1);
        EXPECT_TRUE(closer.boxes.empty());
    }
    EXPECT_EQ(run.openedWith.size(), 11);
    // The text in the field differs from the full label although nothing was typed, so comparing
    // it with the button's text would take it for a new start about 1000 samples earlier.
    EXPECT_EQ(Peer::pendingTimecodeStart(w), 0u);
    EXPECT_FALSE(Peer::editsPending(w));
    EXPECT_FALSE(Peer::saveButton(w)->isEnabled());
}

TEST(NewTimecodeStart, AcceptingTheFilledTextMovesNoRecorderFile)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    // The corpus files are listed where they lie and not copied, so this test must not save.
    MetadataManagerWindow w;
    QList<QString> paths;
    for (const std::string& name : corpus::fileNames())
        paths.push_back(QString::fromStdString(corpus::file(name)));
    Peer::addFiles(w, paths);
    int withTimecode = 0;
    for (int row = 0; row < Peer::fileTable(w)->rowCount(); ++row) {
        // No closer is alive here. The checks at the end of each pass, that no edit is pending,
        // also matter for this step, because leaving a row with a pending edit raises a question.
        selectRows(w, {row});
        if (Peer::timecodeButton(w)->text() == kDash)
            continue;
        SCOPED_TRACE(Peer::currentFileLabel(w)->text().toStdString());
        ++withTimecode;
        DialogRun run;
        {
            ModalCloser closer(drive(run));
            Peer::timecodeButton(w)->click();
        }
        EXPECT_EQ(Peer::pendingTimecodeStart(w), 0u);
        EXPECT_FALSE(Peer::editsPending(w));
    }
    // Guards against a run in which each row was skipped for lack of a timecode and nothing was
    // checked.
    EXPECT_GT(withTimecode, 0);
}
