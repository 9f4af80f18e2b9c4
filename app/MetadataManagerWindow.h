#pragma once

#include <QList>
#include <QMainWindow>
#include <QSet>
#include <QString>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "BwfMetadata.h"

class FilePlaybackMixerDialog;
class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTextEdit;
class TextSizeCachingDelegate;
class QVBoxLayout;

// The application's main window: the file table (one row per listed WAV
// file), the GENERAL / RECORDING INFO / TRACK INFO panes of the selected rows
// and the button that saves edits into the files. Row i of fileTable,
// fileMetadata[i] and filePaths[i] always describe the same file.
// GUI thread only.
class MetadataManagerWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MetadataManagerWindow(QWidget* parent = nullptr);
    ~MetadataManagerWindow() override;

    // Remembers the folder of the first path, then lists every path not yet
    // listed. The caller filters: nothing here checks suffixes or existence.
    void openFiles(const QList<QString>& paths);
    // The add-files panel, exactly as the "Add..." button runs it.
    void openFileDialog();

    // Row texts; they read no member.
    static QString formatFileSize(quint64 bytes);
    // Label of samples since midnight counted at rate (the timecode rate),
    // frames at the nominal rate of fps: "HH:MM:SS:FF", ";" before the frames
    // with drop frame at 29.97, 30, 59.94 and 60, hours wrapped at 24; "" when any input
    // is 0 or fps is below one half.
    static QString formatTimecode(quint64 samples, quint32 rate, double fps, bool dropFrame = false);
    // "HH:MM:SS" (hours not wrapped), or "—" when seconds is not above 0.
    static QString formatDuration(double seconds);

public slots:
    void onSoundReport();

private slots:
    void onAdd();
    void onRemoveFile();
    void onClear();
    void onFileSelectionChanged();
    void onMetadataChanged();
    void onSaveChanges();
    void onTimecodeClicked();
    void persistSplitterSizes();
    void onPlayFile(int row);
    void closePlaybackOverlay();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Closing (quitting too) with edits pending asks first; Cancel keeps the
    // window open.
    void closeEvent(QCloseEvent* event) override;

private:
    friend struct MetadataManagerWindowTestPeer;

    // Columns of the file table, in header order.
    enum FileColumn {
        PlayColumn,
        FileNameColumn,
        FileSizeColumn,
        ChannelsColumn,
        TapeColumn,
        SceneColumn,
        TakeColumn,
        StartColumn,
        LengthColumn,
        DateColumn,
        CircledColumn,
        SampleRateColumn,
        FrameRateColumn,
        NotesColumn,
        FileColumnCount
    };
    // Columns of the track table, in header order.
    enum TrackColumn {
        TrackInterleaveColumn,
        TrackChannelColumn,
        TrackNameColumn,
        TrackFunctionColumn,
        TrackColumnCount
    };

    void setupUI();
    void restoreSplitterSizes();

    // Cell and label texts shared by the file table and the panes: the frame
    // rate as "23.976 fps" / "25 fps", the start as formatTimecode labels it
    // (timecode rate, else the sample rate); "—" where the file gives none.
    static QString frameRateText(double frameRate);
    static QString startTimecodeText(const BwfMetadata& record);

    void updateMetadataDisplay();
    QString getCommonValue(const QString& key, std::function<QString(const BwfMetadata&)> getter);
    bool getCommonBool(const QString& key, std::function<bool(const BwfMetadata&)> getter);
    // Distinct rows of the file table's selected items (-1 for an item of no
    // table); the selection that the display, the save and the timecode act on.
    std::set<int> selectedRowSet() const;
    void rememberFilledFields();
    // Pending edits before the panes are refilled or the window closes: asks
    // whether to save them into the files they were typed for, then saves or
    // drops them. False when they are kept: Cancel (offered when cancellable)
    // or a box closed without an answer.
    bool settlePendingEdits(bool cancellable);
    // The selection has moved away from the files with pending edits: shows
    // those files selected again while it asks and saves, then puts the new
    // selection back. False when the edits are kept, with the old selection.
    bool settleEditsBeforeSelectionChange();

    void rememberDirectory(const QString& dir);
    QString startingDirectory() const;
    QList<QString> collectWavFilesFromPaths(const QList<QString>& paths) const;
    QList<QString> collectWavFilesInDirectory(const QString& dir) const;
    void addFiles(const QList<QString>& paths);

    // Forgets the playback window only when it is the one being destroyed: a
    // replaced window goes after its successor is stored.
    void onPlaybackOverlayDestroyed(QObject* destroyed);
    QList<QString> trackNamesForRow(int row) const;

    QWidget* centralPanel = nullptr;
    QVBoxLayout* mainLayout = nullptr;
    QSplitter* mainSplitter = nullptr;
    QSplitter* detailsSplitter = nullptr;
    QTableWidget* fileTable = nullptr;
    TextSizeCachingDelegate* fileCells = nullptr;   // every column but the play column
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* clearButton = nullptr;
    QPushButton* soundReportButton = nullptr;
    QGroupBox* generalGroup = nullptr;
    QFormLayout* generalLayout = nullptr;
    QLabel* currentFileLabel = nullptr;
    QLabel* channelsLabel = nullptr;
    QLineEdit* sceneEdit = nullptr;
    QLineEdit* takeEdit = nullptr;
    QCheckBox* circledCheck = nullptr;
    QCheckBox* wildTrackCheck = nullptr;
    QLineEdit* projectEdit = nullptr;
    QLineEdit* tapeEdit = nullptr;
    QTextEdit* notesEdit = nullptr;
    QGroupBox* recordingGroup = nullptr;
    QFormLayout* recordingLayout = nullptr;
    QLabel* sampleRateLabel = nullptr;
    QLabel* tcSampleRateLabel = nullptr;
    QLabel* frameRateLabel = nullptr;
    QPushButton* timecodeButton = nullptr;
    QLabel* lengthLabel = nullptr;
    QLabel* samplesSinceMidnightLabel = nullptr;
    QLabel* userBitsLabel = nullptr;
    QLabel* bitDepthLabel = nullptr;
    quint64 pendingTimecodeStart = 0;   // samples since midnight; 0 = none pending
    QGroupBox* trackGroup = nullptr;
    QVBoxLayout* trackLayout = nullptr;
    QTableWidget* trackTable = nullptr;
    QPushButton* saveButton = nullptr;
    std::vector<BwfMetadata> fileMetadata;
    std::vector<QString> filePaths;      // exactly as added; no two equal
    QSet<QString> listedPaths;           // the same paths, for the duplicate test
    bool editsPending = false;
    // The rows the panes were last filled for: pending edits belong to them.
    std::set<int> shownRows;
    // Set while the selection is moved for the question and its save, so
    // those moves are not taken for the user's.
    bool holdingSelection = false;
    // What the display last put into the editable fields, read back from the
    // widgets. A save writes only what differs from this, so a field the user
    // left alone keeps the file's own bytes, also those that do not survive
    // the way through QString and the widgets (Latin-1, CR LF, no-break
    // spaces), and a box that ends as it was filled changes no flag.
    struct FilledFields {
        QString scene;
        QString take;
        QString project;
        QString tape;
        QString notes;
        bool circled = false;
        bool wildTrack = false;
        std::vector<std::pair<QString, QString>> tracks;   // name, function of each track row
    };
    FilledFields filled;
    QString lastDir;                     // folder remembered during this run
    FilePlaybackMixerDialog* playbackOverlay = nullptr;
};
