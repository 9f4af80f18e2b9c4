#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// What the telemetry client and the update notice reach outside the process:
// the service base URL and download site of the build, the request timeout,
// the start delay and the desktop's URL opener. GUI thread.
//
// The overrides exist for tests only, so that they talk to a server of their
// own on loopback and open no browser; no option, environment variable or
// setting leads to them.
class TelemetryEndpoints {
public:
    [[nodiscard]] static QString serviceBaseUrl();
    [[nodiscard]] static QString downloadSite();
    // Transfer timeout of each request, in milliseconds.
    [[nodiscard]] static int transferTimeoutMs();
    // Delay between TessivalTelemetry::start() and the requests, in milliseconds.
    [[nodiscard]] static int startDelayMs();
    // Time from the start of an update check to its end, whatever the server
    // sends meanwhile, in milliseconds.
    [[nodiscard]] static int updateCheckDeadlineMs();
    // True when the URL names no host anyone can reach: none at all, or one in
    // the reserved ".invalid" domain, as in a build nobody configured.
    [[nodiscard]] static bool namesNoService(const QUrl& url);
    // Hands the address to the user's default browser; the result is not used.
    static void openUrl(const QUrl& url);

    static void overrideServiceBaseUrlForTesting(const QString& baseUrl);
    // A negative value keeps the built-in one.
    static void overrideTimingForTesting(int transferTimeoutMs, int startDelayMs, int updateCheckDeadlineMs = -1);
    // While set, openUrl hands its address to sink instead of the desktop.
    static void captureOpenedUrlsForTesting(std::function<void(const QUrl&)> sink);
    static void resetForTesting();
};
