/*
 * Builds the main window's widget tree, connects it, and takes the playback window down. The
 * constructor calls setupUI once; it stores the widgets in members and leaves the splitter sizes
 * to a zero-delay timer that runs after the constructor has returned. User input leaves through
 * signals: buttons reach their own slots, while the editable fields of GENERAL and TRACK INFO
 * share onMetadataChanged. trackNamesForRow and onSoundReport read the per-row vectors that the
 * adding and removing code keeps in step with the table. The playback pointer is cleared before
 * its window is closed, in the destructor and in closePlaybackOverlay alike.
 */
#include "MetadataManagerWindow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "FilePlaybackMixerDialog.h"
#include "PlaySymbolDelegate.h"
#include "TextSizeCachingDelegate.h"
#include "SoundReportDialog.h"
#include "Theme.h"

namespace {

// The same em dash that formatDuration, frameRateText and startTimecodeText return for a missing
// value, so an empty pane and an empty table cell read alike.
const QString kDash = QStringLiteral("\u2014");

const char* const kSplitterStyle =
    "QSplitter::handle { background-color: #2a2a2a; }"
    "QSplitter::handle:hover { background-color: #3a3a3a; }";

// A value label of a form. It keeps its text height: left free to grow, the
// form hands it spare height and its text drifts below the row's caption.
// Its text comes from the file (a name, user bits), so it is never taken for
// markup.
QLabel* dashLabel(QWidget* parent)
{
    auto* label = new QLabel(kDash, parent);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

} // namespace

MetadataManagerWindow::MetadataManagerWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Metadata Manager - BWF Editor"));
    // Without this Qt does not deliver drags to the window, and dragEnterEvent and dropEvent would
    // not run.
    setAcceptDrops(true);
    resize(1200, 800);
    setStyleSheet(buildAppStyleSheet());
    setupUI();
}

MetadataManagerWindow::~MetadataManagerWindow()
{
    // Forget the playback window before closing it, so nothing that runs while
    // it goes away can reach it through this pointer. Its deletion with the
    // other children stops its playback.
    if (playbackOverlay) {
        FilePlaybackMixerDialog* overlay = playbackOverlay;
        playbackOverlay = nullptr;
        overlay->close();
    }
}

// Does nothing when no playback window is open, so onClear and onPlayFile call it without a test.
// The pointer is null before close() runs, so code reached from there sees no open window. When
// the old window is destroyed later, onPlaybackOverlayDestroyed finds a different address in the
// pointer and leaves it alone, even if a new window has been stored by then.
void MetadataManagerWindow::closePlaybackOverlay()
{
    if (!playbackOverlay)
        return;
    FilePlaybackMixerDialog* overlay = playbackOverlay;
    playbackOverlay = nullptr;
    overlay->close();
}

// Widgets start with the window as parent and are reparented once a layout or splitter takes them.
// Qt's parent tree therefore deletes them, and the member pointers do not own anything. The order
// of the steps matters where one reads another's result, as the second splitter does with the
// first one's style sheet.
void MetadataManagerWindow::setupUI()
{
    centralPanel = new QWidget(this);
    setCentralWidget(centralPanel);
    mainLayout = new QVBoxLayout(centralPanel);

    mainSplitter = new QSplitter(Qt::Vertical, this);
    // Keeps a drag from folding a pane to zero. restoreSplitterSizes accepts stored sizes only
    // above 0, so one collapsed pane would make the whole splitter fall back to its default sizes
    // at the next start.
    mainSplitter->setChildrenCollapsible(false);
    mainSplitter->setHandleWidth(6);
    mainSplitter->setStyleSheet(QString::fromLatin1(kSplitterStyle));

    // Files: the table and its button row.
    auto* filesGroup = new QGroupBox(QStringLiteral("Files"), this);
    auto* filesLayout = new QVBoxLayout(filesGroup);

    // Sorting stays at its default, off. A sorted table moves its rows, and row i would no longer
    // match fileMetadata[i] and filePaths[i].
    fileTable = new QTableWidget(this);
    // FileColumnCount is the last enumerator, so its value is the number of columns before it, 14.
    // A new column needs an enumerator ahead of it and a header label at the same position.
    fileTable->setColumnCount(FileColumnCount);
    // In the order of FileColumn.
    fileTable->setHorizontalHeaderLabels({
        QString(), QStringLiteral("File Name"), QStringLiteral("File Size"), QStringLiteral("Channels"),
        QStringLiteral("TAPEID"), QStringLiteral("SCENE"), QStringLiteral("TAKE"), QStringLiteral("START TC"),
        QStringLiteral("LENGTH"), QStringLiteral("DATE"), QStringLiteral("CIRCLED"), QStringLiteral("SAMPLE RATE"),
        QStringLiteral("FRAME RATE"), QStringLiteral("Notes"),
    });
    fileTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Selecting a row selects its cells, so one row shows up as many selected indexes. Code that
    // acts on the selection has to reduce them to distinct rows, as onRemoveFile does with a set.
    fileTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows cannot be dragged out or reordered by hand, which would break the match between row
    // numbers and the two vectors.
    fileTable->setDragDropMode(QAbstractItemView::DropOnly);
    fileTable->verticalHeader()->setVisible(false);
    fileTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileTable->horizontalHeader()->setStretchLastSection(true);
    fileTable->horizontalHeader()->setMinimumSectionSize(24);
    // The mode belongs to one section, so the column must exist already; setColumnCount has to
    // come first.
    fileTable->horizontalHeader()->setSectionResizeMode(PlayColumn, QHeaderView::Fixed);
    fileTable->setColumnWidth(PlayColumn, 40);
    fileTable->setShowGrid(false);
    fileTable->setAlternatingRowColors(true);
    fileTable->setStyleSheet(buildTableStyleSheet());
    connect(fileTable, &QTableWidget::itemSelectionChanged, this, &MetadataManagerWindow::onFileSelectionChanged);
    // Kept in a member because addFiles opens a sizing pass on it while it fits the columns to
    // their contents.
    fileCells = new TextSizeCachingDelegate(fileTable);
    fileTable->setItemDelegate(fileCells);
    auto* playSymbols = new PlaySymbolDelegate(fileTable, PlayColumn);
    // The signal carries the row number to onPlayFile, which checks it against both vectors before
    // it uses it.
    connect(playSymbols, &PlaySymbolDelegate::playRequested, this, &MetadataManagerWindow::onPlayFile);
    filesLayout->addWidget(fileTable);

    auto* buttonRow = new QHBoxLayout();
    addButton = new QPushButton(QStringLiteral("Add..."), this);
    addButton->setToolTip(QStringLiteral("Add WAV files, or folders (all WAVs inside are added)."));
    connect(addButton, &QAbstractButton::clicked, this, &MetadataManagerWindow::onAdd);
    buttonRow->addWidget(addButton);

    removeButton = new QPushButton(QStringLiteral("Remove File"), this);
    removeButton->setEnabled(false);
    connect(removeButton, &QAbstractButton::clicked, this, &MetadataManagerWindow::onRemoveFile);
    buttonRow->addWidget(removeButton);

    clearButton = new QPushButton(QStringLiteral("Clear"), this);
    connect(clearButton, &QAbstractButton::clicked, this, &MetadataManagerWindow::onClear);
    buttonRow->addWidget(clearButton);

    buttonRow->addStretch();

    soundReportButton = new QPushButton(QStringLiteral("Create Sound Report..."), this);
    // Starts disabled because the list is empty. addFiles, onRemoveFile and onClear set it again
    // after they change filePaths, and new code that changes the list must do the same.
    soundReportButton->setEnabled(false);
    soundReportButton->setToolTip(
        QStringLiteral("Create a sound report (PDF / CSV / ALE) from the files above. Add files first."));
    connect(soundReportButton, &QAbstractButton::clicked, this, &MetadataManagerWindow::onSoundReport);
    buttonRow->addWidget(soundReportButton);

    filesLayout->addLayout(buttonRow);
    mainSplitter->addWidget(filesGroup);

    detailsSplitter = new QSplitter(Qt::Horizontal, this);
    detailsSplitter->setChildrenCollapsible(false);
    detailsSplitter->setHandleWidth(6);
    // Copies the sheet from the first splitter, so both handles look alike; it has to come after
    // that sheet is set.
    detailsSplitter->setStyleSheet(mainSplitter->styleSheet());

    // GENERAL: the editable production metadata.
    generalGroup = new QGroupBox(QStringLiteral("GENERAL"), this);
    generalLayout = new QFormLayout(generalGroup);
    currentFileLabel = dashLabel(this);
    generalLayout->addRow(QStringLiteral("Current File:"), currentFileLabel);
    channelsLabel = dashLabel(this);
    generalLayout->addRow(QStringLiteral("Channels:"), channelsLabel);
    sceneEdit = new QLineEdit(this);
    // textChanged is emitted for setText as well as for typing, unlike textEdited. Code that fills
    // this field therefore reaches onMetadataChanged too, unless it blocks the signal. The same
    // goes for the other line edits, the notes and the check boxes.
    connect(sceneEdit, &QLineEdit::textChanged, this, &MetadataManagerWindow::onMetadataChanged);
    generalLayout->addRow(QStringLiteral("Scene:"), sceneEdit);
    takeEdit = new QLineEdit(this);
    connect(takeEdit, &QLineEdit::textChanged, this, &MetadataManagerWindow::onMetadataChanged);
    generalLayout->addRow(QStringLiteral("Take:"), takeEdit);
    circledCheck = new QCheckBox(this);
    connect(circledCheck, &QCheckBox::stateChanged, this, &MetadataManagerWindow::onMetadataChanged);
    generalLayout->addRow(QStringLiteral("Circled:"), circledCheck);
    wildTrackCheck = new QCheckBox(this);
    connect(wildTrackCheck, &QCheckBox::stateChanged, this, &MetadataManagerWindow::onMetadataChanged);
    generalLayout->addRow(QStringLiteral("Wild Track:"), wildTrackCheck);
    projectEdit = new QLineEdit(this);
    connect(projectEdit, &QLineEdit::textChanged, this, &MetadataManagerWindow::onMetadataChanged);
    generalLayout->addRow(QStringLiteral("Project:"), projectEdit);
    tapeEdit = new QLineEdit(this);
    connect(tapeEdit, &QLineEdit::textChanged, this, &MetadataManagerWindow::onMetadataChanged);
    generalLayout->addRow(QStringLiteral("Tape ID:"), tapeEdit);
    notesEdit = new QTextEdit(this);
    notesEdit->setMaximumHeight(100);
    connect(notesEdit, &QTextEdit::textChanged, this, &MetadataManagerWindow::onMetadataChanged);
    generalLayout->addRow(QStringLiteral("Notes:"), notesEdit);
    detailsSplitter->addWidget(generalGroup);

    // RECORDING INFO: read-only format values; the timecode opens the
    // new-start dialog.
    recordingGroup = new QGroupBox(QStringLiteral("RECORDING INFO"), this);
    recordingLayout = new QFormLayout(recordingGroup);
    sampleRateLabel = dashLabel(this);
    recordingLayout->addRow(QStringLiteral("Sample Rate:"), sampleRateLabel);
    tcSampleRateLabel = dashLabel(this);
    recordingLayout->addRow(QStringLiteral("TC Sample Rate:"), tcSampleRateLabel);
    frameRateLabel = dashLabel(this);
    recordingLayout->addRow(QStringLiteral("Frame Rate:"), frameRateLabel);
    // Flat and left-aligned, so it sits among the value labels like one of them; the hover colour
    // and the hand cursor show that it can be clicked.
    timecodeButton = new QPushButton(kDash, this);
    timecodeButton->setFlat(true);
    timecodeButton->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; padding: 2px; } QPushButton:hover { background-color: #3a3a3a; }"));
    timecodeButton->setCursor(Qt::PointingHandCursor);
    connect(timecodeButton, &QAbstractButton::clicked, this, &MetadataManagerWindow::onTimecodeClicked);
    recordingLayout->addRow(QStringLiteral("Timecode:"), timecodeButton);
    lengthLabel = dashLabel(this);
    recordingLayout->addRow(QStringLiteral("Length:"), lengthLabel);
    samplesSinceMidnightLabel = dashLabel(this);
    recordingLayout->addRow(QStringLiteral("Samples Since Midnight:"), samplesSinceMidnightLabel);
    userBitsLabel = dashLabel(this);
    recordingLayout->addRow(QStringLiteral("UserBits:"), userBitsLabel);
    bitDepthLabel = dashLabel(this);
    recordingLayout->addRow(QStringLiteral("Bit Depth:"), bitDepthLabel);
    detailsSplitter->addWidget(recordingGroup);

    // TRACK INFO: names and functions are edited in place.
    trackGroup = new QGroupBox(QStringLiteral("TRACK INFO"), this);
    trackLayout = new QVBoxLayout(trackGroup);
    trackTable = new QTableWidget(this);
    trackTable->setColumnCount(TrackColumnCount);
    // In the order of TrackColumn.
    trackTable->setHorizontalHeaderLabels({QStringLiteral("Interleave"), QStringLiteral("Channel"),
                                           QStringLiteral("Track Name"), QStringLiteral("Function")});
    trackTable->horizontalHeader()->setStretchLastSection(true);
    trackTable->verticalHeader()->setVisible(false);
    // Editing starts with a double click or a click on an already selected cell. These triggers
    // hold for the whole table; whether a given cell can be edited is up to its item's flags.
    trackTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    trackTable->setAlternatingRowColors(true);
    trackTable->setStyleSheet(buildTableStyleSheet());
    // Also emitted when code changes an item, so filling the track rows reaches the slot just as
    // an edit in place does.
    connect(trackTable, &QTableWidget::itemChanged, this, &MetadataManagerWindow::onMetadataChanged);
    trackLayout->addWidget(trackTable);
    detailsSplitter->addWidget(trackGroup);

    detailsSplitter->setStretchFactor(0, 1);
    detailsSplitter->setStretchFactor(1, 1);
    detailsSplitter->setStretchFactor(2, 1);
    mainSplitter->addWidget(detailsSplitter);
    // The factors weigh how a change in height is shared out; QSplitter also counts each pane's
    // initial size, so 1 to 2 is not a fixed one-third split. The starting sizes come from
    // restoreSplitterSizes.
    mainSplitter->setStretchFactor(0, 1);
    mainSplitter->setStretchFactor(1, 2);

    // Stretch 1 here against 0 for the save button gives spare height to the splitter, and the
    // button keeps its own height.
    mainLayout->addWidget(mainSplitter, 1);

    saveButton = new QPushButton(QStringLiteral("Save Changes to Selected Files"), this);
    saveButton->setEnabled(false);
    connect(saveButton, &QAbstractButton::clicked, this, &MetadataManagerWindow::onSaveChanges);
    mainLayout->addWidget(saveButton, 0);

    // Follows drags of the handle. setSizes does not emit splitterMoved, so restoreSplitterSizes
    // does not write back what it has just read.
    connect(mainSplitter, &QSplitter::splitterMoved, this, &MetadataManagerWindow::persistSplitterSizes);
    connect(detailsSplitter, &QSplitter::splitterMoved, this, &MetadataManagerWindow::persistSplitterSizes);

    // Stored sizes only take once the window has had its first layout.
    QTimer::singleShot(0, this, &MetadataManagerWindow::restoreSplitterSizes);
}

// One name per channel, in channel order, for the playback window. The channel count sets the
// length, not the number of track records: with 3 channels and the single track "Boom" the result
// is "Boom", "Track 2", "Track 3". Track records beyond the channel count are ignored, and a row
// outside the list gives an empty list.
QList<QString> MetadataManagerWindow::trackNamesForRow(int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= fileMetadata.size())
        return {};
    const BwfMetadata& record = fileMetadata[static_cast<size_t>(row)];
    // A record without a channel count still gets one name.
    const int n = record.channels == 0 ? 1 : record.channels;
    QList<QString> names(n);
    for (int i = 0; i < n && static_cast<size_t>(i) < record.tracks.size(); ++i) {
        // Trimming makes a name of blanks count as missing, so it gets a numbered name below.
        const QString name = QString::fromUtf8(record.tracks[static_cast<size_t>(i)].name).trimmed();
        if (!name.isEmpty())
            names[i] = name;
    }
    for (int i = 0; i < n; ++i) {
        // Numbered by position from 1, not by how many names are missing: a blank second channel
        // is "Track 2" whatever the first is called.
        if (names[i].isEmpty())
            names[i] = QStringLiteral("Track %1").arg(i + 1);
    }
    return names;
}

// Every listed file, in row order, whatever is selected; with none listed
// the report works from a sound-roll folder.
void MetadataManagerWindow::onSoundReport()
{
    // A copy, since filePaths is a std::vector and the dialog is given a QList.
    const QList<QString> files(filePaths.begin(), filePaths.end());
    if (files.isEmpty()) {
        // exec() returns only when the dialog has closed, so it can live on the stack. The report
        // button is disabled while the list is empty, so this branch serves other callers of the
        // public slot.
        SoundReportDialog dialog(this);
        dialog.exec();
    } else {
        SoundReportDialog dialog(files, this);
        dialog.exec();
    }
}
