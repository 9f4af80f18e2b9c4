/*
 * Checks how a metadata editor window is set up when new, and how it lets go of the playback
 * window it tracks. Most tests build a fresh window without showing it and compare widgets,
 * reached through a test peer, with expected texts, orders and size settings. One test shows the
 * window to measure real column widths after a file is added. The last two put a real playback
 * dialog into the window's tracking pointer and watch it through an event filter, checking that
 * the pointer is cleared before the close event arrives and that the dialog is then deleted.
 */
#include <QHeaderView>
#include <QMetaMethod>
#include <QPointer>

#include <gtest/gtest.h>

#include "FilePlaybackMixerDialog.h"
#include "MetadataManagerWindowTestPeer.h"
#include "TempDir.h"
#include "Theme.h"
#include "WavBuilder.h"
#include "WindowTestSupport.h"

using Peer = MetadataManagerWindowTestPeer;

namespace {

const QString kDash = QStringLiteral("\u2014");

// Each header item is dereferenced, so every column needs one. A blank heading, like the first
// column of the file table, is an item with empty text.
QStringList headerLabels(QTableWidget* table)
{
    QStringList labels;
    for (int c = 0; c < table->columnCount(); ++c)
        labels << table->horizontalHeaderItem(c)->text();
    return labels;
}

// The label texts of a form, in row order, with the widget of each row.
QList<QPair<QString, QWidget*>> formRows(QFormLayout* form)
{
    QList<QPair<QString, QWidget*>> rows;
    for (int r = 0; r < form->rowCount(); ++r) {
        // A row needs an item in both roles, since itemAt returns null for an empty one. A label
        // widget that is not a QLabel yields an empty string, which then fails the comparison in
        // the test.
        auto* label = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::LabelRole)->widget());
        rows.append({label ? label->text() : QString(), form->itemAt(r, QFormLayout::FieldRole)->widget()});
    }
    return rows;
}

TEST(MainWindowLayout, TheWindowStartsEmptyWithItsTitleSizeAndStyle)
{
    MetadataManagerWindow w;
    EXPECT_EQ(w.windowTitle(), "Metadata Manager - BWF Editor");
    EXPECT_TRUE(w.acceptDrops());
    EXPECT_EQ(w.size(), QSize(1200, 800));
    EXPECT_EQ(w.styleSheet(), buildAppStyleSheet());
    EXPECT_EQ(w.centralWidget(), Peer::centralPanel(w));
    EXPECT_EQ(Peer::centralPanel(w)->layout(), Peer::mainLayout(w));

    EXPECT_EQ(Peer::fileTable(w)->rowCount(), 0);
    EXPECT_TRUE(Peer::filePaths(w).empty());
    EXPECT_TRUE(Peer::fileMetadata(w).empty());
    EXPECT_FALSE(Peer::editsPending(w));
    EXPECT_EQ(Peer::pendingTimecodeStart(w), 0u);
    EXPECT_TRUE(Peer::lastDir(w).isEmpty());
    EXPECT_EQ(Peer::playbackOverlay(w), nullptr);
}

TEST(MainWindowLayout, TheFileTableHasItsFourteenColumnsAndIsNeverEditedInPlace)
{
    MetadataManagerWindow w;
    QTableWidget* table = Peer::fileTable(w);
    EXPECT_EQ(headerLabels(table),
              (QStringList{"", "File Name", "File Size", "Channels", "TAPEID", "SCENE", "TAKE", "START TC", "LENGTH",
                           "DATE", "CIRCLED", "SAMPLE RATE", "FRAME RATE", "Notes"}));
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    // DropOnly accepts files dropped on the table but does not let its rows be dragged away.
    EXPECT_EQ(table->dragDropMode(), QAbstractItemView::DropOnly);
    EXPECT_FALSE(table->verticalHeader()->isVisible() && table->isVisible());
    // isHidden reports an explicit hide even though this window is not shown, whereas isVisible
    // would be false here for any child.
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(table->horizontalHeader()->minimumSectionSize(), 24);
    // Fixed stops the user from dragging this section's edge, while code can still resize it, as a
    // later test does.
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(table->columnWidth(0), 40);
    EXPECT_FALSE(table->showGrid());
    EXPECT_TRUE(table->alternatingRowColors());
    EXPECT_FALSE(table->isSortingEnabled());
    EXPECT_EQ(table->styleSheet(), buildTableStyleSheet());
}

TEST(MainWindowLayout, TheButtonRowStartsWithOnlyAddAndClearEnabled)
{
    MetadataManagerWindow w;
    struct Case {
        QPushButton* button;
        const char* text;
        bool enabled;
        const char* tooltip;
    };
    const Case cases[] = {
        {Peer::addButton(w), "Add...", true, "Add WAV files, or folders (all WAVs inside are added)."},
        {Peer::removeButton(w), "Remove File", false, ""},
        {Peer::clearButton(w), "Clear", true, ""},
        {Peer::soundReportButton(w), "Create Sound Report...", false,
         "Create a sound report (PDF / CSV / ALE) from the files above. Add files first."},
        {Peer::saveButton(w), "Save Changes to Selected Files", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_NE(c.button, nullptr);
        EXPECT_EQ(c.button->text(), c.text);
        EXPECT_EQ(c.button->isEnabled(), c.enabled);
        EXPECT_EQ(c.button->toolTip(), c.tooltip);
    }
    // Left to right, with the report button pushed to the far end.
    auto* row = qobject_cast<QHBoxLayout*>(Peer::addButton(w)->parentWidget()->layout()->itemAt(1)->layout());
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 5);
    EXPECT_EQ(row->itemAt(0)->widget(), Peer::addButton(w));
    EXPECT_EQ(row->itemAt(1)->widget(), Peer::removeButton(w));
    EXPECT_EQ(row->itemAt(2)->widget(), Peer::clearButton(w));
    // spacerItem is non-null just for a spacer, so this proves the gap between Clear and the
    // report button.
    EXPECT_NE(row->itemAt(3)->spacerItem(), nullptr);
    EXPECT_EQ(row->itemAt(4)->widget(), Peer::soundReportButton(w));

    // The save button sits below the splitter, which takes the spare height.
    QVBoxLayout* main = Peer::mainLayout(w);
    ASSERT_EQ(main->count(), 2);
    EXPECT_EQ(main->itemAt(0)->widget(), Peer::mainSplitter(w));
    // Stretch 1 against 0 gives extra height to the splitter, and the save button keeps its
    // natural height.
    EXPECT_EQ(main->stretch(0), 1);
    EXPECT_EQ(main->itemAt(1)->widget(), Peer::saveButton(w));
    EXPECT_EQ(main->stretch(1), 0);
}

TEST(MainWindowLayout, TheSplittersHoldTheFilesOverThreePanes)
{
    MetadataManagerWindow w;
    QSplitter* main = Peer::mainSplitter(w);
    QSplitter* details = Peer::detailsSplitter(w);
    EXPECT_EQ(main->orientation(), Qt::Vertical);
    EXPECT_EQ(details->orientation(), Qt::Horizontal);
    for (QSplitter* s : {main, details}) {
        // Without collapsing, dragging a handle cannot shrink a pane to nothing.
        EXPECT_FALSE(s->childrenCollapsible());
        EXPECT_EQ(s->handleWidth(), 6);
        EXPECT_EQ(s->styleSheet(), "QSplitter::handle { background-color: #2a2a2a; }"
                                   "QSplitter::handle:hover { background-color: #3a3a3a; }");
    }
    ASSERT_EQ(main->count(), 2);
    auto* files = qobject_cast<QGroupBox*>(main->widget(0));
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->title(), "Files");
    EXPECT_TRUE(files->isAncestorOf(Peer::fileTable(w)));
    EXPECT_EQ(main->widget(1), details);
    // A splitter's stretch factors are stored in the size policies of its children, so they are
    // read from the panes and not from the splitter.
    EXPECT_EQ(files->sizePolicy().verticalStretch(), 1);
    EXPECT_EQ(details->sizePolicy().verticalStretch(), 2);

    ASSERT_EQ(details->count(), 3);
    const QGroupBox* panes[] = {Peer::generalGroup(w), Peer::recordingGroup(w), Peer::trackGroup(w)};
    const char* titles[] = {"GENERAL", "RECORDING INFO", "TRACK INFO"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(titles[i]);
        EXPECT_EQ(details->widget(i), panes[i]);
        EXPECT_EQ(panes[i]->title(), titles[i]);
        EXPECT_EQ(panes[i]->sizePolicy().horizontalStretch(), 1);
    }
}

TEST(MainWindowLayout, ThePanesShowTheirRowsWithDashesAndEmptyFields)
{
    MetadataManagerWindow w;
    // Each pair holds the label and the exact widget, so two fields swapped under correct labels
    // fail, as does a changed row order.
    const QList<QPair<QString, QWidget*>> general = {
        {"Current File:", Peer::currentFileLabel(w)}, {"Channels:", Peer::channelsLabel(w)},
        {"Scene:", Peer::sceneEdit(w)},               {"Take:", Peer::takeEdit(w)},
        {"Circled:", Peer::circledCheck(w)},          {"Wild Track:", Peer::wildTrackCheck(w)},
        {"Project:", Peer::projectEdit(w)},           {"Tape ID:", Peer::tapeEdit(w)},
        {"Notes:", Peer::notesEdit(w)},
    };
    EXPECT_EQ(Peer::generalGroup(w)->layout(), Peer::generalLayout(w));
    EXPECT_EQ(formRows(Peer::generalLayout(w)), general);

    const QList<QPair<QString, QWidget*>> recording = {
        {"Sample Rate:", Peer::sampleRateLabel(w)},
        {"TC Sample Rate:", Peer::tcSampleRateLabel(w)},
        {"Frame Rate:", Peer::frameRateLabel(w)},
        {"Timecode:", Peer::timecodeButton(w)},
        {"Length:", Peer::lengthLabel(w)},
        {"Samples Since Midnight:", Peer::samplesSinceMidnightLabel(w)},
        {"UserBits:", Peer::userBitsLabel(w)},
        {"Bit Depth:", Peer::bitDepthLabel(w)},
    };
    EXPECT_EQ(Peer::recordingGroup(w)->layout(), Peer::recordingLayout(w));
    EXPECT_EQ(formRows(Peer::recordingLayout(w)), recording);

    // With no file loaded, every read-only value shows the dash, while the editable fields below
    // are left empty.
    for (QLabel* label : {Peer::currentFileLabel(w), Peer::channelsLabel(w), Peer::sampleRateLabel(w),
                          Peer::tcSampleRateLabel(w), Peer::frameRateLabel(w), Peer::lengthLabel(w),
                          Peer::samplesSinceMidnightLabel(w), Peer::userBitsLabel(w), Peer::bitDepthLabel(w)})
        EXPECT_EQ(label->text(), kDash);
    for (QLineEdit* edit : {Peer::sceneEdit(w), Peer::takeEdit(w), Peer::projectEdit(w), Peer::tapeEdit(w)})
        EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(Peer::notesEdit(w)->toPlainText().isEmpty());
    EXPECT_EQ(Peer::notesEdit(w)->maximumHeight(), 100);
    for (QCheckBox* box : {Peer::circledCheck(w), Peer::wildTrackCheck(w)}) {
        EXPECT_FALSE(box->isChecked());
        // The form's label column already names the boxes, so they carry no text of their own.
        EXPECT_TRUE(box->text().isEmpty());
    }

    // The timecode is clickable but sits among plain labels, so it is a flat button showing the
    // same dash.
    QPushButton* timecode = Peer::timecodeButton(w);
    EXPECT_EQ(timecode->text(), kDash);
    EXPECT_TRUE(timecode->isFlat());
    EXPECT_EQ(timecode->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(timecode->styleSheet(),
              "QPushButton { text-align: left; padding: 2px; } QPushButton:hover { background-color: #3a3a3a; }");
}

TEST(MainWindowLayout, TrackTableCellsAreEditedOnDoubleClickOrASecondClick)
{
    MetadataManagerWindow w;
    QTableWidget* tracks = Peer::trackTable(w);
    EXPECT_EQ(headerLabels(tracks), (QStringList{"Interleave", "Channel", "Track Name", "Function"}));
    // The whole flag set is compared, so an additional trigger, such as editing on any key press,
    // would fail too.
    EXPECT_EQ(tracks->editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    EXPECT_TRUE(tracks->horizontalHeader()->stretchLastSection());
    EXPECT_TRUE(tracks->verticalHeader()->isHidden());
    EXPECT_TRUE(tracks->alternatingRowColors());
    EXPECT_EQ(tracks->styleSheet(), buildTableStyleSheet());
    EXPECT_EQ(Peer::trackGroup(w)->layout(), Peer::trackLayout(w));
    EXPECT_EQ(Peer::trackLayout(w)->itemAt(0)->widget(), tracks);
}

TEST(MainWindowLayout, SlotsAreDeclaredInTheirFixedOrder)
{
    const QMetaObject& meta = MetadataManagerWindow::staticMetaObject;
    QStringList slotNames;
    // Starting at methodOffset skips the methods inherited from the base classes and leaves those
    // this class declares.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        if (m.methodType() == QMetaMethod::Slot)
            slotNames << QString::fromLatin1(m.methodSignature());
    }
    // The meta-object lists slots in declaration order, and signatures carry parameter types
    // without names. A slot that is added, moved or given another parameter type must be changed
    // here as well.
    EXPECT_EQ(slotNames, (QStringList{"onSoundReport()", "onAdd()", "onRemoveFile()", "onClear()",
                                  "onFileSelectionChanged()", "onMetadataChanged()", "onSaveChanges()",
                                  "onTimecodeClicked()", "persistSplitterSizes()", "onPlayFile(int)",
                                  "closePlaybackOverlay()"}));
    // The access level is recorded for each slot: the report slot may be called from outside the
    // class, while onAdd is private.
    EXPECT_EQ(meta.method(meta.indexOfSlot("onSoundReport()")).access(), QMetaMethod::Public);
    EXPECT_EQ(meta.method(meta.indexOfSlot("onAdd()")).access(), QMetaMethod::Private);
}

TEST(MainWindowLayout, AddingKeepsThePlayColumnAtFortyAndNotesTakeTheRest)
{
    MetadataManagerWindow w;
    // Stretching the last section depends on real geometry, so the window has to be shown before
    // widths are measured.
    w.show();
    QTableWidget* table = Peer::fileTable(w);
    // Starting from 90 makes the later check meaningful: a width of 40 then means that adding put
    // it back, not that it was left alone.
    table->horizontalHeader()->resizeSection(0, 90);   // as a user could try
    // The path does not exist, so the column width must be restored even when there is nothing to
    // read.
    Peer::addFiles(w, {"/no/such/file.wav"});
    EXPECT_EQ(table->columnWidth(0), 40);
    // Lets pending layout and resize events run, so the header has its final size when measured.
    QCoreApplication::processEvents();
    const QHeaderView* header = table->horizontalHeader();
    // Column 13 is the last of fourteen. Its start plus its width must equal the visible width:
    // with a viewport of 1150 and Notes starting at 900, it must be 250 wide, leaving no gap and
    // no overflow.
    EXPECT_EQ(header->sectionPosition(13) + header->sectionSize(13), header->viewport()->width());
}

// ---- the tracked playback window -------------------------------------------

// Notes the window's tracking pointer at the moment the playback window is
// asked to close.
class CloseSpy : public QObject {
public:
    // Keeps a reference to the window, because the tracking pointer is read later, at the close
    // event. The watched widget is not owned, and Qt drops the filter when the spy is destroyed.
    CloseSpy(MetadataManagerWindow& window, QWidget* watched)
        : window(window)
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            ++closes;
            // An event filter runs before the widget handles the event itself, so this is the
            // pointer's value before the dialog reacts to the close.
            pointerAtClose = Peer::playbackOverlay(window);
        }
        // False passes the event on, so the dialog really closes.
        return false;
    }
    MetadataManagerWindow& window;
    int closes = 0;
    // Starts as an address that is neither null nor a real dialog, so a null seen afterwards must
    // have been recorded at a close event. It is compared, not dereferenced.
    FilePlaybackMixerDialog* pointerAtClose = reinterpret_cast<FilePlaybackMixerDialog*>(1);
};

// A playback window of a short stereo file, parented to `w`.
FilePlaybackMixerDialog* playbackWindow(MetadataManagerWindow& w, const TempDir& dir)
{
    const std::string path = dir.file("take.wav");
    // 480 frames at 48000 Hz make 10 ms of audio. The record below repeats the channel count and
    // rate of this file.
    EXPECT_TRUE(WavBuilder{}.fmt(48000, 24, 2).frames(480).writeTo(path));
    BwfMetadata record;
    record.channels = 2;
    record.sampleRate = 48000;
    // The window is the parent and deletes the dialog with its other children, so callers must not
    // delete it themselves.
    return new FilePlaybackMixerDialog(windowtest::q(path), {}, record, &w);
}

TEST(MainWindowLayout, ClosingThePlaybackWindowForgetsItFirst)
{
    TempDir dir;
    MetadataManagerWindow w;
    ASSERT_TRUE(Peer::invoke(w, "closePlaybackOverlay"));   // none open: nothing happens
    EXPECT_EQ(Peer::playbackOverlay(w), nullptr);

    auto* overlay = playbackWindow(w, dir);
    // QPointer turns null when its object is deleted, so the deletion can be checked without
    // touching freed memory.
    QPointer<FilePlaybackMixerDialog> alive(overlay);
    overlay->show();
    // The peer returns a reference, so the test can set the pointer directly and make the window
    // track this dialog.
    Peer::playbackOverlay(w) = overlay;
    CloseSpy spy(w, overlay);

    ASSERT_TRUE(Peer::invoke(w, "closePlaybackOverlay"));
    EXPECT_EQ(spy.closes, 1);
    // The pointer has to be cleared before close is called, so that code running during the close
    // finds no tracked dialog.
    EXPECT_EQ(spy.pointerAtClose, nullptr);
    EXPECT_EQ(Peer::playbackOverlay(w), nullptr);
    // The dialog is deleted through a posted event, and no event loop runs here to deliver it, so
    // it is sent by hand before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST(MainWindowLayout, DestroyingTheWindowClosesThenDeletesThePlaybackWindow)
{
    TempDir dir;
    // Created with new so that the test decides when the window dies, while the spy is still there
    // to record the close.
    auto* w = new MetadataManagerWindow;
    auto* overlay = playbackWindow(*w, dir);
    overlay->show();
    QPointer<FilePlaybackMixerDialog> alive(overlay);
    Peer::playbackOverlay(*w) = overlay;
    CloseSpy spy(*w, overlay);

    // The close must happen while the window's own members still exist, since the spy reads the
    // tracking pointer through them. No deferred deletion is delivered afterwards, so the dialog
    // must be gone when delete returns.
    delete w;
    EXPECT_EQ(spy.closes, 1);
    EXPECT_EQ(spy.pointerAtClose, nullptr);
    EXPECT_TRUE(alive.isNull());   // deleted with the other children
}

} // namespace
