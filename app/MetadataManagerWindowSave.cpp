#include "MetadataManagerWindow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTextEdit>

#include "BwfMetadataReader.h"
#include "BwfMetadataWriter.h"

namespace {

const QString kDash = QStringLiteral("\u2014");

// File table columns refreshed after a save.
constexpr int kTapeColumn = 4;
constexpr int kSceneColumn = 5;
constexpr int kTakeColumn = 6;
constexpr int kStartColumn = 7;
constexpr int kCircledColumn = 10;
constexpr int kFrameRateColumn = 12;
constexpr int kNotesColumn = 13;

// Track table columns read into the record of changes.
constexpr int kChannelColumn = 1;
constexpr int kNameColumn = 2;
constexpr int kFunctionColumn = 3;

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// With several files selected a field still showing the mark of differing
// values is left out, so every file keeps its own value.
std::string fieldValue(const QString& text, bool severalFiles)
{
    if (text.isEmpty() || (severalFiles && text == kDash))
        return {};
    return utf8(text);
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
    const std::string scene = fieldValue(sceneEdit->text(), severalFiles);
    const std::string project = fieldValue(projectEdit->text(), severalFiles);
    const std::string tape = fieldValue(tapeEdit->text(), severalFiles);
    const std::string notes = fieldValue(notesEdit->toPlainText(), severalFiles);
    const std::string take = severalFiles ? std::string() : fieldValue(takeEdit->text(), false);
    const bool circled = circledCheck->isChecked();
    const bool wildTrack = wildTrackCheck->isChecked();
    const bool circledWanted = !severalFiles || circledToggled;
    const bool wildTrackWanted = !severalFiles || wildTrackToggled;

    std::vector<BwfTrackInfo> tracks;
    if (!severalFiles) {
        for (int i = 0; i < trackTable->rowCount(); ++i) {
            BwfTrackInfo track;
            if (trackTable->item(i, kChannelColumn)) {
                bool ok = false;
                const int channel = cellText(trackTable, i, kChannelColumn).toInt(&ok);
                track.channelIndex = ok ? channel : 0;
            } else {
                track.channelIndex = i + 1;
            }
            track.name = utf8(cellText(trackTable, i, kNameColumn));
            track.function = utf8(cellText(trackTable, i, kFunctionColumn));
            tracks.push_back(std::move(track));
        }
    }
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
        changes.tracks = tracks;
        // A flag the user left alone carries the file's own value as the file
        // holds it now, which the writer then sees as unchanged. The listed
        // record is not enough: another program may have changed the flag
        // since the file was listed, and the save would put the old one back.
        changes.circled = circled;
        changes.wildTrack = wildTrack;
        if (!circledWanted || !wildTrackWanted) {
            const BwfMetadata onDisk = BwfMetadataReader::readMetadata(utf8(path));
            if (!circledWanted)
                changes.circled = onDisk.circled;
            if (!wildTrackWanted)
                changes.wildTrack = onDisk.wildTrack;
        }

        if (BwfMetadataWriter::writeMetadata(utf8(path), changes))
            ++saved;
        else
            QMessageBox::warning(this, QStringLiteral("Error"),
                                 QStringLiteral("Failed to save metadata to:\n%1").arg(path));
    }

    // Show what the files hold now, not what was typed: a part the writer
    // could not write shows up as the old value.
    for (int row : rows) {
        if (row < 0 || static_cast<size_t>(row) >= filePaths.size() || static_cast<size_t>(row) >= fileMetadata.size())
            continue;
        BwfMetadata& md = fileMetadata[static_cast<size_t>(row)];
        md = BwfMetadataReader::readMetadata(utf8(filePaths[static_cast<size_t>(row)]));

        setCell(fileTable, row, kTapeColumn, QString::fromStdString(md.tape));
        setCell(fileTable, row, kSceneColumn, QString::fromStdString(md.scene));
        setCell(fileTable, row, kTakeColumn, QString::fromStdString(md.take));
        setCell(fileTable, row, kStartColumn, startTimecodeText(md));
        setCell(fileTable, row, kCircledColumn, md.circled ? QStringLiteral("Yes") : QStringLiteral("No"));
        setCell(fileTable, row, kFrameRateColumn, frameRateText(md.frameRate));
        setCell(fileTable, row, kNotesColumn, QString::fromStdString(md.notes));
    }

    editsPending = false;
    updateMetadataDisplay();

    QMessageBox::information(this, QStringLiteral("Success"),
                             QStringLiteral("Metadata saved to %1 file(s)").arg(saved));
}
