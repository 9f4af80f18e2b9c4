#include "MacBridge.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace {

// A Qt file dialog that, unlike a plain one, hands back files and folders
// chosen together. It runs in folder mode (so selected folders are not
// stripped from the choice) with files shown and several entries selectable,
// and its own accept button, which folder mode disables when a file is
// selected first, is replaced by an "Add" button that is always enabled.
class FilesAndFoldersDialog final : public QFileDialog {
public:
    FilesAndFoldersDialog(QWidget* parent, const QString& title)
        : QFileDialog(parent, title)
    {
        setOption(QFileDialog::DontUseNativeDialog, true);
        setOption(QFileDialog::ReadOnly, true); // no new folders, renames or deletes
        setFileMode(QFileDialog::Directory);
        setAcceptMode(QFileDialog::AcceptOpen);
        setLabelText(QFileDialog::FileName, tr("Name:"));

        for (auto* view : findChildren<QAbstractItemView*>()) {
            if (view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView")) {
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
                if (!selectionView)
                    selectionView = view; // both views share one selection model
            }
        }

        // Folder mode would show a "Directories" type; there is no type filter.
        for (const char* name : {"fileTypeCombo", "fileTypeLabel"}) {
            if (auto* w = findChild<QWidget*>(QLatin1String(name)))
                w->hide();
        }

        if (auto* box = findChild<QDialogButtonBox*>()) {
            auto* add = box->addButton(tr("Add"), QDialogButtonBox::AcceptRole);
            add->setDefault(true);
            // Hidden after adding: the box shows its buttons when it lays them out.
            if (auto* open = box->button(QDialogButtonBox::Open)) {
                open->setDefault(false);
                open->setAutoDefault(false);
                open->hide();
            }
        }

        auto* message = new QLabel(tr("Select WAV files and/or folders. Folders add every WAV inside."), this);
        message->setObjectName(QStringLiteral("pickerMessage"));
        message->setWordWrap(true);
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }

    [[nodiscard]] QStringList chosenPaths() const { return chosen; }

    void accept() override
    {
        chosen = selectedEntries();
        if (chosen.isEmpty()) {
            // Nothing highlighted: take what was typed, or the folder shown.
            for (const QString& path : selectedFiles()) {
                if (!path.isEmpty() && QFileInfo::exists(path))
                    chosen.append(QFileInfo(path).absoluteFilePath());
            }
        }
        if (chosen.isEmpty())
            return; // stay open, as a panel does when its choice is void
        QDialog::accept();
    }

private:
    // Highlighted entries in the order they were selected.
    [[nodiscard]] QStringList selectedEntries() const
    {
        QStringList paths;
        if (!selectionView || !selectionView->selectionModel())
            return paths;
        for (const QModelIndex& index : selectionView->selectionModel()->selectedIndexes()) {
            if (index.column() != 0)
                continue;
            const QString path = index.data(QFileSystemModel::FilePathRole).toString();
            if (!path.isEmpty())
                paths.append(QFileInfo(path).absoluteFilePath());
        }
        return paths;
    }

    QAbstractItemView* selectionView = nullptr;
    QStringList chosen;
};

} // namespace

QStringList macPickFilesOrFolders(QWidget* parent, const QString& startDir, const QString& title)
{
    FilesAndFoldersDialog dialog(parent, title);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!startDir.isEmpty() && QFileInfo(startDir).isDir())
        dialog.setDirectory(startDir);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenPaths();
}

void setMacWindowSubtitle(QWidget* widget, const char* text)
{
    // Title bars here have no subtitle line; the checks stay so callers get
    // the same contract everywhere.
    if (!widget || !text)
        return;
}
