#pragma once

#include <QDialog>
#include <QString>

// Stand-in for the track-mixer window until it is built. The main window needs
// only that it is a dialog it can close() (after which it deletes itself) and
// the path it was opened with.
class FilePlaybackMixerDialog : public QDialog {
public:
    using QDialog::QDialog;

    QString filePath;
};
