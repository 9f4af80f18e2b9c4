#pragma once

#include <QString>

#include <vector>

#include "ProductionInfo.h"
#include "TakeInfo.h"

// The three sound report writers. Each writes the takes in the order given,
// one line or table row per take, and returns true only when the whole file
// was written. The report goes to a temporary file in the target's folder
// that replaces the target at the end, so a failed write leaves an existing
// report as it was and no partial file behind.
namespace reportwriter {

// UTF-8 without BOM, LF line ends, a header line and 13 fields per take.
[[nodiscard]] bool writeCsv(const QString& path, const std::vector<TakeInfo>& takes);

// Avid Log Exchange: TAB-delimited "Heading", "Column" and "Data" sections.
[[nodiscard]] bool writeAle(const QString& path, const std::vector<TakeInfo>& takes);

// A4 PDF: title (with the logo), production information, table of takes.
// False without takes (nothing is written).
[[nodiscard]] bool writePdf(const QString& path, const std::vector<TakeInfo>& takes,
                            const ProductionInfo& production, const QString& soundRollName);

} // namespace reportwriter
