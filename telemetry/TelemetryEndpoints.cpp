/*
 * Supplies the service address, download site and timings that the telemetry code works with, and
 * opens web addresses in the browser. The base URL and the three timings come from one shared
 * Overrides record when it holds a value, otherwise from the built-in constants. The record is
 * read afresh on each call, so a change does not reach a request or timer already set up.
 */
#include "TelemetryEndpoints.h"

#include "TelemetryBuildSettings.h"

#include <QDesktopServices>

namespace {

constexpr int kTransferTimeoutMs = 12000;
constexpr int kStartDelayMs = 1500;
// The transfer timeout restarts with every byte; this bounds a server that
// drips its reply.
constexpr int kUpdateCheckDeadlineMs = 30000;

// Test overrides; empty or negative means the built-in value.
struct Overrides {
    QString serviceBaseUrl;
    int transferTimeoutMs = -1;
    int startDelayMs = -1;
    int updateCheckDeadlineMs = -1;
    std::function<void(const QUrl&)> urlSink;
};

Overrides& overrides()
{
    static Overrides instance;
    return instance;
}

} // namespace

QString TelemetryEndpoints::serviceBaseUrl()
{
    const QString& url = overrides().serviceBaseUrl;
    return url.isEmpty() ? QStringLiteral(QUILLOX_SERVICE_BASE_URL) : url;
}

QString TelemetryEndpoints::downloadSite()
{
    return QStringLiteral(QUILLOX_DOWNLOAD_SITE);
}

int TelemetryEndpoints::transferTimeoutMs()
{
    const int ms = overrides().transferTimeoutMs;
    // Zero is a real override and is returned as it stands; only a negative number falls back to
    // 12000.
    return ms < 0 ? kTransferTimeoutMs : ms;
}

int TelemetryEndpoints::startDelayMs()
{
    const int ms = overrides().startDelayMs;
    return ms < 0 ? kStartDelayMs : ms;
}

int TelemetryEndpoints::updateCheckDeadlineMs()
{
    const int ms = overrides().updateCheckDeadlineMs;
    return ms < 0 ? kUpdateCheckDeadlineMs : ms;
}

bool TelemetryEndpoints::namesNoService(const QUrl& url)
{
    // RFC 6761: names under .invalid never resolve. Not even asking the
    // resolver keeps an unconfigured build from sending anything anywhere.
    const QString host = url.host().toLower();
    // The bare name needs its own test, because the suffix includes the dot: "api.invalid" matches
    // it, "invalid" and "notinvalid" do not.
    return host.isEmpty() || host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"));
}

void TelemetryEndpoints::openUrl(const QUrl& url)
{
    if (overrides().urlSink)
        overrides().urlSink(url);
    else
        (void)QDesktopServices::openUrl(url);
}

void TelemetryEndpoints::overrideServiceBaseUrlForTesting(const QString& baseUrl)
{
    overrides().serviceBaseUrl = baseUrl;
}

void TelemetryEndpoints::overrideTimingForTesting(int transferTimeoutMs, int startDelayMs, int updateCheckDeadlineMs)
{
    overrides().transferTimeoutMs = transferTimeoutMs;
    overrides().startDelayMs = startDelayMs;
    overrides().updateCheckDeadlineMs = updateCheckDeadlineMs;
}

void TelemetryEndpoints::captureOpenedUrlsForTesting(std::function<void(const QUrl&)> sink)
{
    overrides().urlSink = std::move(sink);
}

void TelemetryEndpoints::resetForTesting()
{
    // Assigning a fresh record clears every override at once, the URL sink included.
    overrides() = Overrides{};
}
