/*
 * Drives showUpdateNotice through a real message box and checks what the box says, which address
 * gets opened and whether update notifications stay enabled. A ModalHandler is set up before each
 * notice appears, because its callback has to answer the box while showUpdateNotice is still
 * running. Opened addresses are captured in the fixture instead of reaching a browser, so the
 * tests compare that list once the notice has returned. The last test starts further back, with a
 * manifest served over loopback HTTP whose updateAvailable signal raises the notice.
 */
#include "UpdateNotice.h"

#include "LoopbackHttpServer.h"
#include "TelemetryBuildSettings.h"
#include "TelemetryEndpoints.h"
#include "TessivalTelemetry.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

using windowtest::ModalHandler;

// Address expected whenever the offered one is unusable. The macro must expand to a string
// literal, since it is joined to the path by literal concatenation.
const std::string kFallback = QUILLOX_DOWNLOAD_SITE "/utilities.html#quillox";

// Matches the whole caption exactly and returns null if no button has it, so rewording a button in
// the notice also means changing the texts passed here.
QAbstractButton* buttonWithText(QMessageBox& box, const QString& text)
{
    for (QAbstractButton* button : box.buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

class UpdateNoticeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FullyEncoded fixes the form that expectations are written in: a space in a path is
        // recorded as %20.
        TelemetryEndpoints::captureOpenedUrlsForTesting([this](const QUrl& url) { opened.push_back(url.toString(QUrl::FullyEncoded).toStdString()); });
        // These settings persist beyond the process, so the key is cleared before each test as
        // well as after, in case an interrupted run left it behind.
        QSettings(QStringLiteral("Tarsel Sound"), QStringLiteral("Quillox")).remove(QStringLiteral("update_notifications_disabled"));
    }
    void TearDown() override
    {
        // The capture callback holds this fixture's pointer, so the reset belongs here, while the
        // fixture still exists.
        TelemetryEndpoints::resetForTesting();
        QSettings(QStringLiteral("Tarsel Sound"), QStringLiteral("Quillox")).remove(QStringLiteral("update_notifications_disabled"));
    }

    QWidget window;
    std::vector<std::string> opened;
};

TEST_F(UpdateNoticeTest, BoxShowsVersionAndBothChoices)
{
    // Without this flag the test would pass if no box ever appeared, as the expectations in the
    // callback would simply not run.
    bool inspected = false;
    ModalHandler handler([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        inspected = true;
        // EXPECT rather than ASSERT: a fatal assertion returns void, which does not compile in a
        // callback returning bool, and the box must still be closed below.
        EXPECT_EQ(box->parentWidget(), &window);
        EXPECT_TRUE(box->isModal());
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Quillox Update"));
        EXPECT_EQ(box->text(), QStringLiteral("A newer Quillox is available (v1.2.0)."));
        EXPECT_EQ(box->informativeText(), QStringLiteral("Download the installer, or dismiss for this session."));
        EXPECT_EQ(box->buttons().size(), 2);
        QAbstractButton* download = buttonWithText(*box, QStringLiteral("Download installer"));
        QAbstractButton* dismiss = buttonWithText(*box, QStringLiteral("Dismiss"));
        EXPECT_TRUE(download && box->buttonRole(download) == QMessageBox::AcceptRole);
        EXPECT_TRUE(dismiss && box->buttonRole(dismiss) == QMessageBox::RejectRole);
        EXPECT_TRUE(box->checkBox() && box->checkBox()->text() == QStringLiteral("Don't notify me about updates"));
        EXPECT_TRUE(box->checkBox() && !box->checkBox()->isChecked());
        box->reject();
        return true;
    });
    showUpdateNotice(&window, QStringLiteral("1.2.0"), QStringLiteral("https://dl.example.com/q.pkg"));
    EXPECT_TRUE(inspected);
    EXPECT_TRUE(opened.empty());
}

// The version comes from the network: markup in it is shown as the text it
// is, never rendered (no injected links, images or styled lines in the box).
TEST_F(UpdateNoticeTest, MarkupInTheServerVersionIsShownAsPlainText)
{
    // Contains a link and bold tags, so rendering it would visibly differ from showing it
    // literally.
    const QString version = QStringLiteral("2.0<a href=\"https://evil.example\"><b>Security fix</b></a>");
    bool inspected = false;
    ModalHandler handler([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        inspected = true;
        // Left to guess, Qt would take this text for rich text.
        EXPECT_TRUE(Qt::mightBeRichText(box->text()));
        // The format needs its own check because text() returns the source string whether or not
        // it is rendered as rich text.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), QStringLiteral("A newer Quillox is available (v%1).").arg(version));
        box->reject();
        return true;
    });
    showUpdateNotice(&window, version, QString());
    EXPECT_TRUE(inspected);
    EXPECT_TRUE(opened.empty());
}

// Crosses both check box states with three ways of closing. Only the download button may open the
// address, while a ticked box turns notifications off however the notice is closed, Escape
// included.
TEST_F(UpdateNoticeTest, ButtonsAndCheckBoxDecideWhatHappens)
{
    const QString address = QStringLiteral("https://dl.example.com/Quillox-1.2.0.pkg");
    enum class Close { Download, Dismiss, Escape };
    const struct {
        const char* label;
        bool tick;
        Close close;
        bool opens;
        bool notificationsAfter;
    } cases[] = {
        {"download", false, Close::Download, true, true},
        {"ticked, download", true, Close::Download, true, false},
        {"dismiss", false, Close::Dismiss, false, true},
        {"ticked, dismiss", true, Close::Dismiss, false, false},
        {"escape", false, Close::Escape, false, true},
        {"ticked, escape", true, Close::Escape, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        opened.clear();
        // Undoes the previous row: "ticked, download" leaves notifications off, yet "dismiss"
        // expects them on.
        TessivalTelemetry::setUpdateNotificationsEnabled(true);
        ModalHandler handler([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // Simulated mouse and key input needs a shown widget, and the click position below
            // uses the check box's laid-out height.
            if (!box || !box->isVisible())
                return false;
            // Clicks near the left edge, at the indicator, since the centre of a stretched check
            // box can lie outside its clickable area.
            if (c.tick)
                QTest::mouseClick(box->checkBox(), Qt::LeftButton, {}, QPoint(5, box->checkBox()->height() / 2));
            switch (c.close) {
            case Close::Download: buttonWithText(*box, QStringLiteral("Download installer"))->click(); break;
            case Close::Dismiss: buttonWithText(*box, QStringLiteral("Dismiss"))->click(); break;
            // Message boxes map Escape to their sole reject-role button, so this should match
            // Dismiss.
            case Close::Escape: QTest::keyClick(box, Qt::Key_Escape); break;
            }
            return true;
        });
        showUpdateNotice(&window, QStringLiteral("1.2.0"), address);
        EXPECT_TRUE(handler.handled);
        // Comparing the whole list also catches an address opened twice.
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{address.toStdString()} : std::vector<std::string>{});
        EXPECT_EQ(TessivalTelemetry::updateNotificationsEnabled(), c.notificationsAfter);
    }
}

TEST_F(UpdateNoticeTest, DownloadOpensOnlyWebAddresses)
{
    const struct {
        const char* address;
        std::string opens;
    } cases[] = {
        {"", kFallback},
        {"https://dl.example.com/q.pkg?build=7#top", "https://dl.example.com/q.pkg?build=7#top"},
        {"http://dl.example.com/q.pkg", "http://dl.example.com/q.pkg"},
        {"HTTPS://DL.Example.com/q.pkg", "https://dl.example.com/q.pkg"},
        {"https://dl.example.com/Quillox 1.2.pkg", "https://dl.example.com/Quillox%201.2.pkg"},
        {"file:///Applications/Quillox.app", kFallback},
        {"file://dl.example.com/q.pkg", kFallback},
        {"quillox-update://install", kFallback},
        {"javascript:alert(1)", kFallback},
        {"ftp://dl.example.com/q.pkg", kFallback},
        {"downloads/Quillox.pkg", kFallback},
        {"//dl.example.com/q.pkg", kFallback},
        {"https://", kFallback},
        {"https:///q.pkg", kFallback},
        {"http://[::1/q.pkg", kFallback},
        {"   ", kFallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        opened.clear();
        ModalHandler handler([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            buttonWithText(*box, QStringLiteral("Download installer"))->click();
            return true;
        });
        showUpdateNotice(&window, QStringLiteral("1.2.0"), QString::fromUtf8(c.address));
        EXPECT_EQ(opened, std::vector<std::string>{c.opens});
    }
}

TEST_F(UpdateNoticeTest, ManifestAddressReachesTheBrowserThroughTheNotice)
{
    LoopbackHttpServer server;
    // Must precede fetchUpdates so that the request goes to the loopback server.
    TelemetryEndpoints::overrideServiceBaseUrlForTesting(server.url(QStringLiteral("/svc")));
    const struct {
        QByteArray manifest;
        std::string opens;
    } cases[] = {
        {R"({"macos":{"version":"1.3","installer_url":"https://dl.example.com/q.pkg"}})",
         "https://dl.example.com/q.pkg"},
        {R"({"macos":{"version":"1.3","installer_url":"file:///tmp/q.pkg"}})", kFallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest.toStdString());
        opened.clear();
        server.responder = [&](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{200, c.manifest}; };
        // A fresh object per row, destroyed with its connection at the end of the iteration, so an
        // earlier row cannot raise a second box.
        TessivalTelemetry telemetry;
        QString text;
        QObject::connect(&telemetry, &TessivalTelemetry::updateAvailable, &window,
                         [&](const QString& version, const QString& url) { showUpdateNotice(&window, version, url); });
        ModalHandler handler([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            text = box->text();
            buttonWithText(*box, QStringLiteral("Download installer"))->click();
            return true;
        });
        telemetry.fetchUpdates();
        // The reply arrives through the event loop, so the wait keeps it running, for at most five
        // seconds, until the box has been answered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return handler.handled; }, 5000));
        EXPECT_EQ(text, QStringLiteral("A newer Quillox is available (v1.3)."));
        EXPECT_EQ(opened, std::vector<std::string>{c.opens});
    }
}

} // namespace
