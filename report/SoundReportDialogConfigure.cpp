/*
 * Moves the production texts and the report format between the settings, the dialog's members and
 * a modal form. The kFields table ties each settings key to its ProductionInfo string, so loading,
 * saving and the form's text rows run over the same entries. onConfigure fills the form from the
 * members, not from the settings, so loadProductionInfo has to run first; otherwise OK would store
 * blanks over the saved texts. The members change only after OK, and saveProductionInfo then
 * writes them out.
 */
#include "SoundReportDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <array>
#include <string>

#include "ConfigManager.h"
#include "Theme.h"

namespace {

// One stored text: where it lives in the settings, how its row is called and which ProductionInfo
// string holds it. A new text needs just a new entry to be loaded and saved, but the form's loops
// and its logo row use fixed positions.
struct TextField {
    const char* key;
    const char* label;
    // Pointer to member, applied as productionInfo.*field.member; field.member binds first, so no
    // parentheses are needed.
    std::string ProductionInfo::*member;
};

// The stored texts, in the order of the configuration dialog's rows.
const std::array<TextField, 7> kFields = {{
    {"soundreport.productionCompany", "Production Company:", &ProductionInfo::productionCompany},
    {"soundreport.projectName", "Project/Show Name:", &ProductionInfo::projectName},
    {"soundreport.director", "Director:", &ProductionInfo::director},
    {"soundreport.soundMixer", "Sound Mixer:", &ProductionInfo::soundMixer},
    {"soundreport.mixerPhone", "Mixer Phone:", &ProductionInfo::mixerPhone},
    {"soundreport.mixerEmail", "Mixer Email:", &ProductionInfo::mixerEmail},
    {"soundreport.companyLogoPath", "Company Logo:", &ProductionInfo::companyLogoPath},
}};
constexpr const char* kOutputFormatKey = "soundreport.outputFormat";

// "No logo", "Invalid image" or the image scaled to fit the preview.
void showLogoPreview(QLabel* preview, const QString& path)
{
    preview->clear();
    // Tested before loading, because an empty path would also give a null pixmap and be reported
    // as an invalid image.
    if (path.isEmpty()) {
        preview->setText(QStringLiteral("No logo"));
        return;
    }
    const QPixmap image(path);
    if (image.isNull()) {
        preview->setText(QStringLiteral("Invalid image"));
        return;
    }
    // Keeps the proportions within 150 x 75 and enlarges small images too: 300 x 100 becomes 150 x
    // 50, and 30 x 15 becomes 150 x 75.
    preview->setPixmap(image.scaled(QSize(150, 75), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

void SoundReportDialog::loadProductionInfo()
{
    ConfigManager& config = ConfigManager::getInstance();
    for (const TextField& field : kFields)
        productionInfo.*field.member = config.getString(field.key, "");
    // A missing key, or a value that does not start with a number, gives 0 and so a PDF report.
    outputFormat = config.getInt(kOutputFormatKey, 0);
}

// Copies the members into the settings, then has them written to the default settings file.
// setString ignores a value holding a line feed, in which case the text stored before stays.
void SoundReportDialog::saveProductionInfo()
{
    ConfigManager& config = ConfigManager::getInstance();
    for (const TextField& field : kFields)
        config.setString(field.key, productionInfo.*field.member);
    config.setInt(kOutputFormatKey, outputFormat);
    (void)config.saveConfig("");
}

void SoundReportDialog::onConfigure()
{
    // Lives on the stack and owns the widgets below, so the raw pointers stay good until this
    // method returns, also after exec() has closed the window.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Sound Report Configuration"));
    dialog.setMinimumWidth(500);
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    QLineEdit* edits[6] = {};
    // The first six entries are plain text rows, and edits[i] belongs to kFields[i], here and when
    // reading back: edits[3] is the sound mixer. The logo must stay the seventh entry, as its row
    // is built separately.
    for (size_t i = 0; i < 6; ++i) {
        edits[i] = new QLineEdit(QString::fromStdString(productionInfo.*kFields[i].member), &dialog);
        form->addRow(QString::fromLatin1(kFields[i].label), edits[i]);
    }

    auto* formatBox = new QComboBox(&dialog);
    formatBox->addItem(QStringLiteral("PDF (Sound Report)"), 0);
    formatBox->addItem(QStringLiteral("CSV"), 1);
    formatBox->addItem(QStringLiteral("ALE (Avid Log Exchange)"), 2);
    // The position in the list is taken as the format number, here and after OK, so the items must
    // stay in the order 0, 1, 2.
    formatBox->setCurrentIndex(outputFormat);
    form->addRow(QStringLiteral("Output Format:"), formatBox);

    auto* logoRow = new QHBoxLayout;
    auto* logoEdit = new QLineEdit(QString::fromStdString(productionInfo.companyLogoPath), &dialog);
    // The path changes through Browse and Clear alone, which keeps it in step with the preview.
    logoEdit->setReadOnly(true);
    logoEdit->setPlaceholderText(QStringLiteral("No logo selected"));
    auto* browseButton = new QPushButton(QStringLiteral("Browse..."), &dialog);
    auto* clearButton = new QPushButton(QStringLiteral("Clear"), &dialog);
    logoRow->addWidget(logoEdit, 1);
    logoRow->addWidget(browseButton);
    logoRow->addWidget(clearButton);
    form->addRow(QString::fromLatin1(kFields[6].label), logoRow);

    auto* preview = new QLabel(&dialog);
    preview->setFixedSize(150, 75);
    preview->setAlignment(Qt::AlignCenter);
    // The box stays light, as logos are drawn for paper; its texts ("No logo",
    // "Invalid image") take the theme's dark window colour, since the light
    // text of the dark theme would vanish on it.
    preview->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #ccc; background: #f5f5f5; color: %1; }")
                               .arg(Theme::kBgWindow));
    showLogoPreview(preview, logoEdit->text());
    form->addRow(QString(), preview);

    const QString storedLogo = QString::fromStdString(productionInfo.companyLogoPath);
    // Captures widgets of the dialog by pointer; that holds because the dialog is the context of
    // the connection and outlives every click. Leaving the picker without a choice keeps the path
    // and the preview as they were.
    const auto onBrowseCompanyLogo = [storedLogo, logoEdit, preview] {
        QFileDialog picker(nullptr, QStringLiteral("Select Company Logo"), storedLogo,
                           QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif)"));
        picker.setFileMode(QFileDialog::ExistingFile);
        picker.setOption(QFileDialog::DontUseNativeDialog);
        if (picker.exec() != QDialog::Accepted)
            return;
        const QStringList chosen = picker.selectedFiles();
        if (chosen.isEmpty())
            return;
        // Only the form changes here; productionInfo gets the path on OK, so Cancel also undoes a
        // newly picked logo.
        logoEdit->setText(chosen.first());
        showLogoPreview(preview, chosen.first());
    };
    // An empty field accepted with OK is stored as an empty path, which means no logo.
    const auto onClearCompanyLogo = [logoEdit, preview] {
        logoEdit->clear();
        preview->clear();
        preview->setText(QStringLiteral("No logo"));
    };
    connect(browseButton, &QAbstractButton::clicked, &dialog, onBrowseCompanyLogo);
    connect(clearButton, &QAbstractButton::clicked, &dialog, onClearCompanyLogo);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* okButton = new QPushButton(QStringLiteral("OK"), &dialog);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), &dialog);
    // Return in a field means "done": without this, the first button in the
    // focus chain (Browse...) would take it and open the logo picker.
    okButton->setDefault(true);
    connect(okButton, &QAbstractButton::clicked, &dialog, &QDialog::accept);
    connect(cancelButton, &QAbstractButton::clicked, &dialog, &QDialog::reject);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    // Cancel, Escape or closing the window ends here, before any member has been touched.
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (size_t i = 0; i < 6; ++i)
        productionInfo.*kFields[i].member = edits[i]->text().toStdString();
    productionInfo.companyLogoPath = logoEdit->text().toStdString();
    outputFormat = formatBox->currentIndex();
    // Comes last, since it saves from the members rather than from the form.
    saveProductionInfo();
}
