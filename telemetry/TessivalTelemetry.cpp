#include "TessivalTelemetry.h"

#include "TelemetryEndpoints.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>

#include <memory>

namespace {

const char* const kTelemetryDisabledKey = "telemetry_disabled";
const char* const kUpdateNotificationsDisabledKey = "update_notifications_disabled";

// No real manifest comes near this; a larger reply is cut off, not read.
constexpr qint64 kMaxManifestBytes = 1024 * 1024;
// Longer version texts count as none: no real version is near this, and a
// huge one costs seconds in QVersionNumber and in the notice.
constexpr qsizetype kMaxVersionLength = 64;

QSettings platformSettings()
{
    return QSettings(QStringLiteral("Tarsel Sound"), QStringLiteral("Quillox"));
}

QUrl serviceUrl(const char* path)
{
    return QUrl(TelemetryEndpoints::serviceBaseUrl() + QLatin1String(path), QUrl::TolerantMode);
}

QNetworkRequest serviceRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Quillox/%1").arg(QCoreApplication::applicationVersion()));
    request.setTransferTimeout(TelemetryEndpoints::transferTimeoutMs());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect to another scheme, host or port ends the request with an
    // error: only the service itself answers for the service.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

// A reply's body, taken in as it arrives. The reply's own buffer holds at
// most the cap and one byte more, so Qt's network thread stops reading from
// the socket there until the body is read on; the body is read as soon as it
// shows, and the reply is aborted once more than the cap has arrived or is
// announced. A service that floods costs about twice the cap: without the
// bound the network thread fills the reply while the GUI thread is busy.
class BoundedBody {
public:
    // keep false: the bytes are counted and dropped.
    BoundedBody(QNetworkReply* reply, bool keep)
        : reply(reply), keep(keep)
    {
        reply->setReadBufferSize(kMaxManifestBytes + 1);
        // Qt hands the bound to its network thread only once the request has
        // started, which for a request with a body (the heartbeat's POST) is
        // the next turn of the event loop: the bound is given again after it.
        QMetaObject::invokeMethod(
            reply, [reply] { reply->setReadBufferSize(kMaxManifestBytes + 1); }, Qt::QueuedConnection);
    }

    // Reads what the reply holds; false, with the reply aborted, once the
    // body is over the cap.
    bool takeIn()
    {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        bool within = !(length.isValid() && length.toLongLong() > kMaxManifestBytes);
        while (within && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(kMaxManifestBytes + 1 - received);
            received += piece.size();
            within = received <= kMaxManifestBytes;
            if (keep && within)
                kept += piece;
        }
        if (!within)
            reply->abort();
        return within;
    }

    [[nodiscard]] const QByteArray& bytes() const { return kept; }

private:
    QNetworkReply* reply;
    bool keep;
    qint64 received = 0;
    QByteArray kept;
};

// Takes the reply's body in as it arrives, bounded as above; the record lives
// as long as the reply's connections.
std::shared_ptr<BoundedBody> takeBodyIn(QNetworkReply* reply, bool keep)
{
    auto body = std::make_shared<BoundedBody>(reply, keep);
    const auto takeIn = [body] { (void)body->takeIn(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, takeIn);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, takeIn);
    return body;
}

QString trimmedString(const QJsonObject& object, const char* key)
{
    // A missing member or one that is not a string gives an empty text.
    return object.value(QLatin1String(key)).toString().trimmed();
}

} // namespace

TessivalTelemetry::TessivalTelemetry(QObject* parent)
    : QObject(parent)
{
}

void TessivalTelemetry::start()
{
    if (telemetryOptedOut())
        return;
    // This object as context: destroyed before the delay ends, it sends nothing.
    QTimer::singleShot(TelemetryEndpoints::startDelayMs(), this, [this] {
        // The user may have opted out in the meantime.
        if (telemetryOptedOut())
            return;
        postHeartbeat();
        fetchUpdates();
    });
}

bool TessivalTelemetry::telemetryOptedOut()
{
    // Only "1" counts: "true", "01" or an empty value leave the flag to decide.
    if (qEnvironmentVariable("QUILLOX_NO_TELEMETRY") == QLatin1String("1"))
        return true;
    return platformSettings().value(QLatin1String(kTelemetryDisabledKey), false).toBool();
}

bool TessivalTelemetry::updateNotificationsEnabled()
{
    return !platformSettings().value(QLatin1String(kUpdateNotificationsDisabledKey), false).toBool();
}

void TessivalTelemetry::setUpdateNotificationsEnabled(bool enabled)
{
    QSettings settings = platformSettings();
    settings.setValue(QLatin1String(kUpdateNotificationsDisabledKey), !enabled);
    settings.sync();
}

void TessivalTelemetry::postHeartbeat()
{
    const QUrl url = serviceUrl("/quillox/heartbeat");
    if (TelemetryEndpoints::namesNoService(url))
        return;

    auto* manager = new QNetworkAccessManager(this);
    QNetworkRequest request = serviceRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // QJsonObject keeps its keys sorted, so the body is always the same text.
    const QJsonObject heartbeat{
        {QStringLiteral("app_version"), QCoreApplication::applicationVersion()},
        {QStringLiteral("os"), QStringLiteral("macOS")},
    };
    QNetworkReply* reply = manager->post(request, QJsonDocument(heartbeat).toJson(QJsonDocument::Compact));
    // Whatever the reply says is dropped; a long one is cut off like an
    // oversized manifest.
    takeBodyIn(reply, false);
    connect(reply, &QNetworkReply::finished, reply, [reply, manager] {
        reply->deleteLater();
        manager->deleteLater();
    });
}

void TessivalTelemetry::fetchUpdates()
{
    const QUrl url = serviceUrl("/quillox/updates.json");
    if (TelemetryEndpoints::namesNoService(url))
        return;

    auto* manager = new QNetworkAccessManager(this);
    QNetworkReply* reply = manager->get(serviceRequest(url));
    // An oversized manifest is aborted as soon as it shows, so it never sits in
    // memory whole; the abort ends the reply with an error, which stops below.
    const std::shared_ptr<BoundedBody> body = takeBodyIn(reply, true);
    // The reply as context: a check that ended in time takes its timer along.
    QTimer::singleShot(TelemetryEndpoints::updateCheckDeadlineMs(), reply, [reply] { reply->abort(); });

    connect(reply, &QNetworkReply::finished, this, [this, reply, manager, body] {
        manager->deleteLater();
        reply->deleteLater();
        // HTTP error statuses, timeouts, the deadline, TLS failures, redirects
        // away from the service and aborts all end here.
        if (reply->error() != QNetworkReply::NoError || !body->takeIn())
            return;
        onUpdatesManifest(body->bytes());
    });
}

void TessivalTelemetry::onUpdatesManifest(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return;
    const QJsonObject manifest = document.object();
    const QJsonObject macos = manifest.value(QLatin1String("macos")).toObject();

    const QString version = trimmedString(macos, "version");
    if (version.isEmpty() || version.size() > kMaxVersionLength)
        return;

    QString url;
    for (const QString& choice : {trimmedString(macos, "installer_url"), trimmedString(macos, "pkg_url"),
                                  trimmedString(macos, "url"), trimmedString(manifest, "downloads_page")}) {
        if (!choice.isEmpty()) {
            url = choice;
            break;
        }
    }
    if (url.isEmpty())
        url = TelemetryEndpoints::downloadSite() + QStringLiteral("/downloads/Quillox-%1-macOS-Installer.pkg").arg(version);

    // Segments compare as numbers: 1.10 is newer than 1.9. A version that does
    // not start with a number is null and announces nothing.
    const QVersionNumber server = QVersionNumber::fromString(version);
    const QVersionNumber current = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    if (server.isNull() || current.isNull() || QVersionNumber::compare(server, current) <= 0)
        return;
    if (!updateNotificationsEnabled())
        return;
    // The manifest's own text goes on, not a normalised version number.
    emit updateAvailable(version, url);
}
