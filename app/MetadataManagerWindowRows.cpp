#include "MetadataManagerWindow.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "FilePlaybackMixerDialog.h"
#include "ConfigManager.h"
#include "Timecode.h"

namespace {

const char* const kSplitFiles = "metadataManager.split.files";
const char* const kSplitDetails = "metadataManager.split.details";
const char* const kSplitGeneral = "metadataManager.split.general";
const char* const kSplitRecording = "metadataManager.split.recording";
const char* const kSplitTracks = "metadataManager.split.tracks";

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString MetadataManagerWindow::formatFileSize(quint64 bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // The unit is chosen before rounding, so 1048575 bytes read 1024.0 KB.
    if (bytes >= 1024) {
        value = static_cast<double>(bytes) / 1024.0;
        unit = 1;
        while (value >= 1024.0 && unit < 4) {
            value /= 1024.0;
            ++unit;
        }
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString MetadataManagerWindow::formatTimecode(quint64 samples, quint32 rate, double fps, bool dropFrame)
{
    if (samples == 0 || rate == 0 || !(fps > 0.0))
        return {};
    // Frames since midnight at the nominal rate, as the recorder counts them
    // (2002 samples a frame at 23.976 and 48048), with drop-frame labels.
    Timecode tc = Timecode::fromSamples(samples, rate, fps, dropFrame);
    if (tc.fps < 1)
        return {};
    tc.hours %= 24;
    return QString::fromStdString(tc.toString());
}

QString MetadataManagerWindow::formatDuration(double seconds)
{
    if (!(seconds > 0.0))
        return QStringLiteral("\u2014");
    // Whole seconds in 64 bits: only a damaged header claims more than 2^31 s,
    // and it still gets a text.
    constexpr double kMax = static_cast<double>(std::numeric_limits<qint64>::max() / 2);
    const auto t = static_cast<qint64>(std::min(seconds, kMax));
    return QStringLiteral("%1:%2:%3").arg(twoDigits(t / 3600), twoDigits((t % 3600) / 60), twoDigits(t % 60));
}

QString MetadataManagerWindow::frameRateText(double frameRate)
{
    if (!(frameRate > 0.0))
        return QStringLiteral("\u2014");
    // Three decimals with the trailing zeros and point dropped: 23.976, 29.97, 25.
    QString text = QString::number(frameRate, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QStringLiteral(" fps");
}

QString MetadataManagerWindow::startTimecodeText(const BwfMetadata& record)
{
    const quint32 rate = record.tcSampleRate != 0 ? record.tcSampleRate : record.sampleRate;
    const QString text = formatTimecode(record.timeReference, rate, record.frameRate, record.dropFrame);
    return text.isEmpty() ? QStringLiteral("\u2014") : text;
}

void MetadataManagerWindow::onRemoveFile()
{
    // Rows from the selected cells' model indexes: an item that is asked for
    // its row searches the whole table for itself once rows above it have
    // gone.
    const QModelIndexList selected = fileTable->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;

    std::set<int, std::greater<int>> rows;
    for (const QModelIndex& index : selected)
        rows.insert(index.row());

    // The playback window goes before its row does.
    if (playbackOverlay) {
        const QString& playing = playbackOverlay->filePath;
        for (int row : rows) {
            if (row >= 0 && static_cast<size_t>(row) < filePaths.size()
                && filePaths[static_cast<size_t>(row)] == playing) {
                closePlaybackOverlay();
                break;
            }
        }
    }

    // The pending edits were typed for the rows that go, and go with them;
    // cleared first, so the selection changes of the removal ask nothing.
    editsPending = false;
    // Highest row first keeps every remaining row number valid. A run of
    // neighbouring rows goes in one removal: the view and the selection
    // display then react once per run, not once per row, which would make
    // removing all of a long list quadratic.
    const size_t listed = std::min(fileMetadata.size(), filePaths.size());
    for (auto it = rows.begin(); it != rows.end();) {
        const int last = *it++;
        if (last < 0 || static_cast<size_t>(last) >= listed)
            continue;
        int first = last;
        while (it != rows.end() && *it == first - 1 && first > 0)
            first = *it++;
        for (int row = first; row <= last; ++row)
            listedPaths.remove(filePaths[static_cast<size_t>(row)]);
        fileMetadata.erase(fileMetadata.begin() + first, fileMetadata.begin() + last + 1);
        filePaths.erase(filePaths.begin() + first, filePaths.begin() + last + 1);
        fileTable->model()->removeRows(first, last - first + 1);
    }

    if (fileTable->rowCount() == 0)
        updateMetadataDisplay();
    if (soundReportButton)
        soundReportButton->setEnabled(!filePaths.empty());
}

void MetadataManagerWindow::onClear()
{
    closePlaybackOverlay();
    // Clearing drops the pending edits without a question.
    editsPending = false;
    fileTable->setRowCount(0);
    fileMetadata.clear();
    filePaths.clear();
    listedPaths.clear();
    updateMetadataDisplay();
    if (soundReportButton)
        soundReportButton->setEnabled(false);
}

void MetadataManagerWindow::persistSplitterSizes()
{
    ConfigManager& config = ConfigManager::getInstance();
    if (mainSplitter) {
        const QList<int> sizes = mainSplitter->sizes();
        if (sizes.size() >= 2) {
            config.setInt(kSplitFiles, sizes[0]);
            config.setInt(kSplitDetails, sizes[1]);
        }
    }
    if (detailsSplitter) {
        const QList<int> sizes = detailsSplitter->sizes();
        if (sizes.size() >= 3) {
            config.setInt(kSplitGeneral, sizes[0]);
            config.setInt(kSplitRecording, sizes[1]);
            config.setInt(kSplitTracks, sizes[2]);
        }
    }
    // A failed write leaves the sizes in the store for the next save.
    (void)config.saveConfig("");
}

void MetadataManagerWindow::restoreSplitterSizes()
{
    const ConfigManager& config = ConfigManager::getInstance();
    // Each splitter falls back as a whole when any of its values is missing.
    if (mainSplitter) {
        const int files = config.getInt(kSplitFiles, -1);
        const int details = config.getInt(kSplitDetails, -1);
        if (files > 0 && details > 0)
            mainSplitter->setSizes({files, details});
        else
            mainSplitter->setSizes({300, 480});
    }
    if (detailsSplitter) {
        const int general = config.getInt(kSplitGeneral, -1);
        const int recording = config.getInt(kSplitRecording, -1);
        const int tracks = config.getInt(kSplitTracks, -1);
        if (general > 0 && recording > 0 && tracks > 0)
            detailsSplitter->setSizes({general, recording, tracks});
        else
            detailsSplitter->setSizes({360, 360, 360});
    }
}
