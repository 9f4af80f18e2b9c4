/*
 * Writes the loaded takes to a report file the user names. onCreateReport builds a proposed name,
 * asks for the target, hands it to the generator that fits outputFormat and reports the outcome.
 * kindOf supplies the texts for that format, and its cases must agree with the switch that picks
 * the generator.
 */
#include "SoundReportDialog.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include "ReportWriters.h"

namespace {

struct ReportKind {
    // Used in the messages to the user; the extension below includes its dot, as it is appended
    // directly to the proposed name.
    QString word;
    QString extension;
    QString filter;
};

// Any number but 1 (CSV) and 2 (ALE) is a PDF report.
ReportKind kindOf(int outputFormat)
{
    switch (outputFormat) {
    case 1:
        return {QStringLiteral("CSV"), QStringLiteral(".csv"), QStringLiteral("CSV Files (*.csv)")};
    case 2:
        return {QStringLiteral("ALE"), QStringLiteral(".ale"), QStringLiteral("ALE Files (*.ale)")};
    default:
        return {QStringLiteral("PDF"), QStringLiteral(".pdf"), QStringLiteral("PDF Files (*.pdf)")};
    }
}

// Blocks until the user closes the box.
void showMessage(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

bool SoundReportDialog::generateCsvReport(const QString& path)
{
    return reportwriter::writeCsv(path, takes);
}

bool SoundReportDialog::generateAleReport(const QString& path)
{
    return reportwriter::writeAle(path, takes);
}

// The one format that also receives the production information and the sound roll name; CSV and
// ALE are written from the takes alone.
bool SoundReportDialog::generatePdfReport(const QString& path)
{
    return reportwriter::writePdf(path, takes, productionInfo, soundRollName);
}

void SoundReportDialog::onCreateReport()
{
    // Must come before takes.front(), which is undefined on an empty vector.
    if (takes.empty()) {
        showMessage(this, QStringLiteral("No Takes"), QStringLiteral("Please scan a folder with WAV files first."));
        return;
    }
    // The file name takes the project of the first take's file, not the one
    // of the production information.
    const QString project = QString::fromStdString(takes.front().project);
    const ReportKind kind = kindOf(outputFormat);

    // Empty parts are left out so that no stray "_" appears: project "Harbor" and roll "R07" give
    // "Harbor_R07_SoundReport.csv", and with neither it is "SoundReport.csv".
    QStringList parts;
    if (!project.isEmpty())
        parts.append(project);
    if (!soundRollName.isEmpty())
        parts.append(soundRollName);
    parts.append(QStringLiteral("SoundReport"));
    const QString proposed = folderPath + QLatin1Char('/') + parts.join(QLatin1Char('_')) + kind.extension;

    QFileDialog dialog(nullptr, QStringLiteral("Save Sound Report"), proposed, kind.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Allows a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return;
    const QString target = chosen.first();

    bool written = false;
    // The configured format decides, not the extension typed: "list.txt" with format 1 still gets
    // CSV content.
    switch (outputFormat) {
    case 1:
        written = generateCsvReport(target);
        break;
    case 2:
        written = generateAleReport(target);
        break;
    default:
        written = generatePdfReport(target);
        break;
    }
    if (written)
        showSuccessLabel(kind.word);
    else
        showMessage(this, QStringLiteral("Error"), QStringLiteral("Failed to generate ") + kind.word
                                                       + QStringLiteral(" report."));
}

void SoundReportDialog::showSuccessLabel(const QString& kindWord)
{
    // Child of the dialog but in no layout, so it floats over the other widgets and is placed by
    // hand.
    auto* label = new QLabel(kindWord + QStringLiteral(" report generated successfully!"), this);
    label->setStyleSheet(QStringLiteral(
        "QLabel { background-color: rgba(0, 150, 0, 200); color: white; padding: 12px 24px; "
        "border-radius: 6px; font-size: 14px; font-weight: bold; }"));
    label->setAlignment(Qt::AlignCenter);
    // Needs the text and style set first, as the padding counts towards the width used for
    // centring: a 300 wide label in a 900 wide window starts at x = 300.
    label->adjustSize();
    label->move((width() - label->width()) / 2, 50);
    label->show();
    label->raise();
    // With the label as context, the timer does nothing if the dialog was closed and took the
    // label with it.
    QTimer::singleShot(2000, Qt::CoarseTimer, label, &QObject::deleteLater);
}
