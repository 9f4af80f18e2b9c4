#include "MetadataManagerWindow.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTextEdit>

namespace {

const QString kDash = QStringLiteral("\u2014");

QString hertz(quint32 rate)
{
    return QStringLiteral("%1 Hz").arg(rate);
}

QTableWidgetItem* readOnlyItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// A field's own text, without a placeholder.
void showText(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    edit->setPlaceholderText(QString());
}

void showText(QTextEdit* edit, const QString& text)
{
    edit->setPlainText(text);
    edit->setPlaceholderText(QString());
}

// Several files: where they differ, the mark is the field's placeholder and
// the field itself stays empty, so that typing gives exactly the typed text
// and an untouched field is not written.
template <typename Edit>
void showCommonText(Edit* edit, const QString& common)
{
    if (common != kDash) {
        showText(edit, common);
        return;
    }
    showText(edit, QString());
    edit->setPlaceholderText(kDash);
}

QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

std::set<int> MetadataManagerWindow::selectedRowSet() const
{
    // From the model's indexes: an item looks its row up by searching the
    // table once rows above it have gone, which made a large selection after
    // any removal quadratic.
    std::set<int> rows;
    for (const QModelIndex& index : fileTable->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    return rows;
}

QString MetadataManagerWindow::getCommonValue(const QString& key, std::function<QString(const BwfMetadata&)> getter)
{
    Q_UNUSED(key);
    if (fileTable->selectedItems().isEmpty())
        return kDash;
    bool any = false;
    QString first;
    for (int row : selectedRowSet()) {
        if (row < 0 || static_cast<size_t>(row) >= fileMetadata.size())
            continue;
        const QString value = getter(fileMetadata[static_cast<size_t>(row)]);
        if (!any) {
            first = value;
            any = true;
        } else if (value != first) {
            return kDash;
        }
    }
    return any ? first : kDash;
}

bool MetadataManagerWindow::getCommonBool(const QString& key, std::function<bool(const BwfMetadata&)> getter)
{
    // True only when every selected file gives true; flags that differ read
    // as false, as does a selection without any file.
    const QString common = getCommonValue(key, [&getter](const BwfMetadata& m) {
        return getter(m) ? QStringLiteral("1") : QStringLiteral("0");
    });
    return common == QLatin1String("1");
}

void MetadataManagerWindow::rememberFilledFields()
{
    // Read back from the widgets rather than kept from the records: the
    // widgets may already have changed the text (the notes field turns CR LF
    // into LF and no-break spaces into spaces), and an untouched field must
    // compare equal at save time.
    filled.scene = sceneEdit->text();
    filled.take = takeEdit->text();
    filled.project = projectEdit->text();
    filled.tape = tapeEdit->text();
    filled.notes = notesEdit->toPlainText();
    filled.circled = circledCheck->isChecked();
    filled.wildTrack = wildTrackCheck->isChecked();
    filled.tracks.clear();
    for (int r = 0; r < trackTable->rowCount(); ++r)
        filled.tracks.emplace_back(cellText(trackTable, r, TrackNameColumn), cellText(trackTable, r, TrackFunctionColumn));
}

void MetadataManagerWindow::onFileSelectionChanged()
{
    if (holdingSelection)
        return;
    if (editsPending) {
        if (selectedRowSet() == shownRows) {
            // The same files: refilling the panes would throw the typed edits away.
            removeButton->setEnabled(!fileTable->selectedItems().isEmpty());
            return;
        }
        if (!settleEditsBeforeSelectionChange())
            return;
    }
    removeButton->setEnabled(!fileTable->selectedItems().isEmpty());
    updateMetadataDisplay();
}

bool MetadataManagerWindow::settleEditsBeforeSelectionChange()
{
    // The selection model reports a change once it is made. The new selection
    // waits while the files the edits were typed for are shown selected again:
    // the question is about them, and the save writes them, never the new ones.
    QItemSelectionModel* selection = fileTable->selectionModel();
    const QItemSelection wanted = selection->selection();
    const QScopedValueRollback hold{holdingSelection, true};
    QItemSelection typedFor;
    for (int row : shownRows) {
        if (row >= 0 && row < fileTable->rowCount())
            typedFor.select(fileTable->model()->index(row, 0),
                            fileTable->model()->index(row, fileTable->columnCount() - 1));
    }
    selection->select(typedFor, QItemSelectionModel::ClearAndSelect);
    if (!settlePendingEdits(/*cancellable=*/false))
        return false;
    selection->select(wanted, QItemSelectionModel::ClearAndSelect);
    return true;
}

void MetadataManagerWindow::onMetadataChanged()
{
    // Filling the panes runs with the fields' signals blocked, so whatever
    // arrives here is the user's own edit.
    editsPending = true;
    saveButton->setEnabled(!fileTable->selectedItems().isEmpty());
}

void MetadataManagerWindow::updateMetadataDisplay()
{
    // Filling the panes is not an edit: none of these may reach onMetadataChanged.
    const QSignalBlocker sceneBlock{sceneEdit};
    const QSignalBlocker takeBlock{takeEdit};
    const QSignalBlocker projectBlock{projectEdit};
    const QSignalBlocker tapeBlock{tapeEdit};
    const QSignalBlocker notesBlock{notesEdit};
    const QSignalBlocker circledBlock{circledCheck};
    const QSignalBlocker wildBlock{wildTrackCheck};
    const QSignalBlocker trackBlock{trackTable};

    pendingTimecodeStart = 0;

    shownRows = selectedRowSet();
    const std::set<int>& rows = shownRows;

    const auto showNothing = [this] {
        currentFileLabel->setText(kDash);
        channelsLabel->setText(kDash);
        for (QLineEdit* edit : {sceneEdit, takeEdit, projectEdit, tapeEdit})
            showText(edit, QString());
        showText(notesEdit, QString());
        circledCheck->setChecked(false);
        wildTrackCheck->setChecked(false);
        for (QLabel* label : {sampleRateLabel, tcSampleRateLabel, frameRateLabel, lengthLabel,
                              samplesSinceMidnightLabel, userBitsLabel, bitDepthLabel})
            label->setText(kDash);
        timecodeButton->setText(kDash);
        trackTable->setRowCount(0);
    };

    if (rows.empty()) {
        showNothing();
        rememberFilledFields();
        saveButton->setEnabled(false);
        return;
    }

    if (rows.size() == 1) {
        const int row = *rows.begin();
        if (row < 0 || static_cast<size_t>(row) >= fileMetadata.size()) {
            // A row without its record: show nothing of another file's.
            showNothing();
            rememberFilledFields();
            saveButton->setEnabled(editsPending);
            return;
        }
        const BwfMetadata& md = fileMetadata[static_cast<size_t>(row)];

        currentFileLabel->setText(QString::fromStdString(md.filename));
        channelsLabel->setText(QString::number(md.channels));
        showText(sceneEdit, QString::fromStdString(md.scene));
        takeEdit->setEnabled(true);
        showText(takeEdit, QString::fromStdString(md.take));
        circledCheck->setChecked(md.circled);
        wildTrackCheck->setChecked(md.wildTrack);
        showText(projectEdit, QString::fromStdString(md.project));
        showText(tapeEdit, QString::fromStdString(md.tape));
        showText(notesEdit, QString::fromStdString(md.notes));

        const quint32 tcRate = md.tcSampleRate != 0 ? md.tcSampleRate : md.sampleRate;
        sampleRateLabel->setText(hertz(md.sampleRate));
        tcSampleRateLabel->setText(tcRate != 0 ? hertz(tcRate) : kDash);
        frameRateLabel->setText(frameRateText(md.frameRate));
        timecodeButton->setText(startTimecodeText(md));
        lengthLabel->setText(formatDuration(md.duration));
        samplesSinceMidnightLabel->setText(md.timeReference != 0 ? QString::number(md.timeReference) : kDash);
        userBitsLabel->setText(md.ubits.empty() ? kDash : QString::fromStdString(md.ubits));
        bitDepthLabel->setText(QStringLiteral("%1 bit").arg(md.bitsPerSample));

        trackTable->setRowCount(0);
        trackTable->setRowCount(static_cast<int>(md.tracks.size()));
        for (size_t i = 0; i < md.tracks.size(); ++i) {
            const BwfTrackInfo& track = md.tracks[i];
            const int r = static_cast<int>(i);
            trackTable->setItem(r, TrackInterleaveColumn, readOnlyItem(QString::number(r + 1)));
            trackTable->setItem(r, TrackChannelColumn, readOnlyItem(QString::number(track.channelIndex)));
            trackTable->setItem(r, TrackNameColumn, new QTableWidgetItem(QString::fromStdString(track.name)));
            trackTable->setItem(r, TrackFunctionColumn, new QTableWidgetItem(QString::fromStdString(track.function)));
        }
    } else {
        currentFileLabel->setText(QStringLiteral("%1 files selected").arg(rows.size()));
        channelsLabel->setText(getCommonValue(QStringLiteral("channels"),
                                              [](const BwfMetadata& m) { return QString::number(m.channels); }));
        showCommonText(sceneEdit, getCommonValue(QStringLiteral("scene"), [](const BwfMetadata& m) {
            return QString::fromStdString(m.scene);
        }));
        takeEdit->setEnabled(false);
        showCommonText(takeEdit, kDash);
        circledCheck->setChecked(getCommonBool(QStringLiteral("circled"), [](const BwfMetadata& m) { return m.circled; }));
        wildTrackCheck->setChecked(
            getCommonBool(QStringLiteral("wildTrack"), [](const BwfMetadata& m) { return m.wildTrack; }));
        showCommonText(projectEdit, getCommonValue(QStringLiteral("project"), [](const BwfMetadata& m) {
            return QString::fromStdString(m.project);
        }));
        showCommonText(tapeEdit, getCommonValue(QStringLiteral("tape"), [](const BwfMetadata& m) {
            return QString::fromStdString(m.tape);
        }));
        showCommonText(notesEdit, getCommonValue(QStringLiteral("notes"), [](const BwfMetadata& m) {
            return QString::fromStdString(m.notes);
        }));

        sampleRateLabel->setText(getCommonValue(QStringLiteral("sampleRate"),
                                                [](const BwfMetadata& m) { return hertz(m.sampleRate); }));
        // Unlike a single file, no fall-back to the sample rate here.
        tcSampleRateLabel->setText(getCommonValue(QStringLiteral("tcSampleRate"), [](const BwfMetadata& m) {
            return m.tcSampleRate != 0 ? hertz(m.tcSampleRate) : kDash;
        }));
        frameRateLabel->setText(getCommonValue(QStringLiteral("framerate"),
                                               [](const BwfMetadata& m) { return frameRateText(m.frameRate); }));
        timecodeButton->setText(kDash);
        for (QLabel* label : {lengthLabel, samplesSinceMidnightLabel, userBitsLabel, bitDepthLabel})
            label->setText(kDash);

        trackTable->setRowCount(0);
    }

    rememberFilledFields();
    saveButton->setEnabled(editsPending);
}
