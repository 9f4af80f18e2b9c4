/*
 * Gives the tests access to the private widgets, data and report functions of SoundReportDialog.
 * Widgets come back as pointers and data as references into the dialog, so the dialog must outlive
 * whatever a test keeps, and a write through such a reference changes the dialog itself.
 */
#pragma once

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTableWidget>

#include "SoundReportDialog.h"

// The one friend of the report window: tests reach its widgets, data and
// private members through here.
struct SoundReportDialogTestPeer {
    using D = SoundReportDialog;

    static QLabel* folderLabel(D& d) { return d.folderLabel; }
    static QLineEdit* folderEdit(D& d) { return d.folderEdit; }
    static QPushButton* selectFolderButton(D& d) { return d.selectFolderButton; }
    static QTableWidget* takeTable(D& d) { return d.takeTable; }
    static QFormLayout* detailsLayout(D& d) { return d.detailsLayout; }
    static QPushButton* configureButton(D& d) { return d.configureButton; }
    static QPushButton* createReportButton(D& d) { return d.createReportButton; }
    static QPushButton* closeButton(D& d) { return d.closeButton; }
    // A reference on purpose: tests also clear or overwrite these values to set up a state without
    // going through the window.
    static QString& folderPath(D& d) { return d.folderPath; }
    static QString& soundRollName(D& d) { return d.soundRollName; }
    static std::vector<TakeInfo>& takes(D& d) { return d.takes; }
    static ProductionInfo& productionInfo(D& d) { return d.productionInfo; }
    static int& outputFormat(D& d) { return d.outputFormat; }

    // The 12 value labels of the detail form, in row order.
    static QList<QLabel*> detailValues(D& d)
    {
        // Tests address these by number, for example 6 and 7 for the timecodes and 10 for the
        // notes, so a new label in between shifts their checks.
        return {d.fileNumberLabel, d.fileNameLabel,   d.sceneLabel,       d.takeLabel,
                d.projectLabel,    d.soundRollLabel,  d.timecodeInLabel,  d.timecodeOutLabel,
                d.durationLabel,   d.tracksLabel,     d.notesLabel,       d.fileDateLabel};
    }

    static void loadTakesFromFiles(D& d, const QList<QFileInfo>& files) { d.loadTakesFromFiles(files); }
    static void scanWavFiles(D& d, const QString& folder) { d.scanWavFiles(folder); }
    static bool generateCsvReport(D& d, const QString& path) { return d.generateCsvReport(path); }
    static bool generateAleReport(D& d, const QString& path) { return d.generateAleReport(path); }
    static bool generatePdfReport(D& d, const QString& path) { return d.generatePdfReport(path); }

    // Calls a slot by name, private or not. The direct connection runs it before this returns, so
    // a slot that opens a modal window blocks here. The result says whether the slot was found and
    // called, not whether its work succeeded.
    static bool invoke(D& d, const char* slot) { return QMetaObject::invokeMethod(&d, slot, Qt::DirectConnection); }
};
