#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// The modal "Quillox Update" box: offers to open downloadUrl in the user's
// browser and to stop announcing updates. Returns when the box is closed.
// GUI thread.
void showUpdateNotice(QWidget* parent, const QString& serverVersion, const QString& downloadUrl);

// The address "Download installer" opens: downloadUrl when it is an absolute
// http or https URL with a host, otherwise (empty, another scheme, relative,
// malformed) the download site's own Quillox page. The address comes from the
// network, so nothing else is ever handed to the desktop.
[[nodiscard]] QUrl updateDownloadTarget(const QString& downloadUrl);
