/*
 * Runs the window that loads takes, lists them in a table, shows the details of the selected one
 * and offers a report once there is something to put in it. Takes come either from a folder or
 * from a given list of files. Both routes replace the shared takes and soundRollName, then rebuild
 * the table and set the report button. A table row number is the index into takes, so the table
 * must be rebuilt after each load. Displayed durations come from the same formatting code the
 * report writers use.
 */
#include "SoundReportDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ConfigManager.h"
#include "ReportTexts.h"
#include "TakeLoading.h"
#include "Theme.h"

namespace {

// Bytes that are not UTF-8 become U+FFFD, the same decoding the text reports go through, so a
// damaged name looks alike in both.
QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// Callers take an empty result as "not set" and move on to their next choice of folder.
QString setting(const char* key)
{
    return QString::fromStdString(ConfigManager::getInstance().getString(key, ""));
}

// Stands in the detail labels while no take is selected; a selected take with an empty field shows
// something else.
const QString kNoValue = QStringLiteral("--");

} // namespace

SoundReportDialog::SoundReportDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Sound Report Generator"));
    setMinimumSize(1000, 700);
    resize(1200, 800);
    // Must come first: useDefaultFolder() ends up writing to folderEdit, takeTable and
    // createReportButton, which exist only after this call.
    setupUI();
    loadProductionInfo();
    useDefaultFolder();
}

SoundReportDialog::SoundReportDialog(const QList<QString>& filePaths, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Sound Report Generator"));
    setMinimumSize(1000, 700);
    resize(1200, 800);
    setupUI();
    loadProductionInfo();
    // With files given, no default folder is looked up; the takes come from this list alone.
    setFiles(filePaths);
}

SoundReportDialog::~SoundReportDialog() = default;

QString SoundReportDialog::formatTimecode(uint64_t samples, uint32_t sampleRate, double fps, bool dropFrame)
{
    return reporttext::timecode(samples, sampleRate, fps, dropFrame);
}

// The frames are the truncated fraction of the last second: 65.5 s at 25 fps gives 00:01:05:12,
// since 0.5 * 25 = 12.5. With fps 0 the count uses 30, giving 00:01:05:15.
QString SoundReportDialog::formatDuration(double seconds, double fps)
{
    return reporttext::duration(seconds, fps);
}

// Trailing zeros go only as far as the decimal point: 30 is first written as "30.00" and ends as
// "30nd-C", not "3nd-C".
QString SoundReportDialog::formatFramerate(double fps)
{
    return reporttext::frameRate(fps);
}

// A field such as 5" lens comes back as "5"" lens"; one without a comma, quote or line break is
// returned unchanged.
QString SoundReportDialog::escapeCSV(const QString& field)
{
    return reporttext::csvField(field);
}

void SoundReportDialog::setupUI()
{
    mainLayout = new QVBoxLayout(this);
    mainLayout->setSpacing(10);
    mainLayout->setContentsMargins(10, 10, 10, 10);

    // Made without a parent; addLayout() below hands it to mainLayout. The widgets belong to the
    // dialog, which deletes them with itself.
    folderLayout = new QHBoxLayout;
    folderLabel = new QLabel(QStringLiteral("Sound Roll Folder:"), this);
    folderEdit = new QLineEdit(this);
    folderEdit->setReadOnly(true);
    selectFolderButton = new QPushButton(QStringLiteral("Select Folder..."), this);
    connect(selectFolderButton, &QAbstractButton::clicked, this, &SoundReportDialog::onSelectFolder);
    folderLayout->addWidget(folderLabel, 0);
    folderLayout->addWidget(folderEdit, 1);
    folderLayout->addWidget(selectFolderButton, 0);
    mainLayout->addLayout(folderLayout, 0);

    auto* middle = new QHBoxLayout;
    takesGroup = new QGroupBox(QStringLiteral("Takes"), this);
    auto* takesLayout = new QVBoxLayout(takesGroup);
    // The six columns must match the header labels here and the cells array in updateTakeList().
    takeTable = new QTableWidget(0, 6, takesGroup);
    takeTable->setHorizontalHeaderLabels({QStringLiteral("File #"), QStringLiteral("Scene"), QStringLiteral("Take"),
                                          QStringLiteral("Project"), QStringLiteral("Sound Roll"),
                                          QStringLiteral("Duration")});
    takeTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    takeTable->setSelectionMode(QAbstractItemView::SingleSelection);
    takeTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    takeTable->horizontalHeader()->setStretchLastSection(true);
    takeTable->setAlternatingRowColors(true);
    takeTable->setStyleSheet(buildTableStyleSheet());
    // The slot writes to detail labels that are created further down. The table has no rows yet,
    // so no selection can change before they exist.
    connect(takeTable, &QTableWidget::itemSelectionChanged, this, &SoundReportDialog::onTakeSelectionChanged);
    takesLayout->addWidget(takeTable);
    middle->addWidget(takesGroup, 2);

    detailsGroup = new QGroupBox(QStringLiteral("Take Details"), this);
    // The stretch factors share the width 2 to 1, but this cap sends the extra width of a large
    // window to the takes table.
    detailsGroup->setMaximumWidth(400);
    detailsLayout = new QFormLayout(detailsGroup);
    // Holds the addresses of the label members, so the loop both creates each label and stores it
    // in its member.
    const std::pair<const char*, QLabel**> rows[] = {
        {"File Number:", &fileNumberLabel}, {"Filename:", &fileNameLabel},     {"Scene:", &sceneLabel},
        {"Take:", &takeLabel},              {"Project:", &projectLabel},       {"Sound Roll:", &soundRollLabel},
        {"Timecode In:", &timecodeInLabel}, {"Timecode Out:", &timecodeOutLabel}, {"Duration:", &durationLabel},
        {"Tracks:", &tracksLabel},          {"Notes:", &notesLabel},           {"File Date:", &fileDateLabel},
    };
    for (const auto& [label, value] : rows) {
        *value = new QLabel(kNoValue, detailsGroup);
        // File texts are shown as they stand, never as markup.
        (*value)->setTextFormat(Qt::PlainText);
        detailsLayout->addRow(QString::fromLatin1(label), *value);
    }
    middle->addWidget(detailsGroup, 1);
    mainLayout->addLayout(middle, 1);

    buttonLayout = new QHBoxLayout;
    buttonLayout->addStretch();
    configureButton = new QPushButton(QStringLiteral("Configure..."), this);
    createReportButton = new QPushButton(QStringLiteral("Create Sound Report"), this);
    // Stays disabled until a load yields at least one take; writePdf(), for one, returns false
    // without takes.
    createReportButton->setEnabled(false);
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    connect(configureButton, &QAbstractButton::clicked, this, &SoundReportDialog::onConfigure);
    connect(createReportButton, &QAbstractButton::clicked, this, &SoundReportDialog::onCreateReport);
    connect(closeButton, &QAbstractButton::clicked, this, &QDialog::accept);
    buttonLayout->addWidget(configureButton);
    buttonLayout->addWidget(createReportButton);
    buttonLayout->addWidget(closeButton);
    mainLayout->addLayout(buttonLayout, 0);
}

// Tries the remembered recording folder first, then a path built from the settings: "/rec", "Film"
// and "R1" give "/rec/Film/R1". If that does not exist, "/rec/Film" is not tried instead; the
// project folder serves only when no sound roll is set. With no folder found, the table stays
// empty and the report button disabled.
void SoundReportDialog::useDefaultFolder()
{
    QString folder;
    const QString remembered = setting("lastRecording.folderPath");
    if (!remembered.isEmpty() && QDir(remembered).exists()) {
        folder = remembered;
    } else {
        const QString saveLocation = setting("media.saveLocation");
        const QString project = setting("metadata.project");
        const QString soundRoll = setting("lastRecording.soundRoll");
        if (!saveLocation.isEmpty() && !project.isEmpty()) {
            QString candidate = saveLocation + QLatin1Char('/') + project;
            if (!soundRoll.isEmpty())
                candidate += QLatin1Char('/') + soundRoll;
            if (QDir(candidate).exists())
                folder = candidate;
        }
    }
    if (folder.isEmpty())
        return;
    folderPath = folder;
    folderEdit->setText(folder);
    refreshFromFolder();
}

void SoundReportDialog::setFiles(const QList<QString>& filePaths)
{
    // Directories and paths that no longer exist are dropped here, so the count shown below covers
    // the files kept, not the paths passed in.
    QList<QFileInfo> kept;
    for (const QString& path : filePaths) {
        QFileInfo info(path);
        if (info.isFile())
            kept.append(info);
    }
    const qsizetype n = kept.size();
    folderLabel->setText(QStringLiteral("Source:"));
    folderEdit->setText(QStringLiteral("%1 file%2 from the file list")
                            .arg(n)
                            .arg(n == 1 ? QString() : QStringLiteral("s")));
    selectFolderButton->hide();
    if (n > 0)
        folderPath = kept.first().absolutePath();

    loadTakesFromFiles(kept);

    // Cleared first because the isEmpty() test below decides on the fallback; a name left from an
    // earlier load would otherwise survive. The first take with a sound roll wins, else the folder
    // of the first kept file names it.
    soundRollName.clear();
    for (const TakeInfo& take : takes) {
        if (!take.soundRoll.empty()) {
            soundRollName = text(take.soundRoll);
            break;
        }
    }
    if (soundRollName.isEmpty() && n > 0)
        soundRollName = QDir(kept.first().absolutePath()).dirName();

    updateTakeList();
    createReportButton->setEnabled(!takes.empty());
}

// Replaces the earlier takes rather than adding to them. Until updateTakeList() runs, the table
// still shows the old rows.
void SoundReportDialog::loadTakesFromFiles(const QList<QFileInfo>& files)
{
    takes = takeloading::loadTakes(files);
}

void SoundReportDialog::scanWavFiles(const QString& folder)
{
    // In folder mode the folder's name is used even when the takes carry a sound roll of their
    // own, unlike in setFiles().
    soundRollName = QDir(folder).dirName();
    loadTakesFromFiles(takeloading::wavFilesIn(folder));
}

void SoundReportDialog::refreshFromFolder()
{
    // The order matters: the scan fills takes, and both the table and the button state are derived
    // from it.
    scanWavFiles(folderPath);
    updateTakeList();
    createReportButton->setEnabled(!takes.empty());
}

void SoundReportDialog::onSelectFolder()
{
    QString start;
    const QString saveLocation = setting("media.saveLocation");
    const QString project = setting("metadata.project");
    const QString soundRoll = setting("lastRecording.soundRoll");
    if (!saveLocation.isEmpty() && !project.isEmpty()) {
        // Only the dialog's starting point, so its existence is not checked here as it is in
        // useDefaultFolder().
        start = QDir(saveLocation).filePath(project);
        if (!soundRoll.isEmpty())
            start = QDir(start).filePath(soundRoll);
    } else {
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }

    QFileDialog dialog(nullptr, QStringLiteral("Select Sound Roll Folder"), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks
                      | QFileDialog::DontUseNativeDialog);
    // Cancelling returns before folderPath or the takes are touched, so the current list stays.
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return;
    folderPath = chosen.first();
    folderEdit->setText(folderPath);
    if (!folderPath.isEmpty())
        refreshFromFolder();
}

void SoundReportDialog::onScanFolder()
{
    if (!folderPath.isEmpty())
        refreshFromFolder();
}

void SoundReportDialog::updateTakeList()
{
    // Dropping to zero rows deletes the old items, so nothing from the previous load remains in a
    // reused row.
    takeTable->setRowCount(0);
    takeTable->setRowCount(static_cast<int>(takes.size()));
    int row = 0;
    for (const TakeInfo& take : takes) {
        const QString cells[] = {text(take.fileId),  text(take.scene),     text(take.take),
                                 text(take.project), text(take.soundRoll), formatDuration(take.duration, take.frameRate)};
        // The table takes ownership of each item. Rows follow the order of takes, which
        // onTakeSelectionChanged() relies on to find the take.
        for (int column = 0; column < 6; ++column)
            takeTable->setItem(row, column, new QTableWidgetItem(cells[column]));
        ++row;
    }
    takeTable->resizeColumnsToContents();
}

void SoundReportDialog::onTakeSelectionChanged()
{
    // Paired by index with texts below: a new field needs an entry at the same position in both,
    // since the closing loop counts only this array.
    QLabel* const values[] = {fileNumberLabel, fileNameLabel,    sceneLabel,    takeLabel,
                              projectLabel,    soundRollLabel,   timecodeInLabel, timecodeOutLabel,
                              durationLabel,   tracksLabel,      notesLabel,    fileDateLabel};
    const int row = takeTable->currentRow();
    // currentRow() is -1 when there is no current cell. The upper bound keeps a row that takes no
    // longer has from being read.
    if (row < 0 || static_cast<size_t>(row) >= takes.size()) {
        for (QLabel* label : values)
            label->setText(kNoValue);
        return;
    }
    const TakeInfo& take = takes[static_cast<size_t>(row)];
    QStringList names;
    for (const std::string& name : take.trackNames)
        names.append(text(name));
    // Missing tracks or notes read "N/A", an invalid file date leaves its label blank, and other
    // empty fields show as empty text.
    const QString texts[] = {
        text(take.fileId),
        text(take.fileName),
        text(take.scene),
        text(take.take),
        text(take.project),
        text(take.soundRoll),
        text(take.timecodeIn),
        text(take.timecodeOut),
        formatDuration(take.duration, take.frameRate),
        names.isEmpty() ? QStringLiteral("N/A") : names.join(QStringLiteral(", ")),
        take.notes.empty() ? QStringLiteral("N/A") : text(take.notes),
        take.fileDate.isValid() ? take.fileDate.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString(),
    };
    for (size_t i = 0; i < std::size(values); ++i)
        values[i]->setText(texts[i]);
}
