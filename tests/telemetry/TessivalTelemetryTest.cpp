/*
 * Runs the telemetry object against loopback servers and checks what it sends, what it announces
 * and when it gives up. A test sets the server's responder, sends the heartbeat, the update check
 * or both, and lets the event loop run until the requests have ended; it then reads the recorded
 * requests and the spied updateAvailable signals. Endpoints, timing, settings, the opt-out
 * variable, the application version and the proxy belong to the whole process, so the fixture sets
 * them to a known state before and after each test. Tests that need other timing override it again
 * after that.
 */
#include "TessivalTelemetry.h"

#include "FloodingHttpServer.h"
#include "LoopbackHttpServer.h"
#include "TelemetryBuildSettings.h"
#include "TelemetryEndpoints.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

using Response = LoopbackHttpServer::Response;

// Newer than the 1.1.0 that clearState sets as the running version, so it is announced unless the
// status, size, redirect, flag or deadline under test prevents it.
const QByteArray kNewerManifest = R"({"macos":{"version":"1.2.0","pkg_url":"https://dl.example.com/q.pkg"}})";

// Converted because GoogleTest prints a std::string as readable text when a comparison fails.
std::string s(const QString& text)
{
    return text.toStdString();
}

// An invalid QVariant, passed as {}, removes the key, which keeps "never set" apart from a stored
// false. The names must be the ones the settings store is opened with elsewhere, or the flag lands
// in another store.
void setFlag(const char* key, const QVariant& value)
{
    QSettings settings(QStringLiteral("Tarsel Sound"), QStringLiteral("Quillox"));
    if (value.isValid())
        settings.setValue(QLatin1String(key), value);
    else
        settings.remove(QLatin1String(key));
}

// nullptr unsets the variable, while "" leaves it set but empty; the opt-out test relies on the
// difference.
void setOptOutVariable(const char* value)
{
    if (value)
        qputenv("QUILLOX_NO_TELEMETRY", value);
    else
        qunsetenv("QUILLOX_NO_TELEMETRY");
}

// GoogleTest builds a new fixture for each test, so each starts with its own server and an empty
// request list.
class TelemetryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server is a member and thus already exists here. The timing arguments are the
        // transfer timeout and the delay before start() sends, in milliseconds; a third, where
        // given, is the deadline for the update check as a whole.
        TelemetryEndpoints::overrideServiceBaseUrlForTesting(server.url(QStringLiteral("/svc")));
        TelemetryEndpoints::overrideTimingForTesting(5000, 50);
        clearState();
    }
    void TearDown() override
    {
        TelemetryEndpoints::resetForTesting();
        clearState();
    }
    // Called from SetUp as well as TearDown, so a test does not depend on what the process held
    // before it. Proxy and version are reset too, since tests change them.
    static void clearState()
    {
        setOptOutVariable(nullptr);
        setFlag("telemetry_disabled", {});
        setFlag("update_notifications_disabled", {});
        QCoreApplication::setApplicationVersion(QStringLiteral("1.1.0"));
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    // True once every request of telemetry has finished and its manager is
    // released: the update check has then emitted whatever it will emit.
    static bool settled(TessivalTelemetry& telemetry, int timeoutMs = 5000)
    {
        // Waiting this way runs the event loop, which the loopback server needs as well to answer.
        // With nothing sent yet there is no manager and the result is true at once, so after
        // start() a test must first wait for the requests to arrive.
        return QTest::qWaitFor([&] { return telemetry.findChildren<QNetworkAccessManager*>().isEmpty(); }, timeoutMs);
    }
    bool received(std::size_t count, int timeoutMs = 5000)
    {
        // At least count, so a surplus request does not turn into a timeout; tests that care
        // compare the exact number once things have settled.
        return QTest::qWaitFor([&] { return server.requests.size() >= count; }, timeoutMs);
    }

    // Sends the heartbeat and the update check and waits for both to end; the
    // number of announcements.
    int runBothRequests()
    {
        // The spy is connected before anything is sent, so no announcement can slip past it.
        TessivalTelemetry telemetry;
        QSignalSpy spy(&telemetry, &TessivalTelemetry::updateAvailable);
        telemetry.postHeartbeat();
        telemetry.fetchUpdates();
        EXPECT_TRUE(settled(telemetry));
        return static_cast<int>(spy.count());
    }

    // Runs one update check against a server answering with response; the
    // signal's arguments, when it was emitted.
    std::optional<std::pair<QString, QString>> check(const Response& response)
    {
        // The response is captured by value because the responder stays in the server after this
        // call returns.
        server.responder = [response](const LoopbackHttpServer::Request&) { return response; };
        TessivalTelemetry telemetry;
        QSignalSpy spy(&telemetry, &TessivalTelemetry::updateAvailable);
        telemetry.fetchUpdates();
        EXPECT_TRUE(settled(telemetry));
        EXPECT_LE(spy.count(), 1);
        if (spy.isEmpty())
            return std::nullopt;
        // The first index picks the emission, the second its argument: the version, then the
        // address.
        return std::make_pair(spy[0][0].toString(), spy[0][1].toString());
    }

    // Being a fixture member, it outlives the telemetry objects that the test bodies create.
    LoopbackHttpServer server;
};

TEST_F(TelemetryTest, HeartbeatPostsVersionAndSystemAsCompactJson)
{
    // Two versions show that both the body and the user agent follow the application version and
    // are not fixed texts.
    const struct {
        const char* version;
        const char* body;
    } cases[] = {
        {"1.1.0", R"({"app_version":"1.1.0","os":"macOS"})"},
        {"2.0.13", R"({"app_version":"2.0.13","os":"macOS"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        server.requests.clear();
        QCoreApplication::setApplicationVersion(QLatin1String(c.version));
        TessivalTelemetry telemetry;
        QSignalSpy spy(&telemetry, &TessivalTelemetry::updateAvailable);
        // Even a reply that looks like a manifest is not read.
        server.responder = [](const LoopbackHttpServer::Request&) { return Response{200, kNewerManifest}; };
        telemetry.postHeartbeat();
        ASSERT_TRUE(received(1));
        const LoopbackHttpServer::Request& request = server.requests[0];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/svc/quillox/heartbeat");
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        EXPECT_EQ(request.headers.value("user-agent"), QByteArray("Quillox/") + c.version);
        EXPECT_EQ(request.body, c.body);
        EXPECT_TRUE(settled(telemetry));
        // Counted again after everything has ended, so a second request sent after the first would
        // show here.
        EXPECT_EQ(server.requests.size(), 1u);
        EXPECT_TRUE(spy.isEmpty());
    }
}

TEST_F(TelemetryTest, UpdateCheckGetsTheManifestWithoutBody)
{
    // No responder is set, so the default empty 200 answers; this test looks at the request alone.
    TessivalTelemetry telemetry;
    telemetry.fetchUpdates();
    ASSERT_TRUE(received(1));
    const LoopbackHttpServer::Request& request = server.requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/svc/quillox/updates.json");
    EXPECT_EQ(request.headers.value("user-agent"), "Quillox/1.1.0");
    EXPECT_FALSE(request.headers.contains("content-type"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_TRUE(settled(telemetry));
}

TEST_F(TelemetryTest, ManifestDecidesVersionAndAddress)
{
    // The address expected when the manifest names none: the download site of the build with the
    // version put into the file name.
    const QString installer = QStringLiteral(QUILLOX_DOWNLOAD_SITE) + "/downloads/Quillox-1.2.0-macOS-Installer.pkg";
    const struct {
        const char* label;
        const char* running;
        int status;
        QByteArray body;
        // The outer braces in the table make the optional, the inner ones the pair of version and
        // address. nullopt means that no signal may come.
        std::optional<std::pair<QString, QString>> expected;
    } cases[] = {
        {"blanks around the version, pkg_url before downloads_page", "1.1.0", 200,
         R"({"macos":{"version":"  1.2.0 ","pkg_url":"P"},"downloads_page":"D"})", {{"1.2.0", "P"}}},
        {"installer_url comes first", "1.1.0", 200,
         R"({"macos":{"version":"1.2.0","installer_url":"I","pkg_url":"P","url":"U"},"downloads_page":"D"})",
         {{"1.2.0", "I"}}},
        {"an installer_url of blanks counts as empty", "1.1.0", 200,
         R"({"macos":{"version":"1.2.0","installer_url":"  \t","pkg_url":" P ","url":"U"}})", {{"1.2.0", "P"}}},
        {"url is third", "1.1.0", 200, R"({"macos":{"version":"1.2.0","url":"U"},"downloads_page":"D"})",
         {{"1.2.0", "U"}}},
        {"downloads_page is fourth", "1.1.0", 200, R"({"macos":{"version":"1.2.0"},"downloads_page":" D "})",
         {{"1.2.0", "D"}}},
        {"no address: the built-in installer of the trimmed version", "1.1.0", 200,
         R"({"macos":{"version":"\n1.2.0\t"}})", {{"1.2.0", installer}}},
        {"addresses that are not strings count as empty", "1.1.0", 200,
         R"({"macos":{"version":"1.2.0","installer_url":7,"pkg_url":null,"url":["U"]},"downloads_page":"D"})",
         {{"1.2.0", "D"}}},
        {"downloads_page inside macos is not looked at", "1.1.0", 200,
         R"({"macos":{"version":"1.2.0","downloads_page":"D"}})", {{"1.2.0", installer}}},
        {"the manifest's text goes on, not a normalised number", "1.1.0", 200, R"({"macos":{"version":" 1.02 "}})",
         {{"1.02", QStringLiteral(QUILLOX_DOWNLOAD_SITE) + "/downloads/Quillox-1.02-macOS-Installer.pkg"}}},
        {"a newer patch level", "1.1.0", 200, R"({"macos":{"version":"1.1.1","url":"U"}})", {{"1.1.1", "U"}}},
        {"1.10 is newer than 1.9", "1.9", 200, R"({"macos":{"version":"1.10","url":"U"}})", {{"1.10", "U"}}},
        {"1.9 is older than 1.10", "1.10", 200, R"({"macos":{"version":"1.9","url":"U"}})", std::nullopt},
        {"the running version", "1.1.0", 200, R"({"macos":{"version":"1.1.0","url":"U"}})", std::nullopt},
        {"an older version", "1.1.0", 200, R"({"macos":{"version":"1.0.9","url":"U"}})", std::nullopt},
        {"a version that is a number", "1.1.0", 200, R"({"macos":{"version":1.2,"url":"U"}})", std::nullopt},
        {"a version not starting with a number", "1.1.0", 200, R"({"macos":{"version":"v1.2.0","url":"U"}})",
         std::nullopt},
        {"a version of blanks", "1.1.0", 200, R"({"macos":{"version":"  ","url":"U"}})", std::nullopt},
        {"no macos member", "1.1.0", 200, R"({"version":"1.2.0","downloads_page":"D"})", std::nullopt},
        {"macos is not an object", "1.1.0", 200, R"({"macos":"1.2.0"})", std::nullopt},
        {"not JSON", "1.1.0", 200, "<html>1.2.0</html>", std::nullopt},
        {"JSON but not an object", "1.1.0", 200, R"([{"macos":{"version":"1.2.0"}}])", std::nullopt},
        {"an empty body", "1.1.0", 200, "", std::nullopt},
        {"HTTP 404 with a good manifest", "1.1.0", 404, kNewerManifest, std::nullopt},
        {"HTTP 500 with a good manifest", "1.1.0", 500, kNewerManifest, std::nullopt},
    };
    // Versions compare number by number: 1.10 beats 1.9 because 10 is greater than 9, though as
    // text it would sort lower. The running version is set in each round, since that pair is tried
    // both ways.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QCoreApplication::setApplicationVersion(QLatin1String(c.running));
        const auto emitted = check(Response{c.status, c.body});
        // This has to stop the test on a mismatch, because the lines below read c.expected, which
        // may be empty.
        ASSERT_EQ(emitted.has_value(), c.expected.has_value());
        if (emitted) {
            EXPECT_EQ(s(emitted->first), s(c.expected->first));
            EXPECT_EQ(s(emitted->second), s(c.expected->second));
        }
    }
}

TEST_F(TelemetryTest, NotificationsTurnedOffAnnounceNothing)
{
    // Set through the class's own function and then read back from the settings directly, so the
    // key name is checked along with the effect.
    TessivalTelemetry::setUpdateNotificationsEnabled(false);
    EXPECT_FALSE(TessivalTelemetry::updateNotificationsEnabled());
    // Kept in the platform store, where a later run finds it.
    EXPECT_TRUE(QSettings(QStringLiteral("Tarsel Sound"), QStringLiteral("Quillox"))
                    .value(QStringLiteral("update_notifications_disabled"))
                    .toBool());
    EXPECT_FALSE(check(Response{200, kNewerManifest}).has_value());
    EXPECT_EQ(server.requests.size(), 1u); // the check itself still runs

    // The same manifest is announced once the flag is back on, which shows that the flag caused
    // the silence above.
    TessivalTelemetry::setUpdateNotificationsEnabled(true);
    EXPECT_TRUE(TessivalTelemetry::updateNotificationsEnabled());
    EXPECT_TRUE(check(Response{200, kNewerManifest}).has_value());
}

TEST_F(TelemetryTest, ReplyThatNeverComesEndsAtTheTimeout)
{
    // A 300 ms transfer timeout lies well inside the 5 s that settled() waits, so a request that
    // outlives it fails the test.
    TelemetryEndpoints::overrideTimingForTesting(300, 50);
    server.responder = [](const LoopbackHttpServer::Request&) {
        Response never;
        never.never = true;
        return never;
    };
    EXPECT_EQ(runBothRequests(), 0);
    // Both requests did reach the server; the zero above is not explained by nothing having been
    // sent.
    EXPECT_EQ(server.requests.size(), 2u);
}

TEST_F(TelemetryTest, OversizedManifestIsCutOffAndAnnouncesNothing)
{
    // Only the abort can end the kept-open replies: the timeout is out of reach.
    TelemetryEndpoints::overrideTimingForTesting(600000, 50);
    constexpr qint64 kLimit = 1024 * 1024;
    // Blanks after the closing brace are valid JSON, so the padded manifest still parses and size
    // alone decides the outcome.
    const auto padded = [&](qint64 size) { return kNewerManifest + QByteArray(size - kNewerManifest.size(), ' '); };

    // The third and fourth values of a Response are the length it claims and whether the
    // connection stays open. The third case sends 64 KiB but claims 2 MiB; the fourth sends 64 KiB
    // more than the limit and states no length.
    const struct {
        const char* label;
        Response response;
        bool emits;
    } cases[] = {
        {"exactly the limit", Response{200, padded(kLimit)}, true},
        {"one byte over the limit", Response{200, padded(kLimit + 1)}, false},
        {"a length over the limit, the rest never sent", Response{200, padded(64 * 1024), 2 * kLimit, true}, false},
        {"no length, more than the limit, the rest never sent",
         Response{200, padded(kLimit + 64 * 1024), Response::kNoLength, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // check() also expects the request to end within 5 s, so a kept-open reply that is not
        // aborted fails there even though nothing is announced.
        EXPECT_EQ(check(c.response).has_value(), c.emits);
    }
}

TEST_F(TelemetryTest, AFloodingReplyIsCutOffNearTheLimit)
{
    // 1 GiB with no length, sent from a thread of its own as fast as the
    // system goes: only the size check can end a request in time.
    TelemetryEndpoints::overrideTimingForTesting(600000, 50, 600000);
    constexpr qint64 kLimit = 1024 * 1024;
    const struct {
        const char* label;
        // A pointer to member lets both requests run through the same steps and the same bounds.
        void (TessivalTelemetry::*send)();
    } cases[] = {
        {"update check", &TessivalTelemetry::fetchUpdates},
        // Its answer is never used; a POST starts a turn of the event loop
        // later than a GET, and took the whole gigabyte in.
        {"heartbeat", &TessivalTelemetry::postHeartbeat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new server for each case, since one serves a single connection. It is declared before
        // the telemetry object and so destroyed after it: the client is gone by the time the
        // server's thread is joined.
        FloodingHttpServer flood(qint64(1) << 30);
        TelemetryEndpoints::overrideServiceBaseUrlForTesting(flood.url(QStringLiteral("/svc")));
        TessivalTelemetry telemetry;
        QSignalSpy spy(&telemetry, &TessivalTelemetry::updateAvailable);
        (telemetry.*c.send)();
        // Looked up before the event loop runs again, so the progress handler is in place before
        // any byte is reported.
        const QList<QNetworkReply*> replies = telemetry.findChildren<QNetworkReply*>();
        ASSERT_EQ(replies.size(), 1);
        qint64 mostReceived = 0;
        // The progress value is a running total. The largest one is kept in a local because the
        // reply is gone once the request has settled.
        QObject::connect(replies[0], &QNetworkReply::downloadProgress, replies[0],
                         [&](qint64 got, qint64) { mostReceived = std::max(mostReceived, got); });
        EXPECT_TRUE(settled(telemetry, 60000));
        // The server learns of the hang-up on its own thread, possibly later than the client ends.
        // Waiting for it makes the count of sent bytes final before it is compared.
        EXPECT_TRUE(QTest::qWaitFor([&] { return flood.finished(); }, 10000));
        EXPECT_TRUE(spy.isEmpty());
        // The reply takes in the limit it has read and at most a buffer of
        // the limit more; what left the server adds the system's socket
        // buffers. Unbounded, the update check took in 6 to 100 MiB here.
        EXPECT_GT(mostReceived, kLimit);
        // With a limit of 1 MiB this allows 2,162,688 bytes: twice the limit plus 64 KiB of slack.
        // The server's side may reach 32 MiB, still far below the 1 GiB on offer.
        EXPECT_LE(mostReceived, 2 * kLimit + 64 * 1024);
        EXPECT_LE(flood.bodyBytesSent(), 32 * kLimit);
    }
}

// Builds an empty reply with a Location header. The address may be absolute or just a path, as the
// redirect tests use both.
Response redirectTo(int status, const QString& location)
{
    Response response{status, {}};
    response.headers.push_back({"Location", location.toUtf8()});
    return response;
}

TEST_F(TelemetryTest, RedirectToAnotherOriginIsNotFollowed)
{
    // Another port on the same loopback address is another origin.
    LoopbackHttpServer elsewhere;
    // It would answer with a newer manifest, so a redirect that was followed would show twice: as
    // a request here and as an announcement.
    elsewhere.responder = [](const LoopbackHttpServer::Request&) { return Response{200, kNewerManifest}; };
    // 307 and 308 require the method and body to be kept, while clients commonly turn a POST into
    // a GET on 301 and 302; the heartbeat must stay put in either case.
    for (const int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        server.requests.clear();
        const QString target = elsewhere.url(QStringLiteral("/svc/quillox/updates.json"));
        server.responder = [status, target](const LoopbackHttpServer::Request&) { return redirectTo(status, target); };
        EXPECT_EQ(runBothRequests(), 0);
        // One heartbeat and one update check, with no second try at the service after the
        // redirect.
        EXPECT_EQ(server.requests.size(), 2u);
    }
    EXPECT_TRUE(elsewhere.requests.empty());
}

TEST_F(TelemetryTest, RedirectWithinTheServiceIsFollowed)
{
    // A bare path is resolved against the address of the request, so both forms lead to the same
    // place on the same origin.
    const struct {
        const char* label;
        QString location;
    } cases[] = {
        {"a path of the service", QStringLiteral("/svc/v2/updates.json")},
        {"the whole address of the service", server.url(QStringLiteral("/svc/v2/updates.json"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.requests.clear();
        const QString location = c.location;
        server.responder = [location](const LoopbackHttpServer::Request& request) {
            // The target path alone gets the manifest and any other path the redirect, so the
            // exchange is two requests long and cannot loop.
            return request.path == "/svc/v2/updates.json" ? Response{200, kNewerManifest} : redirectTo(302, location);
        };
        TessivalTelemetry telemetry;
        QSignalSpy spy(&telemetry, &TessivalTelemetry::updateAvailable);
        telemetry.fetchUpdates();
        EXPECT_TRUE(settled(telemetry));
        // Stops the test on a mismatch, because the next line reads the second request.
        ASSERT_EQ(server.requests.size(), 2u);
        EXPECT_EQ(server.requests[1].path, "/svc/v2/updates.json");
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(s(spy[0][0].toString()), "1.2.0");
    }
}

TEST_F(TelemetryTest, UpdateCheckEndsAtItsDeadlineHoweverTheServerDrips)
{
    // One byte every 20 ms never lets the transfer timeout expire; the whole
    // manifest takes about 1.5 s.
    Response dripping{200, kNewerManifest};
    // The manifest has 70 bytes, so a 300 ms deadline falls after roughly 15 of them.
    dripping.dripIntervalMs = 20;
    const struct {
        const char* label;
        int deadlineMs;
        bool emits;
    } cases[] = {
        {"a deadline before the last byte", 300, false},
        {"a deadline after it, for contrast", 20000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The transfer timeout stays at 5 s, far above the 20 ms between bytes, so the deadline is
        // what ends the first case.
        TelemetryEndpoints::overrideTimingForTesting(5000, 50, c.deadlineMs);
        server.responder = [dripping](const LoopbackHttpServer::Request&) { return dripping; };
        TessivalTelemetry telemetry;
        QSignalSpy spy(&telemetry, &TessivalTelemetry::updateAvailable);
        telemetry.fetchUpdates();
        // The 10 s wait is shorter than the 20 s deadline, so the contrast case has to end through
        // its last byte and not through the deadline.
        EXPECT_TRUE(settled(telemetry, 10000));
        EXPECT_EQ(spy.count(), c.emits ? 1 : 0);
    }
}

TEST_F(TelemetryTest, VersionLongerThanSixtyFourCharactersCountsAsNone)
{
    // Four characters and thirty times two make 64. The second number, 20, is greater than the 1
    // of the running 1.1.0, so the version counts as newer.
    const QByteArray longest = "1.20" + QByteArray(".0").repeated(30);
    ASSERT_EQ(longest.size(), 64);
    // Blanks are not counted: the second case has 67 characters, of which 64 remain after
    // trimming. The last has 921,603 bytes, which keeps the body under the 1 MiB limit, so the
    // length of the version is what rejects it.
    const struct {
        const char* label;
        QByteArray version;
        bool emits;
    } cases[] = {
        {"64 characters", longest, true},
        {"64 characters within blanks", "  " + longest + "\t", true},
        {"65 characters", longest + "1", false},
        {"900 KB of version", "1.2" + QByteArray(".1").repeated(450 * 1024), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QByteArray body = R"({"macos":{"version":")" + c.version + R"(","url":"U"}})";
        const auto emitted = check(Response{200, body});
        ASSERT_EQ(emitted.has_value(), c.emits);
        if (emitted) {
            // The version arrives trimmed in both announced cases, so one expected text serves
            // them.
            EXPECT_EQ(s(emitted->first), longest.toStdString());
        }
    }
}

TEST_F(TelemetryTest, StartSendsBothRequestsAfterItsDelay)
{
    // The reset undoes what SetUp arranged, so the service address has to be set again after it,
    // or the requests would not go to this server.
    TelemetryEndpoints::resetForTesting(); // the real delay
    TelemetryEndpoints::overrideServiceBaseUrlForTesting(server.url(QStringLiteral("/svc")));
    TessivalTelemetry telemetry;
    telemetry.start();
    // A full second without a request puts the real delay above 1 s; both must then arrive within
    // the next 5 s.
    QTest::qWait(1000);
    EXPECT_TRUE(server.requests.empty());
    ASSERT_TRUE(received(2, 5000));
    // The two requests may arrive in either order, so they are sorted before the comparison; GET
    // sorts before POST.
    QList<QByteArray> paths{server.requests[0].method + ' ' + server.requests[0].path,
                            server.requests[1].method + ' ' + server.requests[1].path};
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (QList<QByteArray>{"GET /svc/quillox/updates.json", "POST /svc/quillox/heartbeat"}));
    EXPECT_TRUE(settled(telemetry));
    EXPECT_EQ(server.requests.size(), 2u);
}

TEST_F(TelemetryTest, OptOutsStopBothRequests)
{
    // Of the values tried, just the exact text 1 opts out, neither 01 nor 1 with a blank. The
    // settings flag opts out on its own, and a variable of 0 does not overrule it.
    const struct {
        const char* label;
        const char* variable; // nullptr: unset
        bool disabledFlag;
        bool optedOut;
    } cases[] = {
        {"nothing set", nullptr, false, false},
        {"variable 1", "1", false, true},
        {"variable true", "true", false, false},
        {"variable 01", "01", false, false},
        {"variable empty", "", false, false},
        {"variable 1 with a blank", "1 ", false, false},
        {"settings flag", nullptr, true, true},
        {"settings flag, variable 0", "0", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.requests.clear();
        setOptOutVariable(c.variable);
        // Stores false instead of removing the key, so a flag that is present but off is shown to
        // leave telemetry on.
        setFlag("telemetry_disabled", c.disabledFlag);
        EXPECT_EQ(TessivalTelemetry::telemetryOptedOut(), c.optedOut);

        TessivalTelemetry telemetry;
        telemetry.start();
        if (c.optedOut) {
            // Ten times the 50 ms delay from SetUp, so a request that was going to be sent would
            // have arrived.
            QTest::qWait(500);
            EXPECT_TRUE(server.requests.empty());
            // No manager means that nothing is still under way that the server has yet to see.
            EXPECT_TRUE(telemetry.findChildren<QNetworkAccessManager*>().isEmpty());
        } else {
            // Has to come before settled(), which would be true at once while the start delay is
            // still running.
            EXPECT_TRUE(received(2));
        }
        EXPECT_TRUE(settled(telemetry));
    }
}

TEST_F(TelemetryTest, OptingOutOrQuittingDuringTheDelaySendsNothing)
{
    // A delay of 300 ms leaves time to change something between start() and the sending; the wait
    // of 800 ms below goes well past it.
    TelemetryEndpoints::overrideTimingForTesting(5000, 300);
    const struct {
        const char* label;
        // Takes the owning pointer by reference so that one case can destroy the object while its
        // delay is pending.
        std::function<void(std::unique_ptr<TessivalTelemetry>&)> during;
    } cases[] = {
        {"variable set", [](auto&) { setOptOutVariable("1"); }},
        {"settings flag set", [](auto&) { setFlag("telemetry_disabled", true); }},
        {"object destroyed", [](auto& telemetry) { telemetry.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, the opt-out left by the case before would already stop start(), and the
        // change during the delay would not be tested.
        clearState();
        auto telemetry = std::make_unique<TessivalTelemetry>();
        telemetry->start();
        // When start() ran there was no opt-out, so for the first two cases the choice has to be
        // looked at again when the delay ends.
        c.during(telemetry);
        QTest::qWait(800);
        EXPECT_TRUE(server.requests.empty());
    }
}

TEST_F(TelemetryTest, ServiceInTheInvalidDomainIsNeverAsked)
{
    // A proxy on loopback sees every request the client would make, without
    // any name lookup; it proves that a request is never even started.
    LoopbackHttpServer proxy;
    const quint16 port = QUrl(proxy.url()).port();
    // An empty address selects the build's own. The upper-case INVALID checks that the host is
    // matched without regard to case. The last host need not resolve, since an HTTP proxy is
    // handed the full address.
    const struct {
        const char* label;
        QString baseUrl; // empty: the build's own
        std::size_t requests;
    } cases[] = {
        {"the build's default", QString(), 0},
        {"a host under .invalid", QStringLiteral("http://updates.example.INVALID/v1"), 0},
        {"a URL without a host", QStringLiteral("/v1"), 0},
        {"a reachable host, for contrast", QStringLiteral("http://quillox.test/v1"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        proxy.requests.clear();
        // Set before the telemetry object exists, so its network managers use the proxy from the
        // start; TearDown removes it again.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
        TelemetryEndpoints::overrideServiceBaseUrlForTesting(c.baseUrl);
        TessivalTelemetry telemetry;
        telemetry.postHeartbeat();
        telemetry.fetchUpdates();
        EXPECT_TRUE(settled(telemetry));
        // The contrast case expects both requests here, which shows that the proxy does see
        // traffic and that the zeros mean nothing was sent.
        EXPECT_EQ(proxy.requests.size(), c.requests);
    }
    // The fixture's server is not the service in any of these cases, so a request here would have
    // gone to the wrong address.
    EXPECT_TRUE(server.requests.empty());
}

} // namespace
