#pragma once

#include <QApplication>
#include <QList>
#include <QString>
#include <QStringList>

class MetadataManagerWindow;
class TessivalTelemetry;

// The application object. Beyond QApplication it sends WAV files that the
// operating system asks it to open (file-open events) to the main window, and
// it holds the start-up steps that main runs around creating that window.
// GUI thread only.
class QuilloxApplication : public QApplication {
public:
    QuilloxApplication(int& argc, char** argv);
    ~QuilloxApplication() override;

    // Identity, quit on last window closed, dark palette, settings file.
    // Runs before the main window exists.
    void configure();
    // Titles and styles the window, builds its menus, hands it file-open
    // events from now on and the command-line WAV files, then shows it.
    void adoptMainWindow(MetadataManagerWindow& window);

    // Creates the heartbeat and update check as a child of this object, sends
    // its update notices to window (their parent) and starts it.
    TessivalTelemetry* startTelemetry(MetadataManagerWindow& window);

    // From now on file-open events for WAV files go to window (not owned).
    void setMainWindow(MetadataManagerWindow* window);

    // Every argument after the first (the program) that exists and whose
    // suffix is "wav" in any case, as an absolute path, in order.
    [[nodiscard]] static QList<QString> wavFilesFromArguments(const QStringList& arguments);
    // "&File" (Open, Quit) and "&Tools" (Sound Report) on the window's menu bar.
    static void buildMenus(MetadataManagerWindow& window);

protected:
    bool event(QEvent* event) override;

private:
    MetadataManagerWindow* mainWindow = nullptr;
};
