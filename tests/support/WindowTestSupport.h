#pragma once

#include <QApplication>
#include <QElapsedTimer>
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
class ModalHandler {
public:
    explicit ModalHandler(std::function<bool(QWidget*)> act, int timeoutMs = 5000)
        : act(std::move(act))
    {
        clock.start();
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this, timeoutMs] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && this->act(modal)) {
                handled = true;
                timer.stop();
            } else if (clock.elapsed() > timeoutMs) {
                timer.stop();
                if (modal)
                    modal->close();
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

} // namespace windowtest
