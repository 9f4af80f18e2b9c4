/*
 * Takes WAV files into the window by picker, by drop or through openFiles, and turns them into
 * table rows. Picked and dropped paths first go through collectWavFilesFromPaths, which expands
 * folders and drops duplicates; openFiles itself lists what it is handed. The ways meet in
 * addFiles, which extends listedPaths, fileMetadata and filePaths together before it fills the new
 * rows, so that indexes and rows match. The folder of the latest choice is kept in lastDir and in
 * the configuration, and the next picker starts from it.
 */
#include "MetadataManagerWindow.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QUrl>

#include "BwfMetadataReader.h"
#include "ConfigManager.h"
#include "TextSizeCachingDelegate.h"
#include "platform/MacBridge.h"

namespace {

const char* const kLastDirKey = "metadataManager.lastDir";
// Only read here, as the last fallback of startingDirectory; rememberDirectory writes the other
// key.
const char* const kLastRecordingKey = "lastRecording.folderPath";

// Judges by name alone: suffix() is the text after the last dot, so "take.1.WAV" passes and a file
// named just "wav" does not.
bool hasWavSuffix(const QFileInfo& info)
{
    return info.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0;
}

// The folder a path stands for: itself when it is a folder, else its parent.
QString folderOf(const QString& path)
{
    const QFileInfo info(path);
    // A path that does not exist is not a folder either, so it gives its parent.
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

// 1 reads "MONO" and 6 reads "POLY (6)"; a record without channels shows a plain "0".
QString channelText(uint16_t channels)
{
    if (channels == 1)
        return QStringLiteral("MONO");
    if (channels >= 2)
        return QStringLiteral("POLY (%1)").arg(channels);
    return QStringLiteral("0");
}

// The day in the computer's local time zone, or an empty text when the file system gives no valid
// time.
QString modificationDate(const QString& path)
{
    const QDateTime modified = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
    if (!modified.isValid())
        return {};
    return modified.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

void MetadataManagerWindow::onAdd()
{
    const QString startDir = startingDirectory();
    const QList<QString> chosen = macPickFilesOrFolders(this, startDir, QStringLiteral("Add WAV Files or Folders"));
    // Nothing chosen leaves the remembered folder as it was.
    if (chosen.isEmpty())
        return;

    // The starting folder moves even when the choice holds no WAV file.
    rememberDirectory(folderOf(chosen.first()));

    const QList<QString> files = collectWavFilesFromPaths(chosen);
    if (files.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Add"), QStringLiteral("No WAV files were found in the selection."));
        return;
    }
    addFiles(files);
}

void MetadataManagerWindow::openFileDialog()
{
    onAdd();
}

void MetadataManagerWindow::openFiles(const QList<QString>& paths)
{
    if (paths.isEmpty())
        return;
    // The first path alone decides. A drop arrives here already expanded to files, so dropping /a
    // whose first WAV is /a/day1/x.wav remembers /a/day1, while picking /a through onAdd remembers
    // /a.
    rememberDirectory(folderOf(paths.first()));
    addFiles(paths);
}

// One folder or one WAV name among the URLs is enough to accept the drag. Folders are not searched
// at this point, so an accepted drop can still add nothing.
void MetadataManagerWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasUrls())
        return;
    for (const QUrl& url : mime->urls()) {
        // A URL that is not a local file gives an empty path, which is neither a folder nor a WAV
        // name.
        const QFileInfo info(url.toLocalFile());
        if (info.isDir() || hasWavSuffix(info)) {
            event->acceptProposedAction();
            return;
        }
    }
}

void MetadataManagerWindow::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (!mime)
        return;
    QList<QString> paths;
    for (const QUrl& url : mime->urls())
        paths.append(url.toLocalFile());
    // Empty paths from non-local URLs drop out here because they do not exist. Unlike onAdd, a
    // drop without WAV files ends without a message.
    const QList<QString> files = collectWavFilesFromPaths(paths);
    if (!files.isEmpty())
        openFiles(files);
}

void MetadataManagerWindow::rememberDirectory(const QString& dir)
{
    if (dir.isEmpty())
        return;
    // Set before the configuration is written, so it holds for this run whatever the write does.
    lastDir = dir;
    ConfigManager& config = ConfigManager::getInstance();
    // Stored as UTF-8, which startingDirectory decodes with fromUtf8; the two must stay a pair.
    config.setString(kLastDirKey, dir.toUtf8().toStdString());
    // A failed write keeps the folder for this run; the next save retries.
    (void)config.saveConfig("");
}

// Tries this run's folder, then the stored one, then the last recording folder, and takes the
// first that is not empty. One that has since vanished is not passed over for the next: the search
// climbs from it instead. Empty means no starting folder was found.
QString MetadataManagerWindow::startingDirectory() const
{
    QString candidate = lastDir;
    const ConfigManager& config = ConfigManager::getInstance();
    if (candidate.isEmpty())
        candidate = QString::fromUtf8(config.getString(kLastDirKey, ""));
    if (candidate.isEmpty())
        candidate = QString::fromUtf8(config.getString(kLastRecordingKey, ""));
    if (candidate.isEmpty())
        return {};

    // A folder that has gone since: start in its nearest surviving ancestor.
    QString path = QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    while (true) {
        if (QFileInfo(path).isDir())
            return QDir(path).absolutePath();
        // With /rec/day1/a and /rec/day1 both gone, the climb ends at /rec. The root is its own
        // parent, which stops the loop when nothing on the way exists.
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            return {};
        path = parent;
    }
}

// Keeps the order of the input and the first place of each file: given the folder /a and then
// /a/x.wav, x.wav appears once, where the folder put it. Missing paths and files of other types
// are skipped silently. Duplicates are judged by absolute path text.
QList<QString> MetadataManagerWindow::collectWavFilesFromPaths(const QList<QString>& paths) const
{
    QList<QString> result;
    QSet<QString> seen;
    const auto take = [&](const QString& file) {
        if (seen.contains(file))
            return;
        seen.insert(file);
        result.append(file);
    };

    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        if (!info.isDir()) {
            if (hasWavSuffix(info))
                take(info.absoluteFilePath());
            continue;
        }
        for (const QString& file : collectWavFilesInDirectory(info.absoluteFilePath()))
            take(file);
    }
    return result;
}

QList<QString> MetadataManagerWindow::collectWavFilesInDirectory(const QString& dir) const
{
    // Name filters match without regard to case; hidden entries are skipped
    // and links to folders are not followed (no loops through a link).
    QDirIterator it(dir, {QStringLiteral("*.wav"), QStringLiteral("*.WAV")}, QDir::Files,
                    QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files.append(it.next());
    // The iterator promises no order, so the sort makes the row order repeatable. It compares full
    // paths as text, which puts T10.wav before T2.wav.
    files.sort(Qt::CaseInsensitive);
    return files;
}

void MetadataManagerWindow::addFiles(const QList<QString>& paths)
{
    // Marks where the new rows start: with 3 files listed and 2 added, only rows 3 and 4 are
    // filled and the earlier ones keep their items.
    const size_t firstNew = filePaths.size();
    for (const QString& path : paths) {
        // Already listed means the same path text, not the same file on disk.
        if (listedPaths.contains(path))
            continue;
        // Entered at once, so a path given twice in the same call is caught as well.
        listedPaths.insert(path);
        // The result is stored without a check, so each new path gets a row. Both vectors must
        // grow together, or the rows after it would show another file's data.
        fileMetadata.push_back(BwfMetadataReader::readMetadata(path.toUtf8().toStdString()));
        filePaths.push_back(path);
    }

    // All new rows go in at once, so the view lays them out once, not once
    // per file.
    fileTable->setRowCount(static_cast<int>(filePaths.size()));
    for (size_t i = firstNew; i < filePaths.size(); ++i) {
        const int row = static_cast<int>(i);
        // These references stay valid because the vectors do not grow inside this loop.
        const QString& path = filePaths[i];
        const BwfMetadata& md = fileMetadata[i];
        const auto setText = [this, row](FileColumn column, const QString& text) {
            fileTable->setItem(row, column, new QTableWidgetItem(text));
        };

        // The play symbol is painted over this cell (PlaySymbolDelegate);
        // screen readers name the cell after it.
        auto* playCell = new QTableWidgetItem();
        // Selectable, so that it belongs to the row's selection, but without the editable flag.
        playCell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        playCell->setTextAlignment(Qt::AlignCenter);
        playCell->setData(Qt::AccessibleTextRole, QStringLiteral("Play"));
        fileTable->setItem(row, PlayColumn, playCell);

        setText(FileNameColumn, QFileInfo(path).fileName());
        setText(FileSizeColumn, formatFileSize(md.fileSize));
        setText(ChannelsColumn, channelText(md.channels));
        setText(TapeColumn, QString::fromUtf8(md.tape));
        setText(SceneColumn, QString::fromUtf8(md.scene));
        setText(TakeColumn, QString::fromUtf8(md.take));
        setText(StartColumn, startTimecodeText(md));
        setText(LengthColumn, formatDuration(md.duration));
        // Comes from the file system, not from the metadata, so rewriting the file can change it.
        setText(DateColumn, modificationDate(path));
        setText(CircledColumn, md.circled ? QStringLiteral("Yes") : QStringLiteral("No"));
        setText(SampleRateColumn, QStringLiteral("%1 Hz").arg(md.sampleRate));
        setText(FrameRateColumn, frameRateText(md.frameRate));
        setText(NotesColumn, QString::fromUtf8(md.notes));
    }

    {
        // Lives only for this block, so the sizing pass ends as soon as the columns are fitted.
        const TextSizeCachingDelegate::Pass sizing(*fileCells);
        // Starts after the play column, which keeps its fixed width.
        for (int column = FileNameColumn; column < FileColumnCount; ++column)
            fileTable->resizeColumnToContents(column);
    }
    fileTable->horizontalHeader()->setSectionResizeMode(PlayColumn, QHeaderView::Fixed);
    // Same mode and width as in setupUI; change both places together.
    fileTable->setColumnWidth(PlayColumn, 40);

    if (soundReportButton)
        soundReportButton->setEnabled(!filePaths.empty());
}
