#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The application's only platform-specific window services. Where the platform
// has no native open panel a Qt file dialog takes its place.

// Modal chooser of existing files and folders together, several at once, with
// no type filter. Opens in startDir when that folder exists. Returns absolute
// paths in the order they were chosen; empty when the user cancels.
// GUI thread; returns only once the chooser has closed.
[[nodiscard]] QStringList macPickFilesOrFolders(QWidget* parent, const QString& startDir, const QString& title);

// Puts text (UTF-8) under the title of widget's native title bar. Does nothing
// for a null widget or text, or where the platform has no window subtitle.
void setMacWindowSubtitle(QWidget* widget, const char* text);
