#pragma once

#include <QPalette>
#include <QString>

// The application's one fixed dark look. The colours are "#rrggbb" texts so
// they drop straight into style-sheet templates and QColor alike.
namespace Theme {
extern const QString kBgWindow;     // "#1e1e1e"
extern const QString kTextPrimary;  // "#f0f0f0"
extern const QString kBorder;       // "#444444"
extern const QString kAccent;       // "#0A84FF"
extern const QString kAccentTeal;   // "#55aaaa"
extern const QString kAccentTealHi; // "#66cccc"
extern const QString kBgSurface;    // "#2a2a2a"
extern const QString kDanger;       // "#ff3333"
extern const QString kDangerBorder; // "#ff4444"
} // namespace Theme

// Palette installed for the whole application at start-up.
[[nodiscard]] QPalette buildDarkPalette();

// Style sheet that the main window and the playback window put on themselves,
// so that it cascades to every child widget.
[[nodiscard]] QString buildAppStyleSheet();

// Style sheet of the item views (file table, track table, take table); their
// owners switch alternating row colours on.
[[nodiscard]] QString buildTableStyleSheet();
