#pragma once

#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

#include "ProductionInfo.h"
#include "TakeInfo.h"

class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

// The window in which a sound report is prepared and written: the takes of a
// sound roll, the details of the selected take, the production information
// and the report command. Run modally by its creator and destroyed after.
// Two modes, fixed by the constructor: folder mode (the WAV files of a
// sound-roll folder) and file-list mode (the files listed in the main window).
// GUI thread only.
class SoundReportDialog : public QDialog {
    Q_OBJECT

public:
    // Folder mode: starts in the folder the settings name, when it exists.
    explicit SoundReportDialog(QWidget* parent = nullptr);
    // File-list mode: the takes are these files (paths that are not files are
    // dropped); the folder choice is hidden.
    SoundReportDialog(const QList<QString>& filePaths, QWidget* parent = nullptr);
    ~SoundReportDialog() override;

    SoundReportDialog(const SoundReportDialog&) = delete;
    SoundReportDialog& operator=(const SoundReportDialog&) = delete;

    // Texts of a take; they read no member.
    [[nodiscard]] static QString formatTimecode(uint64_t samples, uint32_t sampleRate, double fps,
                                                bool dropFrame = false);
    [[nodiscard]] static QString formatDuration(double seconds, double fps);
    [[nodiscard]] static QString formatFramerate(double fps);
    [[nodiscard]] static QString escapeCSV(const QString& field);

private slots:
    void onSelectFolder();
    void onScanFolder();
    void onConfigure();
    void onCreateReport();
    void onTakeSelectionChanged();

private:
    friend struct SoundReportDialogTestPeer;

    void setupUI();
    void useDefaultFolder();
    void setFiles(const QList<QString>& filePaths);
    void loadTakesFromFiles(const QList<QFileInfo>& files);
    void scanWavFiles(const QString& folder);
    // A scan of folderPath, the table refilled and the report button set.
    void refreshFromFolder();
    void updateTakeList();
    void loadProductionInfo();
    void saveProductionInfo();

    bool generateCsvReport(const QString& path);
    bool generateAleReport(const QString& path);
    bool generatePdfReport(const QString& path);
    void showSuccessLabel(const QString& kindWord);

    QVBoxLayout* mainLayout = nullptr;
    QHBoxLayout* folderLayout = nullptr;
    QLabel* folderLabel = nullptr;
    QLineEdit* folderEdit = nullptr;
    QPushButton* selectFolderButton = nullptr;
    QGroupBox* takesGroup = nullptr;
    QTableWidget* takeTable = nullptr;
    QGroupBox* detailsGroup = nullptr;
    QFormLayout* detailsLayout = nullptr;
    QLabel* fileNumberLabel = nullptr;
    QLabel* fileNameLabel = nullptr;
    QLabel* sceneLabel = nullptr;
    QLabel* takeLabel = nullptr;
    QLabel* projectLabel = nullptr;
    QLabel* soundRollLabel = nullptr;
    QLabel* timecodeInLabel = nullptr;
    QLabel* timecodeOutLabel = nullptr;
    QLabel* durationLabel = nullptr;
    QLabel* tracksLabel = nullptr;
    QLabel* notesLabel = nullptr;
    QLabel* fileDateLabel = nullptr;
    QHBoxLayout* buttonLayout = nullptr;
    QPushButton* configureButton = nullptr;
    QPushButton* createReportButton = nullptr;
    QPushButton* closeButton = nullptr;
    QString folderPath;       // folder scanned, or of the first listed file
    QString soundRollName;    // in report file names and the PDF header
    std::vector<TakeInfo> takes;   // always in take order
    ProductionInfo productionInfo;
    int outputFormat = 0;     // 0 PDF (and any unknown value), 1 CSV, 2 ALE
};
