/*
 * Takes the application object through start-up: choosing WAV arguments, receiving file-open
 * events, building menus, quitting, loading settings and starting telemetry. The tests share the
 * one QuilloxApplication that main creates, so state set on it carries over unless it is undone.
 * The fixture gives each test its own working folder and afterwards takes the window pointer back.
 * Tests that need the event loop queue their action on a timer and then call runLoop, whose exit
 * code tells a normal quit from a timeout.
 */
#include "QuilloxApplication.h"

#include "BuildSettings.h"
#include "ConfigManager.h"
#include "EditingTestSupport.h"
#include "LoopbackHttpServer.h"
#include "MetadataManagerWindow.h"
#include "MetadataManagerWindowTestPeer.h"
#include "TempDir.h"
#include "TessivalTelemetry.h"
#include "Theme.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileOpenEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using Peer = MetadataManagerWindowTestPeer;

// The unchecked cast holds only because main builds a QuilloxApplication; under a plain
// QApplication it would be undefined behaviour.
QuilloxApplication& application()
{
    return *static_cast<QuilloxApplication*>(QCoreApplication::instance());
}

// Converted to std::string because gtest prints those as readable text when a comparison fails.
std::vector<std::string> listed(MetadataManagerWindow& window)
{
    std::vector<std::string> paths;
    for (const QString& p : Peer::filePaths(window))
        paths.push_back(p.toStdString());
    return paths;
}

// The content is no valid WAV, so tests using these files can only depend on name and existence. A
// failed ASSERT here leaves this helper but not the calling test.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("not really audio");
}

// Runs the event loop until it ends, or gives up after a few seconds with an
// exit code no test expects, so a loop that never ends fails instead of hangs.
int runLoop()
{
    // The guard lives on this stack frame, so a loop that ends in time destroys it and no late
    // exit(99) can hit the next loop.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &guard, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    return QCoreApplication::exec();
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QString::fromStdString(dir.path().string());
        previousDir = QDir::currentPath();
        // Relative arguments resolve against the current folder, which is why a bare name is
        // expected back as path(name).
        ASSERT_TRUE(QDir::setCurrent(root));
    }
    void TearDown() override
    {
        // The window is a local of the test body and already destroyed here, so the application
        // must drop its pointer before another test sends it an event.
        application().setMainWindow(nullptr);
        // Leaves the temporary folder while it still exists, since the fixture's members are
        // destroyed only after TearDown.
        QDir::setCurrent(previousDir);
    }
    QString path(const char* relative) const { return root + QLatin1Char('/') + QLatin1String(relative); }

    TempDir dir;
    QString root;
    QString previousDir;
};

TEST_F(StartupTest, CommandLineKeepsExistingWavEntriesAsAbsolutePaths)
{
    touch(path("take1.WAV"));
    touch(path("take2.wAv"));
    touch(path("notes.txt"));
    touch(path("take3.wav.zip"));
    // Existence and suffix decide, not the kind of entry: this folder is expected in the result,
    // while the existing sub is not.
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("roll.wav")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("sub")));

    // For example, "./sub/../take1.WAV" is joined to the root and cleaned to root/take1.WAV, and
    // "missing.wav" drops out because nothing exists under that name.
    const struct {
        const char* label;
        QStringList arguments; // after the program
        QStringList expected;
    } cases[] = {
        {"only the program", {}, {}},
        {"a present WAV among a text file and a missing WAV",
         {"take1.WAV", "notes.txt", "missing.wav"},
         {path("take1.WAV")}},
        {"suffix in any case, order kept", {"take2.wAv", "take1.WAV"}, {path("take2.wAv"), path("take1.WAV")}},
        {"a folder named like a WAV file", {"roll.wav"}, {path("roll.wav")}},
        {"a suffix that only contains wav", {"take3.wav.zip", "sub"}, {}},
        {"an absolute path stays as given", {path("take1.WAV")}, {path("take1.WAV")}},
        {"a relative path with dot segments", {"./sub/../take1.WAV"}, {path("take1.WAV")}},
        {"the program itself is never taken", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QStringList arguments{path("take1.WAV")}; // a program name that would pass the test
        arguments += c.arguments;
        // Joining the lists compares order and content in one step and prints a mismatch as text.
        EXPECT_EQ(QuilloxApplication::wavFilesFromArguments(arguments).join('\n').toStdString(),
                  c.expected.join('\n').toStdString());
    }
    // Here there is not even a program name to skip, and the result must still be empty.
    EXPECT_TRUE(QuilloxApplication::wavFilesFromArguments({}).isEmpty());
}

TEST_F(StartupTest, FileOpenEventForWavGoesToTheWindowAndRaisesIt)
{
    MetadataManagerWindow window;
    application().setMainWindow(&window);

    // Passed on exactly as given: neither checked for existence nor made absolute.
    QFileOpenEvent event(QStringLiteral("scene1.Wav"));
    // sendEvent delivers synchronously and returns true when the application handled the event, so
    // the list can be read straight away.
    EXPECT_TRUE(QCoreApplication::sendEvent(&application(), &event));
    EXPECT_EQ(listed(window), std::vector<std::string>{"scene1.Wav"});
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));

    QFileOpenEvent second(path("take9.WAV"));
    EXPECT_TRUE(QCoreApplication::sendEvent(&application(), &second));
    // The second file is appended; the event does not replace what is already listed.
    EXPECT_EQ(listed(window), (std::vector<std::string>{"scene1.Wav", path("take9.WAV").toStdString()}));
}

TEST_F(StartupTest, OtherFileOpenEventsGetTheDefaultHandling)
{
    MetadataManagerWindow window;
    application().setMainWindow(&window);
    touch(path("mix.aiff"));

    // The near misses are another suffix, an empty name, a file called just "wav" without a dot,
    // and "wav" in the middle of the name.
    for (const QString& file : {path("mix.aiff"), QString(), path("wav"), path("take.wav.aiff")}) {
        SCOPED_TRACE(file.toStdString());
        QFileOpenEvent event(file);
        // False means the event was left unhandled, as the base class does with it.
        EXPECT_FALSE(QCoreApplication::sendEvent(&application(), &event));
    }
    EXPECT_TRUE(listed(window).empty());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(StartupTest, FileOpenEventBeforeTheWindowIsSetIsNotKept)
{
    MetadataManagerWindow window;
    QFileOpenEvent early(path("early.wav"));
    EXPECT_FALSE(QCoreApplication::sendEvent(&application(), &early));

    application().setMainWindow(&window);
    // Gives anything the application might have queued for later a chance to run, so an empty list
    // afterwards shows that the early file was dropped.
    QCoreApplication::processEvents();
    EXPECT_TRUE(listed(window).empty());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(StartupTest, MenusHoldTheirEntriesInOrder)
{
    MetadataManagerWindow window;
    QuilloxApplication::buildMenus(window);

    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("&Tools"));

    const QList<QAction*> file = menus[0]->menu()->actions();
    // The separator counts as an entry, which puts Quit at index 2; the shortcut tests below reach
    // Open and Quit by these positions.
    ASSERT_EQ(file.size(), 3);
    EXPECT_EQ(file[0]->text(), QString::fromUtf8("&Open\xE2\x80\xA6")); // one ellipsis character
    // Compared with the platform's own binding, which can be empty, rather than with a fixed key.
    EXPECT_EQ(file[0]->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_TRUE(file[1]->isSeparator());
    EXPECT_EQ(file[2]->text(), QStringLiteral("&Quit"));
    EXPECT_EQ(file[2]->shortcut(), QKeySequence(QKeySequence::Quit));

    const QList<QAction*> tools = menus[1]->menu()->actions();
    ASSERT_EQ(tools.size(), 1);
    EXPECT_EQ(tools[0]->text(), QString::fromUtf8("&Sound Report\xE2\x80\xA6"));
    EXPECT_TRUE(tools[0]->shortcut().isEmpty());

    for (QAction* action : file + tools)
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
}

TEST_F(StartupTest, OpenShortcutShowsTheAddFilesPanel)
{
    MetadataManagerWindow window;
    QuilloxApplication::buildMenus(window);
    window.show();

    QString panelTitle;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            panelTitle = panel->windowTitle();
            panel->reject();
            poll.stop();
        }
    });
    // The poll must be running before the panel opens, because opening it blocks in a nested event
    // loop and only a timer can reach the panel from there.
    poll.start();
    QTimer::singleShot(5000, &poll, [&] { poll.stop(); }); // never spin forever
    QAction* open = window.menuBar()->actions()[0]->menu()->actions()[0];
    // Without a bound key there is nothing to press, so the entry is triggered directly.
    if (open->shortcut().isEmpty()) {
        open->trigger();
    } else {
        // Shortcuts are matched against the active window, so the key must wait for activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keySequence(&window, open->shortcut());
    }
    // The title stays empty if no file dialog was ever seen, so this also fails when the panel
    // does not open.
    EXPECT_EQ(panelTitle, QStringLiteral("Add WAV Files or Folders"));
    EXPECT_TRUE(listed(window).empty());
}

TEST_F(StartupTest, QuitShortcutAndClosingTheWindowEndTheLoop)
{
    application().configure(); // quits when the last window closes
    MetadataManagerWindow window;
    QuilloxApplication::buildMenus(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QAction* quit = window.menuBar()->actions()[0]->menu()->actions()[2];
    int triggered = 0;
    QObject::connect(quit, &QAction::triggered, quit, [&] { ++triggered; });
    // Some platforms (the offscreen one among them) bind no Quit key; there
    // the entry is chosen instead.
    const QKeySequence keys = quit->shortcut();
    // Queued rather than called directly, because a quit requested before exec() is running has no
    // effect.
    QTimer::singleShot(0, &window, [&] {
        if (keys.isEmpty())
            quit->trigger();
        else
            QTest::keySequence(&window, keys);
    });
    EXPECT_EQ(runLoop(), 0);
    // Exactly one trigger shows that the key or the call went through the menu entry.
    EXPECT_EQ(triggered, 1);

    // The same window is shown again, and this time closing it is the only thing besides the guard
    // that can end the loop.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTimer::singleShot(0, &window, [&] { window.close(); });
    EXPECT_EQ(runLoop(), 0);
}

// Quitting closes the main window, so a scene typed and not saved is asked
// about first: Cancel keeps the window and the loop running, Discard quits.
TEST_F(StartupTest, QuitWithAnEditPendingAsksAndCancelKeepsTheWindow)
{
    application().configure();
    MetadataManagerWindow window;
    QuilloxApplication::buildMenus(window);
    const QString take = editing::writeFixture(dir, "take1.wav", editing::Production{});
    // The bytes are kept from before the window opens the file, so any write at all shows up in
    // the last comparison.
    const std::string before = WavBuilder::readFile(take.toStdString());
    window.openFiles({take});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    editing::selectRows(window, {0});
    // The text is not selected first, so the letter is added to the fixture's scene and gives 12A.
    QTest::keyClicks(Peer::sceneEdit(window), "A");

    QStringList answers = {QStringLiteral("Cancel"), QStringLiteral("Discard")};
    editing::ModalCloser closer;
    // Each question takes the next answer, so the first quit is cancelled and the second discards.
    // An unexpected third question gets an empty string and fails the count below.
    closer.answer = [&](QMessageBox*) { return answers.isEmpty() ? QString() : answers.takeFirst(); };
    QAction* quit = window.menuBar()->actions()[0]->menu()->actions()[2];
    bool openAfterCancel = false;
    QString sceneAfterCancel;
    // Both quits run in one callback: the first returns after Cancel, the state is read in
    // between, and the second lets the loop end.
    QTimer::singleShot(0, &window, [&] {
        quit->trigger();
        openAfterCancel = window.isVisible();
        sceneAfterCancel = Peer::sceneEdit(window)->text();
        quit->trigger();
    });
    EXPECT_EQ(runLoop(), 0);

    ASSERT_EQ(closer.boxes.size(), 2u);
    for (const editing::SeenBox& box : closer.boxes) {
        EXPECT_EQ(box.title, QStringLiteral("Unsaved Changes"));
        EXPECT_EQ(box.text, QStringLiteral("Save the changes to 1 file(s)?"));
        EXPECT_EQ(box.buttons, (QStringList{"Cancel", "Discard", "Save"}));
    }
    EXPECT_TRUE(openAfterCancel);
    EXPECT_EQ(sceneAfterCancel, QStringLiteral("12A"));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(WavBuilder::readFile(take.toStdString()), before);
}

TEST_F(StartupTest, StartUpSetsIdentityLookAndWindow)
{
    // A value only the settings file holds shows that start-up loaded it.
    const std::filesystem::path config = std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) /
                                         ".config" / "Velmora" / "config.ini";
    // HOME is the temporary folder set in main, so this does not touch the user's settings. The
    // file must be in place before configure() runs.
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << "startup.probe=loaded\n";

    QuilloxApplication& app = application();
    app.configure();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Quillox"));
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.1.0"));
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Tarsel Sound"));
    EXPECT_EQ(QCoreApplication::organizationDomain(), QStringLiteral(QUILLOX_ORGANIZATION_DOMAIN));
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Active, QPalette::Window).name(), QStringLiteral("#1e1e1e"));
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text).name(), QStringLiteral("#a0a0a0"));
    EXPECT_EQ(ConfigManager::getInstance().getString("startup.probe", ""), "loaded");

    MetadataManagerWindow window;
    // The title and style are first set to wrong values, so matching ones afterwards can only come
    // from adoptMainWindow.
    window.setWindowTitle(QStringLiteral("something else"));
    window.setStyleSheet(QString());
    app.adoptMainWindow(window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quillox"));
    EXPECT_EQ(window.styleSheet(), buildAppStyleSheet());
    // The test never calls buildMenus itself, so these two menus were added by adoptMainWindow.
    EXPECT_EQ(window.menuBar()->actions().size(), 2);
    EXPECT_TRUE(window.isVisible());
    // The test's own arguments name no WAV file, so nothing was listed.
    EXPECT_TRUE(listed(window).empty());

    // The window now receives file-open events.
    QFileOpenEvent event(path("late.wav"));
    EXPECT_TRUE(QCoreApplication::sendEvent(&app, &event));
    EXPECT_EQ(listed(window), std::vector<std::string>{path("late.wav").toStdString()});
}

TEST_F(StartupTest, TelemetryWithTheBuildDefaultsSendsNothingAndTheAppQuitsNormally)
{
    // Every request Qt would make goes to this loopback proxy, name lookups
    // included, so an empty log means nothing left the machine.
    LoopbackHttpServer proxy;
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), QUrl(proxy.url()).port()));

    QuilloxApplication& app = application();
    app.configure();
    MetadataManagerWindow window;
    app.adoptMainWindow(window);
    // The object has a parent and is also held by a unique_ptr. That works because a deleted
    // QObject removes itself from its parent, so it is not deleted twice.
    std::unique_ptr<TessivalTelemetry> telemetry(app.startTelemetry(window));
    EXPECT_EQ(telemetry->parent(), &app);

    // Past the start delay, then quit by closing the window.
    QTimer::singleShot(2500, &window, [&] { window.close(); });
    EXPECT_EQ(runLoop(), 0);
    EXPECT_TRUE(proxy.requests.empty());
    // The proxy applies to the whole process and would otherwise point later tests at a server
    // that is gone.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

TEST_F(StartupTest, UpdateNoticeOpensOverTheMainWindow)
{
    qputenv("QUILLOX_NO_TELEMETRY", "1");
    MetadataManagerWindow window;
    std::unique_ptr<TessivalTelemetry> telemetry(application().startTelemetry(window));
    // Environment variables are shared by the whole process, so this one is set only while
    // telemetry starts.
    qunsetenv("QUILLOX_NO_TELEMETRY");

    QString text;
    QWidget* parent = nullptr;
    // Must be in place before the signal is emitted, because the message box opens during the emit
    // and has to be closed for the test to go on.
    windowtest::ModalHandler handler([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        text = box->text();
        parent = box->parentWidget();
        box->reject();
        return true;
    });
    // Emitting the signal by hand stands for a found update, so no network reply is needed. The
    // bare "1.2.0" gains its "v" in the notice.
    emit telemetry->updateAvailable(QStringLiteral("1.2.0"), QString());
    EXPECT_TRUE(handler.handled);
    EXPECT_EQ(text, QStringLiteral("A newer Quillox is available (v1.2.0)."));
    // Only the pointer is compared, so it does not matter that the box itself may be gone.
    EXPECT_EQ(parent, &window);
}

} // namespace
