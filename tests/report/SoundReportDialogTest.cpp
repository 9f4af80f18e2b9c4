/*
 * Drives the sound report window as a user would, then checks its widgets, the stored settings and
 * the written files. Takes are written as WAV files in a temporary folder, starting values go into
 * ConfigManager, and Peer reads the dialog's private widgets and data. Settings must be in place
 * before a SoundReportDialog is built, because its constructor reads them. The configuration
 * window, pickers and message boxes block the slot that opens them, so a ModalHandler has to exist
 * before Peer::invoke and answers the window while the slot is still running.
 */
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "ConfigManager.h"
#include "ReportTestSupport.h"
#include "SoundReportDialogTestPeer.h"
#include "TakeFixtures.h"
#include "TempDir.h"
#include "WindowTestSupport.h"

using Peer = SoundReportDialogTestPeer;
using takefixture::Take;
using windowtest::ModalHandler;
using windowtest::q;

namespace {

// These keys decide which folder the window opens on, so a value left by an earlier test would
// make the next dialog scan something else.
const char* const kFolderKeys[] = {"lastRecording.folderPath", "media.saveLocation", "metadata.project",
                                   "lastRecording.soundRoll"};
const char* const kReportKeys[] = {"soundreport.productionCompany", "soundreport.projectName",
                                   "soundreport.director",          "soundreport.soundMixer",
                                   "soundreport.mixerPhone",        "soundreport.mixerEmail",
                                   "soundreport.companyLogoPath",   "soundreport.outputFormat"};

// The fallback text tells a key that does not exist from one stored as an empty string, which the
// logo checks expect to read back as "".
std::string setting(const char* key)
{
    return ConfigManager::getInstance().getString(key, "<absent>");
}

// Every test starts from the same settings: no folder keys and the report
// keys at their first-run values.
class SoundReportDialogTest : public ::testing::Test {
protected:
    // ConfigManager is one instance shared by the whole process, so without this reset a result
    // would depend on which tests ran before.
    void SetUp() override
    {
        ConfigManager& config = ConfigManager::getInstance();
        for (const char* key : kFolderKeys)
            config.setString(key, "");
        for (const char* key : kReportKeys)
            config.setString(key, "");
        // The loop above has also written an empty string to this key, so the number has to be set
        // after it.
        config.setInt("soundreport.outputFormat", 0);
    }

    // Returns the path even when writing failed: the failure is recorded but the test goes on,
    // since a fatal assertion cannot be used in a function that returns a value. `name` may
    // contain a subfolder, as in Day3/one.wav, which the test creates first.
    static std::string writeTake(const TempDir& dir, const std::string& name, Take t = {})
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(takefixture::write(path, t));
        return path;
    }
};

// Answers the save dialog with `target` (or cancels it), then records and
// closes the message box that follows, if any.
struct SaveAnswer {
    // The test sets this field only; the handler fills in the others, which keep their defaults
    // when the window in question never appears.
    QString target;
    QString proposedName;
    QString proposedFolder;
    QString boxTitle;
    QString boxText;
    bool sawSaveDialog = false;
};

// The callback is called again and again with the current modal window and returns true once
// nothing is left to answer. It holds a reference to `answer`, so that object must be declared
// first and outlive the handler. A successful save brings no box, so the callback then never
// returns true; tests look at the recorded fields instead.
std::unique_ptr<ModalHandler> answerSave(SaveAnswer& answer, bool cancel = false)
{
    return std::make_unique<ModalHandler>([&answer, cancel, chosen = false](QWidget* modal) mutable {
        if (auto* save = qobject_cast<QFileDialog*>(modal)) {
            // The proposal is read on the first call alone, because later on selectedFiles() could
            // give back the chosen target instead.
            if (!answer.sawSaveDialog) {
                answer.sawSaveDialog = true;
                const QStringList selected = save->selectedFiles();
                answer.proposedName = selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
                answer.proposedFolder = save->directory().absolutePath();
                if (cancel) {
                    save->reject();
                    return true;
                }
            }
            // Until the choice succeeds, each further call tries again; after that the dialog is
            // left to close by itself.
            if (!chosen)
                chosen = windowtest::chooseInFileDialog(save, answer.target);
            return false;   // then wait for a box
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            answer.boxTitle = box->windowTitle();
            answer.boxText = box->text();
            box->accept();
            // A box of the file dialog's own leaves that dialog open: keep
            // polling, so the deadline closes it instead of the test waiting.
            return !qobject_cast<QFileDialog*>(box->parentWidget());
        }
        return false;
    }, /*timeoutMs=*/20000);   // the first file dialog of a run is slow on a loaded machine
}

} // namespace

TEST_F(SoundReportDialogTest, FolderModeScansTheRememberedFolder)
{
    TempDir dir;
    const std::filesystem::path roll = dir.path() / "R07";
    std::filesystem::create_directory(roll);
    // Both files get the same scene, so row 0 can be checked whichever file lands there.
    Take t;
    t.scene = "5";
    t.take = "1";
    takefixture::write((roll / "b.wav").string(), t);
    // The upper-case extension checks that the scan does not depend on letter case.
    takefixture::write((roll / "a.WAV").string(), t);
    // This folder exists, so it must win over the save location and project set below, which would
    // lead to `ignored`.
    ConfigManager::getInstance().setString("lastRecording.folderPath", roll.string());
    ConfigManager::getInstance().setString("media.saveLocation", dir.path().string());
    ConfigManager::getInstance().setString("metadata.project", "ignored");

    SoundReportDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Sound Report Generator");
    EXPECT_EQ(Peer::folderLabel(dialog)->text(), "Sound Roll Folder:");
    EXPECT_EQ(Peer::folderEdit(dialog)->text(), q(roll.string()));
    EXPECT_EQ(Peer::folderPath(dialog), q(roll.string()));
    EXPECT_EQ(Peer::soundRollName(dialog), "R07");
    EXPECT_FALSE(Peer::selectFolderButton(dialog)->isHidden());
    ASSERT_EQ(Peer::takeTable(dialog)->rowCount(), 2);
    EXPECT_EQ(Peer::takeTable(dialog)->item(0, 1)->text(), "5");
    // A default Take has 480 frames at 48 kHz, which is 0.01 s and less than one video frame, so
    // its length shows as zero.
    EXPECT_EQ(Peer::takeTable(dialog)->item(0, 5)->text(), "00:00:00:00");
    EXPECT_TRUE(Peer::createReportButton(dialog)->isEnabled());
}

TEST_F(SoundReportDialogTest, FolderModeFallsBackToSaveLocationProjectAndRoll)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "Feature" / "R12");
    takefixture::write((dir.path() / "Feature" / "R12" / "x.wav").string(), Take{});
    ConfigManager& config = ConfigManager::getInstance();
    // The remembered folder does not exist, which is what sends the dialog on to the save
    // location, project and roll.
    config.setString("lastRecording.folderPath", (dir.path() / "gone").string());
    config.setString("media.saveLocation", dir.path().string());
    config.setString("metadata.project", "Feature");

    struct Case {
        const char* roll;
        const char* project;
        std::string folder;
        int takes;
    };
    // An empty roll stops at the project folder, which holds no WAV file directly: x.wav lies one
    // level down in R12, hence 0 takes. A roll whose folder is missing gives no folder at all; it
    // does not fall back to the project folder.
    const Case cases[] = {
        {"R12", "Feature", dir.path().string() + "/Feature/R12", 1},
        {"", "Feature", dir.path().string() + "/Feature", 0},
        {"R99", "Feature", "", 0},      // does not exist
        {"R12", "", "", 0},             // no project: no default folder
    };
    for (const Case& c : cases) {
        config.setString("lastRecording.soundRoll", c.roll);
        config.setString("metadata.project", c.project);
        // Built anew for each case, after the settings, because the default folder is worked out
        // during construction.
        SoundReportDialog dialog;
        EXPECT_EQ(Peer::folderEdit(dialog)->text(), q(c.folder)) << c.roll << "/" << c.project;
        EXPECT_EQ(static_cast<int>(Peer::takes(dialog).size()), c.takes) << c.roll;
        EXPECT_EQ(Peer::createReportButton(dialog)->isEnabled(), c.takes > 0) << c.roll;
    }
}

TEST_F(SoundReportDialogTest, FileListModeKeepsTheFilesThatExist)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "Day3");
    // The scenes run against the list order: the files are passed as A12 (scene 2), A13 (scene 1)
    // and no tape (scene 0), but sort as no tape, A13, A12. That lets the roll name show which
    // order it is taken from.
    Take none, a12, a13;
    a12.tape = "A12";
    a12.scene = "2";
    a13.tape = "A13";
    a13.scene = "1";
    none.scene = "0";
    const std::string p1 = writeTake(dir, "Day3/one.wav", a12);
    const std::string p2 = writeTake(dir, "Day3/two.wav", a13);
    const std::string p3 = writeTake(dir, "Day3/three.wav", none);
    // Written and then removed, so the list names a file that has vanished since it was made.
    const std::string gone = writeTake(dir, "Day3/gone.wav");
    std::filesystem::remove(gone);

    SoundReportDialog dialog({q(p1), q(gone), q(p2), q(p3)}, nullptr);
    EXPECT_EQ(Peer::folderLabel(dialog)->text(), "Source:");
    EXPECT_EQ(Peer::folderEdit(dialog)->text(), "3 files from the file list");
    EXPECT_TRUE(Peer::selectFolderButton(dialog)->isHidden());
    // The folder is derived from the files that are left, not from any setting.
    EXPECT_EQ(Peer::folderPath(dialog), q((dir.path() / "Day3").string()));
    ASSERT_EQ(Peer::takes(dialog).size(), 3u);
    // Take order is by scene here: the tapeless take first, then A13.
    EXPECT_EQ(Peer::soundRollName(dialog), "A13");

    SoundReportDialog one({q(p3)}, nullptr);
    EXPECT_EQ(Peer::folderEdit(one)->text(), "1 file from the file list");
    EXPECT_EQ(Peer::soundRollName(one), "Day3") << "no tape: the folder of the first file";

    // With no file left the window still opens, but it has no folder or roll to name and nothing
    // to report on.
    SoundReportDialog empty({q(gone)}, nullptr);
    EXPECT_EQ(Peer::folderEdit(empty)->text(), "0 files from the file list");
    EXPECT_TRUE(Peer::folderPath(empty).isEmpty());
    EXPECT_TRUE(Peer::soundRollName(empty).isEmpty());
    EXPECT_EQ(Peer::takeTable(empty)->rowCount(), 0);
    EXPECT_FALSE(Peer::createReportButton(empty)->isEnabled());
}

TEST_F(SoundReportDialogTest, DetailFormFollowsTheSelectedTake)
{
    TempDir dir;
    Take full;
    full.scene = "4";
    full.take = "2";
    full.tape = "R1";
    full.project = "Doc";
    full.notes = "&lt;b&gt;not markup&lt;/b&gt;";   // iXML escapes the brackets
    // Three named tracks match the channel count; the form joins their names with commas.
    full.channels = 3;
    full.tracks = {{1, "Mix"}, {2, "Boom"}, {3, "Lav"}};
    full.timecodeRate = "25/1";
    full.timestampRate = 48000;
    // One hour in samples, so the take starts at 01:00:00:00. Its 504000 frames last 10.5 s, and
    // half a second at 25 fps is 12.5 frames, cut to 12; that gives the end 01:00:10:12.
    full.samplesSinceMidnight = 3600ull * 48000;
    full.frames = 504000;
    Take bare;
    // Without channels and without a track list there are no substitute names either, which is how
    // the form comes to show N/A.
    bare.channels = 0;
    bare.scene = "9";
    SoundReportDialog dialog({q(writeTake(dir, "ZVT7_4_2.wav", full)), q(writeTake(dir, "bare.wav", bare))}, nullptr);
    // The list holds pointers to the labels themselves, so it stays valid while the selection
    // changes and their texts are replaced.
    const QList<QLabel*> values = Peer::detailValues(dialog);
    // No row is selected when the window opens, so every value still shows its placeholder.
    for (QLabel* label : values)
        EXPECT_EQ(label->text(), "--");

    QTableWidget* table = Peer::takeTable(dialog);
    table->selectRow(1);   // ZVT7 sorts after the take without an id
    const QStringList expected = {"ZVT7", "ZVT7_4_2.wav", "4", "2", "Doc", "R1", "01:00:00:00", "01:00:10:12",
                                  "00:00:10:12", "Mix, Boom, Lav", "<b>not markup</b>"};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(values[i]->text(), expected[i]) << i;
    // Comparing the text is not enough: text() returns the same string whether or not the label
    // renders it as markup. Only plain text format makes the tags appear as typed.
    EXPECT_EQ(values[10]->textFormat(), Qt::PlainText);
    // The file date differs from run to run, so just its length is checked; `expected` ends one
    // entry earlier for the same reason.
    EXPECT_EQ(values[11]->text().size(), 19);

    table->selectRow(0);
    EXPECT_EQ(values[1]->text(), "bare.wav");
    // A take without an id gives an empty text, not the "--" that stands for no selection.
    EXPECT_EQ(values[0]->text(), "");
    EXPECT_EQ(values[6]->text(), "");
    EXPECT_EQ(values[7]->text(), "");
    EXPECT_EQ(values[9]->text(), "N/A");
    EXPECT_EQ(values[10]->text(), "N/A");
}

TEST_F(SoundReportDialogTest, ConfigurationAcceptedIsStoredCancelledIsNot)
{
    SoundReportDialog dialog;
    // Listed in the order of the window's text fields, so the index of a value is also the index
    // of its field.
    const std::vector<QString> typed = {" Co ", "Show", "Dir", "Mixer", "555", "m@x.invalid"};
    bool sawFirstRun = false;
    // The window exists only while onConfigure runs, so everything to be checked in it is noted in
    // flags here and asserted afterwards.
    ModalHandler accept([&](QWidget* modal) {
        if (modal->windowTitle() != "Sound Report Configuration")
            return false;
        const QList<QLineEdit*> edits = modal->findChildren<QLineEdit*>();
        auto* format = modal->findChild<QComboBox*>();
        QLabel* preview = nullptr;
        // The preview label is recognised by its fixed size of 150 by 75.
        for (QLabel* l : modal->findChildren<QLabel*>())
            if (l->size() == QSize(150, 75))
                preview = l;
        sawFirstRun = format->currentText() == "PDF (Sound Report)" && preview && preview->text() == "No logo"
            && edits.size() == 7 && edits[6]->placeholderText() == "No logo selected";
        // Six values go into seven fields; the last one, the logo path, stays untouched and is
        // therefore expected to be stored empty.
        for (size_t i = 0; i < typed.size(); ++i)
            edits[static_cast<qsizetype>(i)]->setText(typed[i]);
        // The index of the chosen entry is what gets stored as the output format, so 2 must come
        // back in the setting, in the dialog and as the ALE entry when the window is reopened.
        format->setCurrentIndex(2);
        for (QPushButton* b : modal->findChildren<QPushButton*>())
            if (b->text() == "OK")
                b->click();
        return true;
    });
    ASSERT_TRUE(Peer::invoke(dialog, "onConfigure"));
    ASSERT_TRUE(accept.handled);
    EXPECT_TRUE(sawFirstRun);
    EXPECT_EQ(setting("soundreport.productionCompany"), " Co ") << "blanks are kept";
    EXPECT_EQ(setting("soundreport.projectName"), "Show");
    EXPECT_EQ(setting("soundreport.director"), "Dir");
    EXPECT_EQ(setting("soundreport.soundMixer"), "Mixer");
    EXPECT_EQ(setting("soundreport.mixerPhone"), "555");
    EXPECT_EQ(setting("soundreport.mixerEmail"), "m@x.invalid");
    EXPECT_EQ(setting("soundreport.companyLogoPath"), "");
    EXPECT_EQ(setting("soundreport.outputFormat"), "2");
    EXPECT_EQ(Peer::outputFormat(dialog), 2);
    // Saved to the file at once.
    const QByteArray file = reporttest::readAll(q(ConfigManager::getInstance().getConfigPath()));
    EXPECT_TRUE(file.contains("soundreport.outputFormat=2\n"));
    EXPECT_TRUE(file.contains("soundreport.companyLogoPath=\n"));

    // A new window loads the stored values; Cancel changes nothing.
    SoundReportDialog again;
    EXPECT_EQ(Peer::productionInfo(again).projectName, "Show");
    bool opensOnAle = false;
    // Both a text and the format are changed before Cancel, so the checks below would notice
    // either of them leaking into the dialog or the settings.
    ModalHandler cancel([&](QWidget* modal) {
        if (modal->windowTitle() != "Sound Report Configuration")
            return false;
        auto* format = modal->findChild<QComboBox*>();
        opensOnAle = format->currentText() == "ALE (Avid Log Exchange)";
        modal->findChildren<QLineEdit*>()[1]->setText("Changed");
        format->setCurrentIndex(0);
        for (QPushButton* b : modal->findChildren<QPushButton*>())
            if (b->text() == "Cancel")
                b->click();
        return true;
    });
    ASSERT_TRUE(Peer::invoke(again, "onConfigure"));
    ASSERT_TRUE(cancel.handled);
    EXPECT_TRUE(opensOnAle);
    EXPECT_EQ(Peer::productionInfo(again).projectName, "Show");
    EXPECT_EQ(Peer::outputFormat(again), 2);
    EXPECT_EQ(setting("soundreport.projectName"), "Show");
}

TEST_F(SoundReportDialogTest, CreateReportProposesANameWritesAndConfirms)
{
    TempDir dir;
    Take t;
    // The settings hold no project name in this test, so the Feature in the proposed name can only
    // come from the take.
    t.project = "Feature";
    t.tape = "R12";
    t.scene = "1";
    SoundReportDialog dialog({q(writeTake(dir, "a.wav", t))}, nullptr);

    struct Case {
        int format;
        const char* proposed;
        const char* label;
    };
    // The proposed name is project, roll and a fixed ending, with the extension of the format. A
    // format number outside 0 to 2, here 5, is treated as PDF.
    const Case cases[] = {
        {1, "Feature_R12_SoundReport.csv", "CSV report generated successfully!"},
        {2, "Feature_R12_SoundReport.ale", "ALE report generated successfully!"},
        {0, "Feature_R12_SoundReport.pdf", "PDF report generated successfully!"},
        {5, "Feature_R12_SoundReport.pdf", "PDF report generated successfully!"},
    };
    for (const Case& c : cases) {
        // Set directly in the dialog through the reference from Peer, which skips the
        // configuration window.
        Peer::outputFormat(dialog) = c.format;
        SaveAnswer answer;
        // Each format gets a file name of its own, so no case meets a file written by an earlier
        // one and is asked about replacing it.
        answer.target = q(dir.file("out" + std::to_string(c.format)));   // no extension: kept as typed
        auto handler = answerSave(answer);
        ASSERT_TRUE(Peer::invoke(dialog, "onCreateReport"));
        EXPECT_TRUE(answer.sawSaveDialog);
        EXPECT_EQ(answer.proposedName, c.proposed);
        EXPECT_EQ(answer.proposedFolder, q(dir.path().string()));
        // Success is reported in a label inside the window, so a message box here means the save
        // went wrong; its text is printed to show why.
        EXPECT_TRUE(answer.boxTitle.isEmpty()) << answer.boxText.toStdString();
        EXPECT_GT(QFileInfo(answer.target).size(), 0) << c.format;
        // The search covers all labels of the dialog, as the confirmation is identified by its
        // text alone.
        bool shown = false;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            shown = shown || label->text() == c.label;
        EXPECT_TRUE(shown) << c.label;
    }

    // Without a sound roll the name leaves it out.
    Peer::outputFormat(dialog) = 1;
    Peer::soundRollName(dialog).clear();
    SaveAnswer cancelled;
    auto handler = answerSave(cancelled, /*cancel=*/true);
    // No target is given: the handler rejects the dialog right after noting the proposed name.
    ASSERT_TRUE(Peer::invoke(dialog, "onCreateReport"));
    EXPECT_EQ(cancelled.proposedName, "Feature_SoundReport.csv");
    EXPECT_TRUE(cancelled.boxTitle.isEmpty()) << "a cancelled save says nothing";
}

TEST_F(SoundReportDialogTest, FailedWriteShowsTheErrorBoxAndNoTakesAreRefused)
{
    TempDir dir;
    SoundReportDialog dialog({q(writeTake(dir, "a.wav"))}, nullptr);
    // One dialog is used for all three formats, so the test also shows that it can still be used
    // after a failed write.
    for (const auto& [format, text] :
         {std::pair{1, "Failed to generate CSV report."}, std::pair{2, "Failed to generate ALE report."},
          std::pair{0, "Failed to generate PDF report."}}) {
        Peer::outputFormat(dialog) = format;
        SaveAnswer answer;
        // The folder `missing` is never created, so the report file cannot be opened for writing
        // whatever the format.
        answer.target = q(dir.file("missing/report.out"));
        auto handler = answerSave(answer);
        ASSERT_TRUE(Peer::invoke(dialog, "onCreateReport"));
        EXPECT_EQ(answer.boxTitle, "Error") << format;
        EXPECT_EQ(answer.boxText, text);
    }

    // An empty file list gives a window without takes. The slot is invoked directly because the
    // button is disabled in that state, and it must refuse before any save dialog opens.
    SoundReportDialog none({}, nullptr);
    SaveAnswer answer;
    auto handler = answerSave(answer);
    ASSERT_TRUE(Peer::invoke(none, "onCreateReport"));
    EXPECT_FALSE(answer.sawSaveDialog);
    EXPECT_EQ(answer.boxTitle, "No Takes");
    EXPECT_EQ(answer.boxText, "Please scan a folder with WAV files first.");
}

namespace {

// Finds a button by its exact visible text and returns null if there is none, so changing a label
// in the window means changing the callers too.
QPushButton* buttonIn(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The preview has no name to search for; its fixed size of 150 by 75 tells it from the other
// labels.
QLabel* logoPreview(QWidget* dialog)
{
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (l->size() == QSize(150, 75))
            return l;
    return nullptr;
}

// Found by its placeholder, which a line edit keeps even while it holds a path, so this works
// before and after a logo is picked.
QLineEdit* logoPathEdit(QWidget* dialog)
{
    for (QLineEdit* e : dialog->findChildren<QLineEdit*>())
        if (e->placeholderText() == "No logo selected")
            return e;
    return nullptr;
}

} // namespace

TEST_F(SoundReportDialogTest, LogoBrowseThenCancelKeepsTheStoredLogoAndClearEmptiesIt)
{
    TempDir dir;
    // This file is never written, so the stored path is not empty but leads to no image.
    const QString gone = q(dir.file("gone.png"));
    const QString picked = q(dir.file("logo.png"));
    // Larger than the preview in both directions: scaled in proportion it becomes 150 by 50, while
    // an unscaled image would fail the size check further down.
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(picked));
    ConfigManager::getInstance().setString("soundreport.companyLogoPath", gone.toStdString());
    SoundReportDialog dialog;

    // Open: the stored path no longer loads. Browse picks an image, which the
    // preview shows; Cancel keeps the stored path.
    enum { Opened, Browsing, Picked } step = Opened;
    QString previewOnOpen;
    bool previewShowsImage = false;
    QString pickerBox;
    ModalHandler browse([&](QWidget* modal) {
        // Checked before the steps, because a box can come up on top of the picker at any time and
        // would block it.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            pickerBox = box->text();   // the picker refused the choice
            box->reject();
            return false;
        }
        if (step == Opened && modal->windowTitle() == "Sound Report Configuration") {
            previewOnOpen = logoPreview(modal)->text();
            step = Browsing;
            // Clicking opens the picker, which does not return until it closes. Queuing the click
            // lets this callback return first, so that later calls can reach the picker.
            QTimer::singleShot(0, buttonIn(modal, "Browse..."), &QPushButton::click);
            return false;
        }
        // The picker may not be up yet, in which case the modal window is still the configuration
        // window and the cast gives null.
        if (step == Browsing) {
            auto* picker = qobject_cast<QFileDialog*>(modal);
            if (!picker || !windowtest::chooseInFileDialog(picker, picked))
                return false;
            step = Picked;
            return false;
        }
        if (step == Picked && modal->windowTitle() == "Sound Report Configuration") {
            // The picker hides before its exec returns with the choice: a
            // tick may come in between.
            if (logoPathEdit(modal)->text() != picked)
                return false;
            QLabel* preview = logoPreview(modal);
            previewShowsImage = !preview->pixmap().isNull() && preview->pixmap().width() <= 150
                && preview->pixmap().height() <= 75;
            buttonIn(modal, "Cancel")->click();
            return true;
        }
        return false;
    }, 20000);
    ASSERT_TRUE(Peer::invoke(dialog, "onConfigure"));
    // Checked before `handled`, so a choice the picker refused is reported with its own message.
    EXPECT_TRUE(pickerBox.isEmpty()) << pickerBox.toStdString();
    ASSERT_TRUE(browse.handled);
    EXPECT_EQ(previewOnOpen, "Invalid image");
    EXPECT_TRUE(previewShowsImage);
    // Cancel must leave the stored path alone even though it leads to no image; the dialog does
    // not tidy it away.
    EXPECT_EQ(setting("soundreport.companyLogoPath"), gone.toStdString());
    EXPECT_EQ(Peer::productionInfo(dialog).companyLogoPath, gone.toStdString());

    // Clear, then OK: no logo stored.
    QString previewAfterClear;
    // Clear changes the preview at once, and OK then stores the empty path.
    ModalHandler clear([&](QWidget* modal) {
        if (modal->windowTitle() != "Sound Report Configuration")
            return false;
        buttonIn(modal, "Clear")->click();
        previewAfterClear = logoPreview(modal)->text();
        buttonIn(modal, "OK")->click();
        return true;
    });
    ASSERT_TRUE(Peer::invoke(dialog, "onConfigure"));
    ASSERT_TRUE(clear.handled);
    EXPECT_EQ(previewAfterClear, "No logo");
    EXPECT_EQ(setting("soundreport.companyLogoPath"), "");
}

// Return in a text field is the user's "done": it accepts the dialog, it
// does not press whichever button comes first (Browse... opening a picker).
TEST_F(SoundReportDialogTest, ReturnInAFieldAcceptsTheConfiguration)
{
    SoundReportDialog dialog;
    bool sawPicker = false;
    // Makes sure the text and the key press are sent once, although the callback goes on being
    // called.
    bool typed = false;
    ModalHandler enter([&](QWidget* modal) {
        if (auto* picker = qobject_cast<QFileDialog*>(modal)) {
            sawPicker = true;
            picker->reject();
            return false;
        }
        if (typed || modal->windowTitle() != "Sound Report Configuration")
            return false;
        typed = true;
        // Index 2 is the director field, in the same field order the configuration test relies on.
        QLineEdit* director = modal->findChildren<QLineEdit*>()[2];
        director->setFocus();
        // The non-ASCII letter makes the final comparison cover the conversion to UTF-8 on the way
        // into the settings.
        director->setText("Agnès Varda");
        // Queued so that the callback has returned before Return takes effect; if a picker did
        // open, a later call could still see and close it. With `director` as context, the key
        // press is dropped if the field is gone by then.
        QTimer::singleShot(0, director, [director] { QTest::keyClick(director, Qt::Key_Return); });
        return false;
    }, 5000);
    ASSERT_TRUE(Peer::invoke(dialog, "onConfigure"));
    // The callback never returns true, so `typed` shows that the window was reached, and the
    // stored director below shows that Return accepted it.
    EXPECT_TRUE(typed);
    EXPECT_FALSE(sawPicker) << "Return opened the logo picker";
    EXPECT_EQ(setting("soundreport.director"), "Agnès Varda");
}
