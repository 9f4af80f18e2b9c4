/*
 * Gives tests direct access to the private state of a MetadataManagerWindow through static
 * functions that take the window by reference. The widget getters hand back the window's own
 * pointers, some data getters hand back references to its members, and the remaining functions
 * forward to its private functions. The struct keeps no state, so a test reads or changes just the
 * window it passes in. Slots run by name have finished when invoke returns, so their effects can
 * be checked on the next line.
 */
#pragma once

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "MetadataManagerWindow.h"

// The one friend of the main window: tests reach its widgets, its data and its
// private functions through here instead of widening the window's interface.
struct MetadataManagerWindowTestPeer {
    using W = MetadataManagerWindow;

    // The getters return the pointer and give no ownership, so a test must not delete a widget or
    // use it after the window is gone.
    static QWidget* centralPanel(W& w) { return w.centralPanel; }
    static QVBoxLayout* mainLayout(W& w) { return w.mainLayout; }
    static QSplitter* mainSplitter(W& w) { return w.mainSplitter; }
    static QSplitter* detailsSplitter(W& w) { return w.detailsSplitter; }
    static QTableWidget* fileTable(W& w) { return w.fileTable; }
    static QPushButton* addButton(W& w) { return w.addButton; }
    static QPushButton* removeButton(W& w) { return w.removeButton; }
    static QPushButton* clearButton(W& w) { return w.clearButton; }
    static QPushButton* soundReportButton(W& w) { return w.soundReportButton; }
    static QGroupBox* generalGroup(W& w) { return w.generalGroup; }
    static QFormLayout* generalLayout(W& w) { return w.generalLayout; }
    static QLabel* currentFileLabel(W& w) { return w.currentFileLabel; }
    static QLabel* channelsLabel(W& w) { return w.channelsLabel; }
    static QLineEdit* sceneEdit(W& w) { return w.sceneEdit; }
    static QLineEdit* takeEdit(W& w) { return w.takeEdit; }
    static QCheckBox* circledCheck(W& w) { return w.circledCheck; }
    static QCheckBox* wildTrackCheck(W& w) { return w.wildTrackCheck; }
    static QLineEdit* projectEdit(W& w) { return w.projectEdit; }
    static QLineEdit* tapeEdit(W& w) { return w.tapeEdit; }
    static QTextEdit* notesEdit(W& w) { return w.notesEdit; }
    static QGroupBox* recordingGroup(W& w) { return w.recordingGroup; }
    static QFormLayout* recordingLayout(W& w) { return w.recordingLayout; }
    static QLabel* sampleRateLabel(W& w) { return w.sampleRateLabel; }
    static QLabel* tcSampleRateLabel(W& w) { return w.tcSampleRateLabel; }
    static QLabel* frameRateLabel(W& w) { return w.frameRateLabel; }
    static QPushButton* timecodeButton(W& w) { return w.timecodeButton; }
    static QLabel* lengthLabel(W& w) { return w.lengthLabel; }
    static QLabel* samplesSinceMidnightLabel(W& w) { return w.samplesSinceMidnightLabel; }
    static QLabel* userBitsLabel(W& w) { return w.userBitsLabel; }
    static QLabel* bitDepthLabel(W& w) { return w.bitDepthLabel; }
    // Returned by reference, so an assignment in a test changes the window itself. The timecode
    // tests read 0 here as no new start waiting to be saved.
    static quint64& pendingTimecodeStart(W& w) { return w.pendingTimecodeStart; }
    static QGroupBox* trackGroup(W& w) { return w.trackGroup; }
    static QVBoxLayout* trackLayout(W& w) { return w.trackLayout; }
    static QTableWidget* trackTable(W& w) { return w.trackTable; }
    static QPushButton* saveButton(W& w) { return w.saveButton; }
    // The reference stays valid while the window lives, but a reference to one element does not
    // survive a call that makes the vector grow, such as adding files.
    static std::vector<BwfMetadata>& fileMetadata(W& w) { return w.fileMetadata; }
    static std::vector<QString>& filePaths(W& w) { return w.filePaths; }
    static bool& editsPending(W& w) { return w.editsPending; }
    static QString& lastDir(W& w) { return w.lastDir; }
    // A reference to the pointer and not a copy of it, so a test sees the value change when the
    // window sets or clears the member.
    static FilePlaybackMixerDialog*& playbackOverlay(W& w) { return w.playbackOverlay; }

    static void addFiles(W& w, const QList<QString>& paths) { w.addFiles(paths); }
    static QList<QString> collectWavFilesFromPaths(W& w, const QList<QString>& paths)
    {
        return w.collectWavFilesFromPaths(paths);
    }
    static QList<QString> collectWavFilesInDirectory(W& w, const QString& dir)
    {
        return w.collectWavFilesInDirectory(dir);
    }
    static void rememberDirectory(W& w, const QString& dir) { w.rememberDirectory(dir); }
    static QString startingDirectory(W& w) { return w.startingDirectory(); }
    static void restoreSplitterSizes(W& w) { w.restoreSplitterSizes(); }
    static void persistSplitterSizes(W& w) { w.persistSplitterSizes(); }
    static void updateMetadataDisplay(W& w) { w.updateMetadataDisplay(); }
    static QList<QString> trackNamesForRow(W& w, int row) { return w.trackNamesForRow(row); }
    // Takes a row number and calls the handler directly, so no button in the table has to be found
    // and clicked.
    static void playFile(W& w, int row) { w.onPlayFile(row); }

    // Private slots run through the meta-object, as a signal would run them.
    static bool invoke(W& w, const char* slot) { return QMetaObject::invokeMethod(&w, slot, Qt::DirectConnection); }
};
