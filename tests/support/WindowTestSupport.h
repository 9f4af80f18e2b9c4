#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

// Helpers shared by the main-window tests.
namespace windowtest {

inline QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Runs `act` on the first modal widget that appears, from a polling timer, so
// a test that opens a modal box or dialog never hangs: after `timeoutMs` the
// poll gives up and closes whatever is modal. `act` returns false to be asked
// again on the next tick (for example while it waits for the right widget).
// While `act` runs, this timer cannot fire again: whatever `act` does must not
// open a modal widget of its own, or that one waits for a tick that never
// comes (queue such a call, as chooseInFileDialog does).
class ModalHandler {
public:
    explicit ModalHandler(std::function<bool(QWidget*)> act, int timeoutMs = 5000)
        : act(std::move(act))
    {
        clock.start();
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this, timeoutMs] {
            QWidget* modal = QApplication::activeModalWidget();
            if (clock.elapsed() > timeoutMs) {
                // Every modal widget left is closed, one a tick: a box in
                // front of a dialog would otherwise leave the dialog waiting.
                if (!modal)
                    timer.stop();
                else if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();   // also a box whose close() is refused
                else
                    modal->close();
            } else if (modal && this->act(modal)) {
                handled = true;
                timer.stop();
            }
        });
        timer.start();
    }

    bool handled = false;

private:
    std::function<bool(QWidget*)> act;
    QElapsedTimer clock;
    QTimer timer;
};

// Chooses `path` in a Qt file dialog as a user would, from a ModalHandler's
// `act`. It waits for the dialog to settle with its name field focused, the
// state in which selectFile leaves the field as it is and the dialog would
// take the name it proposed: the path is typed in full instead. The accept is
// queued, since the file dialog's own accept may open a box (no such file,
// replace it?) that the handler must be free to see. Returns false while the
// dialog has not settled: ask again on the next tick.
inline bool chooseInFileDialog(QFileDialog* dialog, const QString& path)
{
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name || !name->hasFocus())
        return false;
    dialog->selectFile(path);   // shows the folder of the path
    name->setText(path);
    // Through QDialog, where accept is public; it is the file dialog's own.
    QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
    return true;
}

} // namespace windowtest
