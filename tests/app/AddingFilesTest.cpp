/*
 * Drives a MetadataManagerWindow through several ways of adding files to its table: direct calls,
 * the add-files panel, and drag and drop. Helpers write small WAV files with chosen iXML values,
 * or dummy files where only names matter, into a temporary folder; the tests then read cells,
 * paths and the remembered folder back through Peer. That folder also lives in the process-wide
 * ConfigManager, so the fixture empties its two keys before each test. Panel tests go through
 * runAdd, which needs its modal handler in place before the panel opens.
 */
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ConfigManager.h"
#include "Corpus.h"
#include "MetadataManagerWindowTestPeer.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "WindowTestSupport.h"

using Peer = MetadataManagerWindowTestPeer;
using windowtest::q;

namespace {

const QString kDash = QStringLiteral("\u2014");

// Values for one iXML chunk. The tests fill it by position, so reordering the members would
// silently move texts to other elements. An empty string leaves its element out of the XML
// altogether.
struct IxmlFields {
    std::string scene, take, tape, project, notes, circled;
    std::string timecodeRate;      // "25/1", "30000/1001", ...; empty: no SPEED section
    uint64_t samplesSinceMidnight = 0;
    uint32_t timestampRate = 48000;
};

// Builds the chunk text by appending to one string in a fixed element order. Values go in as they
// stand, without XML escaping, so a test must not pass texts holding & or <.
std::string ixmlText(const IxmlFields& f)
{
    std::string x = "<?xml version=\"1.0\"?><BWFXML>";
    const auto el = [&x](const char* tag, const std::string& v) {
        if (!v.empty())
            x += std::string("<") + tag + ">" + v + "</" + tag + ">";
    };
    el("PROJECT", f.project);
    el("SCENE", f.scene);
    el("TAKE", f.take);
    el("TAPE", f.tape);
    el("CIRCLED", f.circled);
    el("NOTE", f.notes);
    // No rate means no SPEED section at all, and a sample count given without a rate is dropped
    // with it.
    if (!f.timecodeRate.empty()) {
        x += "<SPEED>";
        el("TIMECODE_RATE", f.timecodeRate);
        el("TIMECODE_FLAG", "NDF");
        el("TIMESTAMP_SAMPLE_RATE", std::to_string(f.timestampRate));
        // The count is split into its upper and lower 32 bits. For 175752000, which is below
        // 4294967296, HI is 0 and LO is 175752000; a reader has to join them as HI * 4294967296 +
        // LO.
        el("TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", std::to_string(f.samplesSinceMidnight >> 32));
        el("TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", std::to_string(f.samplesSinceMidnight & 0xFFFFFFFFu));
        x += "</SPEED>";
    }
    return x + "</BWFXML>";
}

// A small WAV file: the format, a bext chunk, an iXML chunk when given.
bool writeWav(const std::string& path, uint32_t rate, uint16_t bits, uint16_t channels, uint64_t frames,
              const IxmlFields* ixml)
{
    // The play time is frames / rate whatever the channel count: 48000 frames at 48000 Hz last one
    // second in mono and in four channels alike. A null ixml leaves that chunk out.
    WavBuilder b;
    b.fmt(rate, bits, channels).bext(BextFields{});
    if (ixml)
        b.ixml(ixmlText(*ixml));
    return b.frames(frames).writeTo(path);
}

// The default content is no WAV data, which is enough where only names and folders count. Parent
// folders are created on the way, so a name such as "sub/d.wav" works; failing to create them
// throws instead of returning false.
bool touch(const std::filesystem::path& p, const std::string& bytes = "x")
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

// Starts at column 1 because column 0 is the play cell, which holds no text and is checked on its
// own. A cell without an item gives a marker text, so it cannot pass for an empty one.
QStringList rowTexts(QTableWidget* table, int row)
{
    QStringList texts;
    for (int c = 1; c < table->columnCount(); ++c)
        texts << (table->item(row, c) ? table->item(row, c)->text() : QStringLiteral("<no item>"));
    return texts;
}

QString dateOf(const QString& path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toLocalTime().toString("yyyy-MM-dd");
}

QString abs(const std::filesystem::path& p)
{
    return QFileInfo(q(p.string())).absoluteFilePath();
}

// Each test starts with no folder remembered in the settings store.
class AddingFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empties both keys the starting folder can come from. The store is shared by the whole
        // process and outlives each window, so a folder remembered by one test would otherwise
        // show up in the next.
        ConfigManager::getInstance().setString("metadataManager.lastDir", "");
        ConfigManager::getInstance().setString("lastRecording.folderPath", "");
    }

    MetadataManagerWindow window;
    TempDir dir;
};

// ---- cell texts -----------------------------------------------------------

TEST_F(AddingFilesTest, NewRowsShowTheCellTextsOfEachKindOfFile)
{
    // 175752000 / 48000 = 3661.5 seconds, which is 01:01:01 and half a second; half of 25 frames
    // is 12.5, and the part frame is dropped, giving 01:01:01:12.
    IxmlFields mono{"12A", "3", "T01", "Night", "Boom only", "TRUE", "25/1", 175752000, 48000};
    // 108015 frames of 1601.6 samples: 01:00:00:15 at 29.97 NDF.
    IxmlFields poly{"7", "1", "R2", "", "", "FALSE", "30000/1001", 172996824, 48000};
    IxmlFields film{"9", "2", "", "", "", "", "24000/1001", 0, 48000};   // rates known, start 0
    // Lengths are cut to whole seconds: 96000 / 48000 gives 00:00:02, 132310 / 44100 is just over
    // 3 and gives 00:00:03, and 4800 / 48000 is 0.1 and gives 00:00:00.
    ASSERT_TRUE(writeWav(dir.file("mono.wav"), 48000, 24, 1, 96000, &mono));
    ASSERT_TRUE(writeWav(dir.file("poly.WAV"), 48000, 24, 4, 48000, &poly));
    ASSERT_TRUE(writeWav(dir.file("notc.wav"), 44100, 16, 2, 44100 * 3 + 10, nullptr));
    ASSERT_TRUE(writeWav(dir.file("film.wav"), 48000, 24, 2, 4800, &film));
    ASSERT_TRUE(touch(dir.path() / "broken.wav", "not a wav file"));
    const std::string missing = dir.file("missing.wav");

    struct Case {
        std::string path;
        QStringList cells;   // columns 1..13; "@size" and "@date" are filled from the file
    };
    // The columns are name, size, channels, tape, scene, take, start timecode, length, date,
    // circled, sample rate, frame rate and notes. Start and frame rate are judged apart: film.wav
    // has a rate but a stamp of 0, so only its start shows a dash. The last two files cannot be
    // read and still get a row.
    const Case cases[] = {
        {dir.file("mono.wav"),
         {"mono.wav", "@size", "MONO", "T01", "12A", "3", "01:01:01:12", "00:00:02", "@date", "Yes", "48000 Hz",
          "25 fps", "Boom only"}},
        {dir.file("poly.WAV"),
         {"poly.WAV", "@size", "POLY (4)", "R2", "7", "1", "01:00:00:15", "00:00:01", "@date", "No", "48000 Hz",
          "29.97 fps", ""}},
        {dir.file("notc.wav"),
         {"notc.wav", "@size", "POLY (2)", "", "", "", kDash, "00:00:03", "@date", "No", "44100 Hz", kDash, ""}},
        {dir.file("film.wav"),
         {"film.wav", "@size", "POLY (2)", "", "9", "2", kDash, "00:00:00", "@date", "No", "48000 Hz",
          "23.976 fps", ""}},
        {dir.file("broken.wav"),
         {"broken.wav", "14.0 B", "0", "", "", "", kDash, kDash, "@date", "No", "0 Hz", kDash, ""}},
        {missing, {"missing.wav", "0.0 B", "0", "", "", "", kDash, kDash, "", "No", "0 Hz", kDash, ""}},
    };

    QList<QString> paths;
    for (const Case& c : cases)
        paths << q(c.path);
    window.openFiles(paths);

    QTableWidget* table = Peer::fileTable(window);
    ASSERT_EQ(table->rowCount(), static_cast<int>(std::size(cases)));
    for (int row = 0; row < table->rowCount(); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.path);
        QStringList expected = c.cells;
        for (QString& cell : expected) {
            if (cell == "@size")
                cell = MetadataManagerWindow::formatFileSize(static_cast<quint64>(QFileInfo(q(c.path)).size()));
            else if (cell == "@date")
                cell = dateOf(q(c.path));
        }
        EXPECT_EQ(rowTexts(table, row), expected);

        QTableWidgetItem* play = table->item(row, 0);
        ASSERT_NE(play, nullptr);
        EXPECT_TRUE(play->text().isEmpty());
        EXPECT_EQ(play->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        EXPECT_EQ(play->textAlignment(), static_cast<int>(Qt::AlignCenter));
        EXPECT_EQ(Peer::filePaths(window)[static_cast<size_t>(row)], q(c.path));
    }
    EXPECT_EQ(Peer::fileMetadata(window).size(), std::size(cases));
    // Guards the date check above: had dateOf returned an empty text, "@date" would also match an
    // empty cell.
    EXPECT_FALSE(dateOf(q(dir.file("mono.wav"))).isEmpty());
}

TEST_F(AddingFilesTest, CorpusFilesShowWhatTheRecordersWrote)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;

    struct Case {
        std::string name;
        QString channels, tape, scene, take, startTc, length, sampleRate, frameRate;
    };
    const Case cases[] = {
        // Sound Devices 702T: a 23.976 timecode whose stamp counts 2002 samples a frame.
        {"A101_1.WAV", "POLY (2)", "18Y12M31", "A101", "1", "12:39:59:00", "00:00:05", "48000 Hz", "23.976 fps"},
        // Zoom F8 mono file at 25 fps.
        {"Scene_1_2AG-T001_Tr1.WAV", "MONO", "WINFO", "Scene_1_2AG", "001", "22:40:10:00", "00:00:11", "48000 Hz",
         "25 fps"},
        // bext only: a clock time but no frame rate, so no start timecode.
        {"ZOOM0004_LR.WAV", "POLY (2)", "", "", "", kDash, "00:00:13", "48000 Hz", kDash},
        {"RF64-16bit-8kHz-stereo-reaper.wav", "POLY (2)", "", "", "", kDash, "00:00:09", "8000 Hz", kDash},
    };
    QList<QString> paths;
    for (const Case& c : cases) {
        ASSERT_FALSE(corpus::file(c.name).empty()) << c.name;
        paths << q(corpus::file(c.name));
    }
    window.openFiles(paths);

    QTableWidget* table = Peer::fileTable(window);
    ASSERT_EQ(table->rowCount(), static_cast<int>(std::size(cases)));
    for (int row = 0; row < table->rowCount(); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.name);
        const auto cell = [&](int column) { return table->item(row, column)->text(); };
        EXPECT_EQ(cell(1), q(c.name));
        EXPECT_EQ(cell(2), MetadataManagerWindow::formatFileSize(static_cast<quint64>(QFileInfo(paths[row]).size())));
        EXPECT_EQ(cell(3), c.channels);
        EXPECT_EQ(cell(4), c.tape);
        EXPECT_EQ(cell(5), c.scene);
        EXPECT_EQ(cell(6), c.take);
        EXPECT_EQ(cell(7), c.startTc);
        EXPECT_EQ(cell(8), c.length);
        EXPECT_EQ(cell(11), c.sampleRate);
        EXPECT_EQ(cell(12), c.frameRate);
    }
}

// A take cut short (a card pulled while copying) shows the length of the
// frames it holds in its row and in the selection, not the length its header
// claims.
TEST_F(AddingFilesTest, CutShortCorpusTakeShowsTheLengthItHolds)
{
    if (corpus::filesDir().empty())
        GTEST_SKIP() << corpus::kMissing;
    // 5 s of 24-bit stereo at 48 kHz, 288,000 bytes a second.
    const std::string source = corpus::file("A101_1.WAV");
    ASSERT_FALSE(source.empty());
    // 100000 bytes at 288000 a second are about 0.35 s and show as 00:00:00; 1000000 bytes are
    // about 3.47 s and show as 00:00:03.
    const std::pair<uintmax_t, const char*> cases[] = {{100'000, "00:00:00"}, {1'000'000, "00:00:03"}};
    QList<QString> paths;
    for (const auto& [size, length] : cases) {
        const std::string copy = dir.file("cut" + std::to_string(size) + ".WAV");
        // The copy is cut, never the corpus file. Its header is left as it was and still claims
        // the full take.
        std::filesystem::copy_file(source, copy);
        std::filesystem::resize_file(copy, size);
        paths << q(copy);
    }
    window.openFiles(paths);

    QTableWidget* table = Peer::fileTable(window);
    ASSERT_EQ(table->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(cases[row].second);
        EXPECT_EQ(table->item(row, 8)->text(), cases[row].second);
        table->selectRow(row);
        EXPECT_EQ(Peer::lengthLabel(window)->text(), cases[row].second);
    }
}

TEST_F(AddingFilesTest, AddingSizesTheColumnsButKeepsThePlayColumnFixed)
{
    IxmlFields f{"A very long scene name that needs a wide column", "1", "", "", "", "", "", 0, 48000};
    ASSERT_TRUE(writeWav(dir.file("a.wav"), 48000, 24, 1, 10, &f));
    QTableWidget* table = Peer::fileTable(window);
    const int sceneWidthBefore = table->columnWidth(5);

    Peer::addFiles(window, {q(dir.file("a.wav"))});

    EXPECT_GT(table->columnWidth(5), sceneWidthBefore);
    EXPECT_EQ(table->columnWidth(0), 40);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    // Filling a row writes cells, yet it must neither select the row nor count as an edit the user
    // still has to save.
    EXPECT_TRUE(table->selectedItems().isEmpty());
    EXPECT_FALSE(Peer::editsPending(window));
}

TEST_F(AddingFilesTest, EveryColumnIsSizedAsItsCellsAskWhateverTextsTheyShare)
{
    // Texts repeated down a column and across columns, and some only once.
    const IxmlFields fields[] = {
        {"12A", "1", "Roll 1", "", "", "", "", 0, 48000},
        {"12A", "2", "Roll 1", "", "a note long enough to be the widest cell", "TRUE", "", 0, 48000},
        {"12A", "12A", "Roll 1", "", "", "", "25/1", 172800000, 48000},
        {"A much longer scene than the others", "1", "R", "", "", "", "", 0, 48000},
    };
    QList<QString> first;
    QList<QString> second;
    // The takes go in as two batches of two. The longest note is in the first and the longest
    // scene in the second, so the widths must fit the rows of both calls, not just the latest.
    for (size_t i = 0; i < std::size(fields); ++i) {
        const std::string path = dir.file("take" + std::to_string(i) + ".wav");
        ASSERT_TRUE(writeWav(path, 48000, 24, static_cast<uint16_t>(1 + i % 2), 4800 * (i + 1), &fields[i]));
        (i < 2 ? first : second) << q(path);
    }
    QTableWidget* table = Peer::fileTable(window);
    Peer::addFiles(window, first);
    Peer::addFiles(window, second);

    // QTableView makes sizeHintForColumn protected, while its base class has it public, so the
    // call goes through a base pointer.
    const QAbstractItemView* view = table;
    for (int column = 1; column < table->columnCount(); ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(table->columnWidth(column),
                  std::max(view->sizeHintForColumn(column), table->horizontalHeader()->sectionSizeHint(column)));
    }
}

// ---- addFiles: the duplicate rule ------------------------------------------

TEST_F(AddingFilesTest, APathAlreadyListedIsSkippedButTheSameFileUnderAnotherPathIsNot)
{
    ASSERT_TRUE(writeWav(dir.file("take.wav"), 48000, 24, 1, 10, nullptr));
    std::filesystem::create_symlink(dir.path() / "take.wav", dir.path() / "link.wav");
    const QString path = q(dir.file("take.wav"));

    Peer::addFiles(window, {path, path});
    Peer::addFiles(window, {path});
    EXPECT_EQ(Peer::fileTable(window)->rowCount(), 1);
    EXPECT_TRUE(Peer::soundReportButton(window)->isEnabled());

    // Not the same text: a second row for the same file.
    Peer::addFiles(window, {q(dir.file("link.wav")), q(dir.path().string() + "/./take.wav")});
    // The rule compares path texts, not the files behind them, so the link and the "/./" spelling
    // each add a row.
    ASSERT_EQ(Peer::filePaths(window).size(), 3u);
    EXPECT_EQ(Peer::fileTable(window)->rowCount(), 3);
    EXPECT_EQ(Peer::fileMetadata(window).size(), 3u);
}

TEST_F(AddingFilesTest, AnEmptyOrAllListedCallStillRecomputesTheReportButton)
{
    QPushButton* report = Peer::soundReportButton(window);
    Peer::addFiles(window, {});
    EXPECT_FALSE(report->isEnabled());

    ASSERT_TRUE(writeWav(dir.file("take.wav"), 48000, 24, 1, 10, nullptr));
    Peer::addFiles(window, {q(dir.file("take.wav"))});
    // Switched off by hand, so that only a fresh computation in the next call can turn it on
    // again, even though that call adds no row.
    report->setEnabled(false);
    Peer::addFiles(window, {q(dir.file("take.wav"))});
    EXPECT_TRUE(report->isEnabled());
}

// ---- folder expansion ----------------------------------------------------

TEST_F(AddingFilesTest, AFolderYieldsItsWavFilesSortedWithoutHiddenOnes)
{
    // The suffix counts in any letter case but must end the name, so take.wav.bak is out. A hidden
    // file is skipped, and so is a hidden folder with its content.
    const auto& root = dir.path();
    for (const char* name : {"b.WAV", "A.wav", "c.Wav", ".hidden.wav", "sub/d.wav", ".secret/e.wav", "notes.txt",
                             "take.wav.bak", "zz/take10.wav", "zz/take2.wav"})
        ASSERT_TRUE(touch(root / name));
    std::filesystem::create_directories(root / "elsewhere");
    ASSERT_TRUE(touch(root / "elsewhere/linked.wav"));
    // A link to a file is listed; a link to a folder is not followed.
    std::filesystem::create_symlink(root / "elsewhere/linked.wav", root / "f-link.wav");
    // Following this link would list linked.wav a second time, as g-folderlink/linked.wav.
    std::filesystem::create_directory_symlink(root / "elsewhere", root / "g-folderlink");

    const QString base = q(root.string());
    const QList<QString> found = Peer::collectWavFilesInDirectory(window, base);
    // The order is that of the plain path text, so take10 comes before take2, since "1" sorts
    // before "2"; numbers in names are not weighed.
    const QList<QString> expected = {
        base + "/A.wav",
        base + "/b.WAV",
        base + "/c.Wav",
        base + "/elsewhere/linked.wav",
        base + "/f-link.wav",
        base + "/sub/d.wav",
        base + "/zz/take10.wav",
        base + "/zz/take2.wav",
    };
    EXPECT_EQ(found, expected);
}

TEST_F(AddingFilesTest, CollectingKeepsTheChosenOrderAndDropsRepeatsAndOtherFiles)
{
    const auto& root = dir.path();
    for (const char* name : {"one.wav", "two.WAV", "folder/x.wav", "folder/y.wav", "take.aif", "take.wav.bak"})
        ASSERT_TRUE(touch(root / name));
    const QString base = q(root.string());

    // folder/y.wav is named before its folder, so it keeps its earlier place and the folder adds
    // only x.wav. The missing file, the empty path, the other suffixes and the second two.WAV drop
    // out.
    const QList<QString> found = Peer::collectWavFilesFromPaths(
        window, {base + "/two.WAV", base + "/folder/y.wav", base + "/gone.wav", base + "/folder", base + "/take.aif",
                 base + "/two.WAV", base + "/take.wav.bak", base + "/one.wav", QString()});
    const QList<QString> expected = {base + "/two.WAV", base + "/folder/y.wav", base + "/folder/x.wav",
                                     base + "/one.wav"};
    EXPECT_EQ(found, expected);
}

TEST_F(AddingFilesTest, ChosenFilesComeBackAsAbsolutePaths)
{
    ASSERT_TRUE(touch(dir.path() / "rel.wav"));
    // The working directory belongs to the whole process, so it is put back before the result is
    // checked.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(q(dir.path().string())));
    // Both "rel.wav" and "." lead to the same file, and one entry is expected, so a repeat must be
    // recognised across the two spellings.
    const QList<QString> found = Peer::collectWavFilesFromPaths(window, {"rel.wav", "."});
    QDir::setCurrent(previous);
    EXPECT_EQ(found, QList<QString>{abs(dir.path() / "rel.wav")});
}

// ---- folder memory -------------------------------------------------------

TEST_F(AddingFilesTest, OpenFilesRemembersTheFolderOfItsFirstPath)
{
    ASSERT_TRUE(writeWav(dir.file("a.wav"), 48000, 24, 1, 10, nullptr));
    std::filesystem::create_directories(dir.path() / "roll");

    window.openFiles({q(dir.file("a.wav"))});
    EXPECT_EQ(Peer::lastDir(window), abs(dir.path()));
    EXPECT_EQ(q(ConfigManager::getInstance().getString("metadataManager.lastDir", "")), abs(dir.path()));

    // A folder stands for itself (it is listed like an unreadable file: openFiles filters nothing).
    window.openFiles({q((dir.path() / "roll").string())});
    EXPECT_EQ(Peer::lastDir(window), abs(dir.path() / "roll"));
    EXPECT_EQ(Peer::fileTable(window)->rowCount(), 2);

    // The folder is in the settings file, not only in memory.
    std::ifstream file(ConfigManager::getInstance().getConfigPath());
    // A setter alone changes only memory, so finding the line here shows that the window also
    // saved the store.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("metadataManager.lastDir=" + (dir.path() / "roll").string() + "\n"), std::string::npos);

    window.openFiles({});
    EXPECT_EQ(Peer::lastDir(window), abs(dir.path() / "roll"));
}

TEST_F(AddingFilesTest, TheStartingFolderFallsBackToTheNearestExistingFolder)
{
    ConfigManager& config = ConfigManager::getInstance();
    const std::string root = dir.path().string();
    std::filesystem::create_directories(dir.path() / "rec/day1");
    std::filesystem::create_directories(dir.path() / "stored");

    struct Case {
        const char* what;
        QString lastDir;
        std::string stored, recording;
        QString expected;
    };
    // Sources are asked in the order lastDir, stored, recording, and the first one that is not
    // empty decides. Only then is a missing folder walked up to its nearest existing parent:
    // root/vanished gives root, although root/rec exists.
    const Case cases[] = {
        {"nothing anywhere", "", "", "", ""},
        {"recording folder last", "", "", root + "/rec/day1", abs(dir.path() / "rec/day1")},
        {"stored before recording", "", root + "/stored", root + "/rec", abs(dir.path() / "stored")},
        {"this run before stored", q(root + "/rec"), root + "/stored", "", abs(dir.path() / "rec")},
        {"deleted folder: nearest ancestor", q(root + "/rec/day1/gone/deeper"), "", "", abs(dir.path() / "rec/day1")},
        // A stored folder that is gone is not replaced by the next key.
        {"missing stored folder keeps its ancestor", "", root + "/vanished", root + "/rec", abs(dir.path())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer::lastDir(window) = c.lastDir;
        config.setString("metadataManager.lastDir", c.stored);
        config.setString("lastRecording.folderPath", c.recording);
        EXPECT_EQ(Peer::startingDirectory(window), c.expected);
    }
}

// ---- the open panel ------------------------------------------------------

// Accepts the add-files panel with one folder chosen, after noting where it
// started; then notes and closes the information box that may follow.
struct PanelScript {
    QString choose;          // empty: cancel the panel
    QString startedIn;
    QString boxTitle, boxText;
};

void runAdd(MetadataManagerWindow& window, PanelScript& script, bool viaMenuEntry)
{
    bool panelDone = false;
    // The handler is installed before the panel opens, because the last call in this function is
    // what opens it, and the tests read script right after that returns. panelDone splits the two
    // stages: first the file panel, then a message box.
    windowtest::ModalHandler handler([&](QWidget* modal) {
        if (!panelDone) {
            auto* panel = qobject_cast<QFileDialog*>(modal);
            if (!panel)
                return false;
            script.startedIn = panel->directory().absolutePath();
            panelDone = true;
            if (script.choose.isEmpty()) {
                panel->reject();
                return true;
            }
            // The panel is moved into the folder and accepted with no entry picked, so that folder
            // itself is the choice. The accept goes by name because QFileDialog keeps the method
            // protected.
            panel->setDirectory(script.choose);
            // Queued: whatever the accept opens, this handler must be free to see it.
            QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
            return false;   // wait for a possible box
        }
        // The panel may still be the modal widget while its queued accept waits; it is no message
        // box, so it falls through to false.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            script.boxTitle = box->windowTitle();
            script.boxText = box->text();
            box->accept();
            return true;
        }
        return false;
    }, 3000);
    if (viaMenuEntry)
        window.openFileDialog();
    else
        Peer::addButton(window)->click();
}

TEST_F(AddingFilesTest, TheAddButtonListsTheWavFilesOfTheChosenFolder)
{
    std::filesystem::create_directories(dir.path() / "roll/sub");
    ASSERT_TRUE(writeWav(dir.file("roll/sub/b.wav"), 48000, 24, 1, 10, nullptr));
    ASSERT_TRUE(writeWav(dir.file("roll/a.WAV"), 48000, 24, 1, 10, nullptr));
    Peer::lastDir(window) = q(dir.path().string());

    PanelScript script{q(dir.file("roll")), {}, {}, {}};
    runAdd(window, script, false);

    EXPECT_EQ(script.startedIn, abs(dir.path()));
    EXPECT_TRUE(script.boxTitle.isEmpty());
    EXPECT_EQ(Peer::filePaths(window), (std::vector<QString>{abs(dir.path() / "roll/a.WAV"),
                                                              abs(dir.path() / "roll/sub/b.wav")}));
    EXPECT_EQ(Peer::lastDir(window), abs(dir.path() / "roll"));
}

TEST_F(AddingFilesTest, AChoiceWithoutWavFilesSaysSoAndStillMovesTheStartingFolder)
{
    std::filesystem::create_directories(dir.path() / "empty");
    ASSERT_TRUE(touch(dir.path() / "empty/readme.txt"));

    PanelScript script{q(dir.file("empty")), {}, {}, {}};
    runAdd(window, script, true);

    // The box comes from the empty result alone; the folder is remembered all the same, so the
    // next panel can start where the user last looked.
    EXPECT_EQ(script.boxTitle, "Add");
    EXPECT_EQ(script.boxText, "No WAV files were found in the selection.");
    EXPECT_EQ(Peer::fileTable(window)->rowCount(), 0);
    EXPECT_EQ(Peer::lastDir(window), abs(dir.path() / "empty"));
}

TEST_F(AddingFilesTest, ACancelledPanelChangesNothing)
{
    Peer::lastDir(window) = q(dir.path().string());
    PanelScript script{{}, {}, {}, {}};
    runAdd(window, script, false);

    EXPECT_EQ(script.startedIn, abs(dir.path()));
    EXPECT_TRUE(script.boxTitle.isEmpty());
    EXPECT_EQ(Peer::fileTable(window)->rowCount(), 0);
    // Compared with the very text set above, not its absolute form: a cancel must not even rewrite
    // it.
    EXPECT_EQ(Peer::lastDir(window), q(dir.path().string()));
}

// ---- drag and drop -------------------------------------------------------

QMimeData* urlData(const QList<QString>& localPaths, const QList<QUrl>& extra = {})
{
    // The caller owns the result: it has no parent, and neither the drag nor the drop event takes
    // it over.
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : localPaths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls + extra);
    return mime;
}

TEST_F(AddingFilesTest, ADragIsAcceptedOnlyForFoldersAndWavNames)
{
    std::filesystem::create_directories(dir.path() / "folder");
    ASSERT_TRUE(touch(dir.path() / "take.txt"));
    const QString base = q(dir.path().string());

    struct Case {
        const char* what;
        QList<QString> paths;
        QList<QUrl> extra;
        bool accepted;
    };
    // One fitting entry is enough, so take.txt beside a WAV name passes. WAV names are judged by
    // suffix alone, while a folder has to exist.
    const Case cases[] = {
        {"an existing folder", {base + "/folder"}, {}, true},
        {"a wav name, even of a file that does not exist", {base + "/take.txt", base + "/nothere.WaV"}, {}, true},
        {"only other files", {base + "/take.txt"}, {}, false},
        {"a folder that does not exist", {base + "/gone"}, {}, false},
        {"a web address", {}, {QUrl("https://example.invalid/a.txt")}, false},
        {"no urls", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QMimeData> mime(c.paths.isEmpty() && c.extra.isEmpty() ? new QMimeData
                                                                                : urlData(c.paths, c.extra));
        if (c.paths.isEmpty() && c.extra.isEmpty())
            mime->setText("plain text");
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        // Starts refused, so an accepted event can only be the window's doing.
        event.setAccepted(false);
        QApplication::sendEvent(&window, &event);
        EXPECT_EQ(event.isAccepted(), c.accepted);
    }
}

TEST_F(AddingFilesTest, ADropAddsTheCollectedFilesAndRemembersTheFirstOnesFolder)
{
    std::filesystem::create_directories(dir.path() / "drop/sub");
    ASSERT_TRUE(writeWav(dir.file("drop/sub/a.wav"), 48000, 24, 1, 10, nullptr));
    ASSERT_TRUE(writeWav(dir.file("loose.wav"), 48000, 24, 1, 10, nullptr));
    ASSERT_TRUE(touch(dir.path() / "notes.txt"));

    // The web address also ends in .wav, but it names no local file, so it must add no row.
    std::unique_ptr<QMimeData> mime(urlData({q(dir.file("drop")), q(dir.file("notes.txt")), q(dir.file("loose.wav"))},
                                            {QUrl("https://example.invalid/x.wav")}));
    // QApplication delivers a drop to the widget that accepted the drag before it, so the enter
    // event has to be sent and accepted first.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);

    EXPECT_EQ(Peer::filePaths(window),
              (std::vector<QString>{abs(dir.path() / "drop/sub/a.wav"), abs(dir.path() / "loose.wav")}));
    // The first collected file lies in a subfolder of the dropped folder.
    EXPECT_EQ(Peer::lastDir(window), abs(dir.path() / "drop/sub"));
}

TEST_F(AddingFilesTest, ADroppedFolderWithoutWavFilesAddsNothingSilently)
{
    std::filesystem::create_directories(dir.path() / "nothing");
    ASSERT_TRUE(touch(dir.path() / "nothing/take.aif"));
    std::unique_ptr<QMimeData> mime(urlData({q(dir.file("nothing"))}));

    // The drag is accepted because the folder exists; that it holds no WAV file matters only at
    // the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());

    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_EQ(Peer::fileTable(window)->rowCount(), 0);
    // Unlike the panel, a drop without WAV files remembers no folder and shows no box.
    EXPECT_TRUE(Peer::lastDir(window).isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
