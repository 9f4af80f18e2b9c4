#include "MetadataManagerWindow.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTableWidget>
#include <QToolButton>

#include "FilePlaybackMixerDialog.h"

namespace {

const char* const kPlayButtonStyle =
    "QToolButton {  background: transparent;  border: none;  padding: 0px;}"
    "QToolButton:hover {  background: rgba(26, 127, 55, 40);  border-radius: 4px;}"
    "QToolButton:pressed {  background: rgba(26, 127, 55, 80);}";

QIcon playIcon()
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#1a7f37")));
    const QPointF corners[] = {{5, 3}, {5, 15}, {15, 9}};
    painter.drawPolygon(corners, 3, Qt::OddEvenFill);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

void MetadataManagerWindow::attachPlayButton(int row)
{
    auto* button = new QToolButton(fileTable);
    button->setIcon(playIcon());
    button->setIconSize(QSize(18, 18));
    button->setText(QString());
    button->setToolTip(QStringLiteral("Play this file with a track mixer"));
    button->setAccessibleName(QStringLiteral("Play"));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(28, 24);
    button->setStyleSheet(QString::fromLatin1(kPlayButtonStyle));
    // The button keeps no row number: rows above it may be removed later.
    connect(button, &QAbstractButton::clicked, this, [this, button] { onPlayButtonClicked(button); });
    fileTable->setCellWidget(row, 0, button);
}

void MetadataManagerWindow::onPlayButtonClicked(QToolButton* button)
{
    for (int row = 0; row < fileTable->rowCount(); ++row) {
        if (fileTable->cellWidget(row, 0) == button) {
            onPlayFile(row);
            return;
        }
    }
}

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
