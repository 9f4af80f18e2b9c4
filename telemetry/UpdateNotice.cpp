#include "UpdateNotice.h"

#include "TelemetryEndpoints.h"
#include "TessivalTelemetry.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

QUrl updateDownloadTarget(const QString& downloadUrl)
{
    const QUrl url(downloadUrl, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.isRelative() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
        !url.host().isEmpty())
        return url;
    return QUrl(TelemetryEndpoints::downloadSite() + QStringLiteral("/utilities.html#quillox"), QUrl::TolerantMode);
}

void showUpdateNotice(QWidget* parent, const QString& serverVersion, const QString& downloadUrl)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Quillox Update"));
    // The version is the manifest's own text: shown as it stands, so markup in
    // it cannot draw links or images into the box.
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("A newer Quillox is available (v%1).").arg(serverVersion));
    box.setInformativeText(QStringLiteral("Download the installer, or dismiss for this session."));
    QPushButton* download = box.addButton(QStringLiteral("Download installer"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Dismiss"), QMessageBox::RejectRole);
    box.setCheckBox(new QCheckBox(QStringLiteral("Don't notify me about updates"))); // the box owns it
    box.exec();

    // The tick counts whichever way the box was closed.
    if (box.checkBox()->isChecked())
        TessivalTelemetry::setUpdateNotificationsEnabled(false);
    if (box.clickedButton() == download)
        TelemetryEndpoints::openUrl(updateDownloadTarget(downloadUrl));
}
