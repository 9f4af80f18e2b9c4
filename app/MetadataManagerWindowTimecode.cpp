#include "MetadataManagerWindow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Timecode.h"
#include "TimecodeInput.h"

void MetadataManagerWindow::onTimecodeClicked()
{
    const QString title = QStringLiteral("Set New TC Start");
    if (fileTable->selectedItems().isEmpty()) {
        QMessageBox::information(this, title, QStringLiteral("Please select a file first."));
        return;
    }
    const std::set<int> rows = selectedRowSet();
    if (rows.size() != 1) {
        QMessageBox::information(this, title, QStringLiteral("Please select exactly one file to edit timecode."));
        return;
    }
    const int row = *rows.begin();
    if (row < 0 || static_cast<size_t>(row) >= fileMetadata.size())
        return;
    const BwfMetadata& md = fileMetadata[static_cast<size_t>(row)];
    // The start counts in the rate of the file's time reference; a file that
    // states no frame rate is taken at 24 frames per second. Drop-frame files
    // are typed and read as the button shows them, "HH:MM:SS;FF".
    const quint32 tcRate = md.tcSampleRate != 0 ? md.tcSampleRate : md.sampleRate;
    const double fps = md.frameRate > 0.0 ? md.frameRate : 24.0;
    const bool dropFrame = Timecode::usesDropFrame(fps, md.dropFrame);

    QDialog dialog(this);
    dialog.setWindowTitle(title);
    dialog.setFixedSize(280, 120);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Enter timecode (HHMMSSFF):"), &dialog));
    auto* edit = new QLineEdit(&dialog);
    edit->setPlaceholderText(QStringLiteral("00:00:00:00"));
    edit->setMaxLength(11);
    layout->addWidget(edit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* okButton = new QPushButton(QStringLiteral("OK"), &dialog);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), &dialog);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    // The present start (or a new one not yet saved) goes in before the
    // shaping is connected, so it stands as shown.
    const QString shown = timecodeButton->text();
    if (!shown.isEmpty() && shown != QStringLiteral("\u2014"))
        edit->setText(shown);
    // What the field holds, not the button's text: the field keeps only its
    // first 11 characters of a longer label (a damaged rate's frame count).
    const QString filledWith = edit->text();
    connect(edit, &QLineEdit::textChanged, edit, [edit, dropFrame] { autoFormatTimecodeInput(edit, dropFrame); });
    connect(okButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);
    edit->setFocus();
    edit->selectAll();

    if (dialog.exec() != QDialog::Accepted)
        return;

    const QString text = edit->text();
    // The filled text stands for the start as it is (its part below one frame
    // included), so accepting it unchanged must not move the start.
    if (text.isEmpty() || text == filledWith)
        return;
    // Every refusal is said, in the box an incomplete entry gets; nothing is
    // set. 00:00:00:00 is among them: 0 samples means no timecode.
    const QString refusal = text.size() != 11 ? QStringLiteral("Please enter a complete timecode (HH:MM:SS:FF).")
                                              : timecodeEntryRefusal(text, tcRate, fps, dropFrame);
    if (!refusal.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Invalid Timecode"), refusal);
        return;
    }
    const quint64 samples = parseTimecodeToSamples(text, tcRate, fps, dropFrame);
    if (samples == 0)
        return;

    pendingTimecodeStart = samples;
    timecodeButton->setText(text);
    onMetadataChanged();
}
