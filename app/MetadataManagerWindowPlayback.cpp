#include "MetadataManagerWindow.h"

#include "FilePlaybackMixerDialog.h"

void MetadataManagerWindow::onPlayFile(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= filePaths.size()
        || static_cast<size_t>(row) >= fileMetadata.size())
        return;
    const QString path = filePaths[static_cast<size_t>(row)];

    if (!playbackOverlay || playbackOverlay->filePath != path) {
        // Another file: its window is deleted by the event loop, after the new
        // one is stored, which is why the destroyed handler compares first.
        closePlaybackOverlay();
        auto* overlay = new FilePlaybackMixerDialog(path, trackNamesForRow(row),
                                                    fileMetadata[static_cast<size_t>(row)], this);
        playbackOverlay = overlay;
        connect(overlay, &QObject::destroyed, this,
                [this](QObject* destroyed) { onPlaybackOverlayDestroyed(destroyed); });
    }
    playbackOverlay->show();
    playbackOverlay->raise();
    playbackOverlay->activateWindow();
}

void MetadataManagerWindow::onPlaybackOverlayDestroyed(QObject* destroyed)
{
    // Compares addresses only: the object is already half destroyed.
    if (static_cast<QObject*>(playbackOverlay) == destroyed)
        playbackOverlay = nullptr;
}
