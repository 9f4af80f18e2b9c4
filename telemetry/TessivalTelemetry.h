#pragma once

#include <QObject>
#include <QString>

// Once per run, shortly after start(), sends the anonymous heartbeat (the
// application's version and operating system) and asks the service whether a
// newer version exists; announces one through updateAvailable. The user opts
// out through QUILLOX_NO_TELEMETRY=1 or flags in the platform settings store
// (organisation "Tarsel Sound", application "Quillox"). Failures are silent.
// GUI thread; replies arrive as queued signals.
class TessivalTelemetry : public QObject {
    Q_OBJECT

public:
    explicit TessivalTelemetry(QObject* parent = nullptr);

    // After 1.5 s, unless opted out both now and then: postHeartbeat, then
    // fetchUpdates. Nothing is sent when this object goes first.
    void start();

    // QUILLOX_NO_TELEMETRY equal to "1", else the "telemetry_disabled" flag.
    [[nodiscard]] static bool telemetryOptedOut();
    // Not the "update_notifications_disabled" flag.
    [[nodiscard]] static bool updateNotificationsEnabled();
    // Writes "update_notifications_disabled" = !enabled to the platform store.
    static void setUpdateNotificationsEnabled(bool enabled);

    // Each request runs on a network access manager of its own, released with
    // its reply. Neither looks at the opt-outs; neither sends anything when the
    // service base URL names no reachable host; both follow redirects only
    // within the service's origin. The update check ends at its deadline.
    void postHeartbeat();
    void fetchUpdates();

signals:
    // At most once per update check: the trimmed manifest version, newer than
    // the running one, and the chosen download address (never empty).
    void updateAvailable(const QString& serverVersion, const QString& downloadUrl);

private:
    void onUpdatesManifest(const QByteArray& body);
};
