#include "MetadataManagerWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>

#include <optional>
#include <string>
#include <vector>

#include "BwfMetadataReader.h"
#include "BwfMetadataWriter.h"

namespace {

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// A text goes into the record of changes only when the user changed it and
// did not empty it. An untouched field stays not given, so the file keeps its
// own bytes, whatever they are and whatever another program put there since
// the file was listed.
std::string changedText(const QString& text, const QString& filledWith)
{
    if (text.isEmpty() || text == filledWith)
        return {};
    return utf8(text);
}

// One row of the track table at save time; a cell the user left alone has no
// text here.
struct TrackEdit {
    int channelIndex = 0;
    std::optional<std::string> name;
    std::optional<std::string> function;
};

// The track of a record that a track row stands for: the one with the row's
// channel (the track the writer will write), else the one at the row's
// position.
const BwfTrackInfo* trackOf(const BwfMetadata& record, size_t row, int channelIndex)
{
    for (const BwfTrackInfo& track : record.tracks)
        if (track.channelIndex == channelIndex)
            return &track;
    return row < record.tracks.size() ? &record.tracks[row] : nullptr;
}

QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

void setCell(QTableWidget* table, int row, int column, const QString& text)
{
    if (QTableWidgetItem* item = table->item(row, column))
        item->setText(text);
}

} // namespace

void MetadataManagerWindow::onSaveChanges()
{
    if (fileTable->selectedItems().isEmpty())
        return;

    const std::set<int> rows = selectedRowSet();
    const bool severalFiles = rows.size() != 1;

    // The panes are read once: the Error boxes below run their own event
    // loops, and nothing the user does there may change what the later files
    // get.
    const std::string scene = changedText(sceneEdit->text(), filled.scene);
    const std::string project = changedText(projectEdit->text(), filled.project);
    const std::string tape = changedText(tapeEdit->text(), filled.tape);
    const std::string notes = changedText(notesEdit->toPlainText(), filled.notes);
    const std::string take = severalFiles ? std::string() : changedText(takeEdit->text(), filled.take);
    const bool circled = circledCheck->isChecked();
    const bool wildTrack = wildTrackCheck->isChecked();
    // A box counts as changed only when it ends otherwise than it was filled:
    // ticked and unticked again, it changes no file.
    const bool circledChanged = circled != filled.circled;
    const bool wildTrackChanged = wildTrack != filled.wildTrack;

    // The track list is given only when a cell changed; the writer then takes
    // every entry as wanted, so untouched cells are filled in per file below.
    std::vector<TrackEdit> tracks;
    bool tracksChanged = false;
    if (!severalFiles) {
        for (int i = 0; i < trackTable->rowCount(); ++i) {
            TrackEdit track;
            if (trackTable->item(i, TrackChannelColumn)) {
                bool ok = false;
                const int channel = cellText(trackTable, i, TrackChannelColumn).toInt(&ok);
                track.channelIndex = ok ? channel : 0;
            } else {
                track.channelIndex = i + 1;
            }
            const size_t at = static_cast<size_t>(i);
            const QString name = cellText(trackTable, i, TrackNameColumn);
            const QString function = cellText(trackTable, i, TrackFunctionColumn);
            if (at >= filled.tracks.size() || name != filled.tracks[at].first)
                track.name = utf8(name);
            if (at >= filled.tracks.size() || function != filled.tracks[at].second)
                track.function = utf8(function);
            tracksChanged = tracksChanged || track.name || track.function;
            tracks.push_back(std::move(track));
        }
    }
    if (!tracksChanged)
        tracks.clear();
    const quint64 newStart = severalFiles ? 0 : pendingTimecodeStart;

    int saved = 0;
    for (int row : rows) {
        if (row < 0 || static_cast<size_t>(row) >= fileMetadata.size() || static_cast<size_t>(row) >= filePaths.size())
            continue;
        const QString& path = filePaths[static_cast<size_t>(row)];

        BwfMetadata changes;
        changes.scene = scene;
        changes.project = project;
        changes.tape = tape;
        changes.notes = notes;
        changes.take = take;
        changes.timeReference = newStart;
        // The flags and the track cells have no not-given value: what the user
        // left alone carries the file's own value as the file holds it now,
        // which the writer then sees as unchanged. The listed record is not
        // enough, as another program may have changed the file since.
        BwfMetadata onDisk;
        if (!circledChanged || !wildTrackChanged || !tracks.empty())
            onDisk = BwfMetadataReader::readMetadata(utf8(path));
        changes.circled = circledChanged ? circled : onDisk.circled;
        changes.wildTrack = wildTrackChanged ? wildTrack : onDisk.wildTrack;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const TrackEdit& edit = tracks[i];
            const BwfTrackInfo* own = trackOf(onDisk, i, edit.channelIndex);
            if (!own)
                own = trackOf(fileMetadata[static_cast<size_t>(row)], i, edit.channelIndex);
            BwfTrackInfo track;
            track.channelIndex = edit.channelIndex;
            track.name = edit.name ? *edit.name : own ? own->name : std::string();
            track.function = edit.function ? *edit.function : own ? own->function : std::string();
            changes.tracks.push_back(std::move(track));
        }

        // Only a file whose bytes changed counts as saved: a write that found
        // nothing to change is no save the user could rely on.
        bool changedFile = false;
        if (!BwfMetadataWriter::writeMetadata(utf8(path), changes, &changedFile))
            QMessageBox::warning(this, QStringLiteral("Error"),
                                 QStringLiteral("Failed to save metadata to:\n%1").arg(path));
        else if (changedFile)
            ++saved;
    }

    // Show what the files hold now, not what was typed: a part the writer
    // could not write shows up as the old value.
    for (int row : rows) {
        if (row < 0 || static_cast<size_t>(row) >= filePaths.size() || static_cast<size_t>(row) >= fileMetadata.size())
            continue;
        BwfMetadata& md = fileMetadata[static_cast<size_t>(row)];
        md = BwfMetadataReader::readMetadata(utf8(filePaths[static_cast<size_t>(row)]));

        setCell(fileTable, row, TapeColumn, QString::fromStdString(md.tape));
        setCell(fileTable, row, SceneColumn, QString::fromStdString(md.scene));
        setCell(fileTable, row, TakeColumn, QString::fromStdString(md.take));
        setCell(fileTable, row, StartColumn, startTimecodeText(md));
        setCell(fileTable, row, CircledColumn, md.circled ? QStringLiteral("Yes") : QStringLiteral("No"));
        setCell(fileTable, row, FrameRateColumn, frameRateText(md.frameRate));
        setCell(fileTable, row, NotesColumn, QString::fromStdString(md.notes));
    }

    editsPending = false;
    updateMetadataDisplay();

    if (saved > 0)
        QMessageBox::information(this, QStringLiteral("Success"),
                                 QStringLiteral("Metadata saved to %1 file(s)").arg(saved));
    else
        QMessageBox::information(this, QStringLiteral("Save"), QStringLiteral("No changes were saved."));
}

bool MetadataManagerWindow::settlePendingEdits(bool cancellable)
{
    if (!editsPending)
        return true;
    int files = 0;
    for (int row : shownRows)
        files += row >= 0 && static_cast<size_t>(row) < fileMetadata.size() ? 1 : 0;
    // Typed into empty panes: the edits belong to no file.
    if (files == 0) {
        editsPending = false;
        return true;
    }

    QMessageBox box(QMessageBox::Question, QStringLiteral("Unsaved Changes"),
                    QStringLiteral("Save the changes to %1 file(s)?").arg(files), QMessageBox::NoButton, this);
    // Own texts rather than standard buttons, whose words differ by platform.
    QPushButton* save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    if (cancellable)
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.exec();

    if (box.clickedButton() == save) {
        onSaveChanges();
        return true;
    }
    if (box.clickedButton() == discard) {
        editsPending = false;
        return true;
    }
    return false;
}

void MetadataManagerWindow::closeEvent(QCloseEvent* event)
{
    // Quitting closes the window too, so a refused close also stops the quit.
    if (!settlePendingEdits(/*cancellable=*/true)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
