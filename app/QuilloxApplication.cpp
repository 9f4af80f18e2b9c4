/*
 * Takes the application from start-up to a running main window and feeds that window the WAV files
 * it is asked to open. configure comes first, then adoptMainWindow, which stores the window
 * pointer that event reads later. Paths from the command line and from file-open events both end
 * in the window's openFiles. The stored pointer is not owned, so the window must stay alive for as
 * long as events are delivered.
 */
#include "QuilloxApplication.h"

#include "BuildSettings.h"
#include "ConfigManager.h"
#include "MetadataManagerWindow.h"
#include "TessivalTelemetry.h"
#include "Theme.h"
#include "UpdateNotice.h"
#include "platform/MacBridge.h"

#include <QAction>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {

bool hasWavSuffix(const QString& path)
{
    // Only the part after the last dot counts: "take.1.WAV" matches, "take.wav.bak" does not.
    return QFileInfo(path).suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0;
}

} // namespace

QuilloxApplication::QuilloxApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

QuilloxApplication::~QuilloxApplication() = default;

void QuilloxApplication::configure()
{
    // QStandardPaths and a default QSettings build their locations from these names, so changing
    // one moves where they look.
    setApplicationName(QStringLiteral("Quillox"));
    setApplicationVersion(QStringLiteral("1.1.0"));
    setOrganizationName(QStringLiteral("Tarsel Sound"));
    setOrganizationDomain(QStringLiteral(QUILLOX_ORGANIZATION_DOMAIN));
    setQuitOnLastWindowClosed(true);
    setPalette(buildDarkPalette());
    // A missing or unreadable settings file leaves the built-in values.
    (void)ConfigManager::getInstance().loadConfig("");
}

void QuilloxApplication::adoptMainWindow(MetadataManagerWindow& window)
{
    window.setWindowTitle(QStringLiteral("Quillox"));
    window.setStyleSheet(buildAppStyleSheet());
    buildMenus(window);
    setMainWindow(&window);

    const QList<QString> files = wavFilesFromArguments(arguments());
    if (!files.isEmpty())
        window.openFiles(files);

    window.show();
    // After show, so the native window exists.
    setMacWindowSubtitle(&window, QUILLOX_CREDIT_LINE);
}

TessivalTelemetry* QuilloxApplication::startTelemetry(MetadataManagerWindow& window)
{
    // Deleted with the application object; the caller must not delete the returned pointer.
    auto* telemetry = new TessivalTelemetry(this);
    // The window as context: a notice arriving after it is gone is dropped.
    QObject::connect(telemetry, &TessivalTelemetry::updateAvailable, &window,
                     [&window](const QString& serverVersion, const QString& downloadUrl) {
                         showUpdateNotice(&window, serverVersion, downloadUrl);
                     });
    // Connected before the start, so no notice can be emitted while nobody listens.
    telemetry->start();
    return telemetry;
}

void QuilloxApplication::setMainWindow(MetadataManagerWindow* window)
{
    mainWindow = window;
}

QList<QString> QuilloxApplication::wavFilesFromArguments(const QStringList& arguments)
{
    QList<QString> files;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // A folder named "*.wav" passes too; it is listed like an unreadable file.
        const QFileInfo info(arguments.at(i));
        // The absolute path keeps its meaning if the working directory changes later.
        if (info.exists() && hasWavSuffix(arguments.at(i)))
            files.append(info.absoluteFilePath());
    }
    return files;
}

// Call it once per window, since a second call would add both menus again. Although static, it
// needs a live application object, because Quit is connected to qApp.
void QuilloxApplication::buildMenus(MetadataManagerWindow& window)
{
    QMenuBar* bar = window.menuBar();

    QMenu* fileMenu = bar->addMenu(QStringLiteral("&File"));
    QAction* openAction = fileMenu->addAction(QStringLiteral("&Open\u2026"));
    openAction->setShortcut(QKeySequence::Open);
    QObject::connect(openAction, &QAction::triggered, &window, &MetadataManagerWindow::openFileDialog);
    fileMenu->addSeparator();
    QAction* quitAction = fileMenu->addAction(QStringLiteral("&Quit"));
    quitAction->setShortcut(QKeySequence::Quit);
    QObject::connect(quitAction, &QAction::triggered, qApp, &QCoreApplication::quit);

    QMenu* toolsMenu = bar->addMenu(QStringLiteral("&Tools"));
    QAction* reportAction = toolsMenu->addAction(QStringLiteral("&Sound Report\u2026"));
    QObject::connect(reportAction, &QAction::triggered, &window, &MetadataManagerWindow::onSoundReport);
}

bool QuilloxApplication::event(QEvent* event)
{
    if (event->type() != QEvent::FileOpen)
        return QApplication::event(event);
    // The path goes on exactly as the event gives it: the window lists a file
    // it cannot read with an empty record rather than dropping it.
    const QString path = static_cast<QFileOpenEvent*>(event)->file();
    // Anything not handled here gets QApplication's own treatment; this also keeps a null
    // mainWindow from being used below.
    if (path.isEmpty() || !hasWavSuffix(path) || !mainWindow)
        return QApplication::event(event);
    mainWindow->openFiles({path});
    // The window may be hidden, covered or without focus, and each of the three calls settles one
    // of these.
    mainWindow->show();
    mainWindow->raise();
    mainWindow->activateWindow();
    return true;
}
