#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>

#include <vector>

#include "TakeInfo.h"

// Turning WAV files into takes. Every call reads the files again; nothing is
// cached. GUI thread or any other: no widget is touched.
namespace takeloading {

// One take of a file, whatever it holds: a file that cannot be read gives a
// take with its name, path and date and empty metadata.
[[nodiscard]] TakeInfo takeFromFile(const QFileInfo& file);

// One take per entry, sorted with compareTakes (not stably).
[[nodiscard]] std::vector<TakeInfo> loadTakes(const QList<QFileInfo>& files);

// The files directly inside folder whose names end in ".wav" in any case,
// sorted by name; no folders, no hidden files. Empty for a missing folder.
[[nodiscard]] QList<QFileInfo> wavFilesIn(const QString& folder);

} // namespace takeloading
