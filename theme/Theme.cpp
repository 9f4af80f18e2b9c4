/*
 * Holds the dark look's colour texts and builds from them the two style sheets, while the palette
 * is built from its own numeric colours. Each sheet is a template whose numbered placeholders are
 * filled with the shared constants; shades used only inside a sheet are written directly into its
 * template. The constants are set up during static initialisation and read when a builder runs, so
 * the sheet builders should be called from main onwards, not from another file's static
 * initialiser. Each call returns a new value and changes no shared colour.
 */
#include "Theme.h"

#include <QColor>

namespace Theme {
// A const at namespace scope is normally private to its file; the extern declarations in the
// header give these external linkage, so the header must be included before them. The palette
// repeats this colour as 0x1e, 0x1e, 0x1e, so a change here needs one there too.
const QString kBgWindow = QStringLiteral("#1e1e1e");
const QString kTextPrimary = QStringLiteral("#f0f0f0");
const QString kBorder = QStringLiteral("#444444");
// The upper-case letters go into the sheets unchanged, and the tests compare them exactly.
const QString kAccent = QStringLiteral("#0A84FF");
// In the sheets this fills only the checked check box indicator, with the brighter teal as its
// border; focus borders and selections use kAccent.
const QString kAccentTeal = QStringLiteral("#55aaaa");
const QString kAccentTealHi = QStringLiteral("#66cccc");
// In the sheets this reaches only the group box title. The equal #2a2a2a of pressed buttons and
// alternate rows is written out separately and does not follow it.
const QString kBgSurface = QStringLiteral("#2a2a2a");
// Neither sheet builder takes the two danger colours, so changing them leaves both sheets as they
// are.
const QString kDanger = QStringLiteral("#ff3333");
const QString kDangerBorder = QStringLiteral("#ff4444");
} // namespace Theme

// Starts from a default palette and sets twelve roles for the Active and Inactive groups, then
// five of them again for Disabled. Naming the group in each call matters: the setColor overload
// without one fills all three groups, which would mark every role as set for Disabled and stop the
// style from supplying its own value.
QPalette buildDarkPalette()
{
    // Roles not set here keep the style's defaults.
    QPalette palette;
    // Both groups get the same colours, so palette-drawn widgets look alike whether or not their
    // window has the focus. The table sheet does make that distinction, for selected items.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
        palette.setColor(group, QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
        palette.setColor(group, QPalette::Base, QColor(0x20, 0x20, 0x20));
        palette.setColor(group, QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
        palette.setColor(group, QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
        palette.setColor(group, QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
        palette.setColor(group, QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
        palette.setColor(group, QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
        palette.setColor(group, QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
        palette.setColor(group, QPalette::ToolTipBase, QColor(0x2a, 0x2a, 0x2a));
        palette.setColor(group, QPalette::ToolTipText, QColor(0xf0, 0xf0, 0xf0));
        palette.setColor(group, QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
    }
    // Disabled text drops from 0xf0 to 0xa0 and its backgrounds get darker, Base from 0x20 to 0x1a
    // and Button from 0x3a to 0x24. The other seven roles, such as Window and Highlight, are
    // deliberately absent here, and the palette test checks that they stay unset.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0x1a, 0x1a, 0x1a));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0x24, 0x24, 0x24));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xa0, 0xa0, 0xa0));
    return palette;
}

// Rule order matters, because type selectors such as QWidget and QLineEdit have equal weight and
// the later match wins. The broad QWidget rule must stay near the top: moved to the end, it would
// turn line edits from #2d2d2d back to #1e1e1e. Likewise :pressed follows :hover, so a button held
// under the mouse shows #2a2a2a and not #4a4a4a. The template is built once and never modified.
QString buildAppStyleSheet()
{
    // %1 window background, %2 text, %3 border, %4 accent, %5 teal, %6 teal
    // highlight, %7 surface; filled in one pass so a colour can never be
    // mistaken for a placeholder.
    static const QString kTemplate = QStringLiteral(
        "QMainWindow { background-color: %1; color: %2; }\n"
        "QWidget { background-color: %1; color: %2; }\n"
        "QPushButton { background-color: #3a3a3a; color: %2; border: 1px solid %3; border-radius: 6px; padding: 5px 10px; }\n"
        "QPushButton:hover { background-color: #4a4a4a; border-color: #666; }\n"
        "QPushButton:pressed { background-color: #2a2a2a; }\n"
        "QPushButton:disabled { background-color: #1a1a1a; color: #666; }\n"
        "QLabel { color: %2; }\n"
        "QLineEdit { background-color: #2d2d2d; color: %2; border: 1px solid %3; border-radius: 4px; padding: 4px 6px; min-height: 24px; }\n"
        "QLineEdit:focus { border: 1px solid %4; }\n"
        "QLineEdit:read-only { background-color: #333333; }\n"
        "QCheckBox { color: %2; }\n"
        "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 3px; }\n"
        "QCheckBox::indicator:unchecked { background-color: #2d2d2d; border: 1px solid %3; }\n"
        "QCheckBox::indicator:checked { background-color: %5; border: 1px solid %6; }\n"
        "QMenuBar { background-color: #252526; color: %2; padding: 2px 0px; }\n"
        "QMenuBar::item { background-color: transparent; padding: 6px 12px; margin: 2px 2px; }\n"
        "QMenuBar::item:selected { background-color: #2d2d2d; }\n"
        "QMenu { background-color: #252526; color: %2; border: 1px solid %3; padding: 4px 0px; }\n"
        "QMenu::item { padding: 8px 20px; margin: 2px 4px; }\n"
        "QMenu::item:selected { background-color: #2d2d2d; }\n"
        "QMenu::separator { height: 1px; background: %3; margin: 4px 10px; }\n"
        "QGroupBox { color: %2; border: 2px solid %3; border-radius: 8px; margin-top: 12px; padding-top: 15px; font-weight: bold; }\n"
        "QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 8px; background: %7; }\n"
        "QScrollArea { border: none; }\n"
        "QSlider::groove:vertical { background: #2d2d2d; width: 8px; border-radius: 4px; }\n"
        "QSlider::handle:vertical { background: %4; height: 20px; margin: 0 -4px; border-radius: 4px; }\n"
        "QSpinBox, QDoubleSpinBox { background-color: #2d2d2d; color: %2; border: 1px solid %3; border-radius: 4px; padding: 3px 6px; }\n"
        "QSpinBox:focus, QDoubleSpinBox:focus { border: 1px solid %4; }\n"
        "QSpinBox:disabled, QDoubleSpinBox:disabled { background-color: #1a1a1a; color: #666; }\n"
        "QSpinBox::up-button, QDoubleSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::down-button { background-color: #3a3a3a; border: 1px solid %3; width: 16px; }\n"
        "QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover { background-color: #4a4a4a; }\n"
        "QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { width: 0; height: 0; border-left: 4px solid transparent; border-right: 4px solid transparent; border-bottom: 5px solid %2; }\n"
        "QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { width: 0; height: 0; border-left: 4px solid transparent; border-right: 4px solid transparent; border-top: 5px solid %2; }\n"
        "QComboBox { background-color: #2d2d2d; color: %2; border: 1px solid %3; border-radius: 4px; padding: 4px 8px; min-height: 22px; }\n"
        "QComboBox:hover { border-color: #666; }\n"
        "QComboBox:focus { border: 1px solid %4; }\n"
        "QComboBox:disabled { background-color: #1a1a1a; color: #666; }\n"
        "QComboBox::drop-down { border: none; width: 20px; }\n"
        "QComboBox::down-arrow { width: 0; height: 0; border-left: 5px solid transparent; border-right: 5px solid transparent; border-top: 6px solid %2; margin-right: 6px; }\n"
        "QComboBox QAbstractItemView { background-color: #2d2d2d; color: %2; border: 1px solid %3; selection-background-color: #3d3d3d; selection-color: %2; }\n"
        "QTextEdit, QPlainTextEdit { background-color: #2d2d2d; color: %2; border: 1px solid %3; border-radius: 4px; }\n"
        "QListWidget, QListView, QTreeView { background-color: #2d2d2d; color: %2; border: 1px solid %3; }\n"
        "QTableWidget, QTableView { background-color: #2d2d2d; color: %2; gridline-color: %3; }\n"
        "QHeaderView::section { background-color: #3a3a3a; color: %2; padding: 4px; border: 1px solid %3; }\n"
        "QDateEdit, QTimeEdit, QDateTimeEdit { background-color: #2d2d2d; color: %2; border: 1px solid %3; border-radius: 4px; padding: 3px 6px; }\n");
    // The lowest placeholder number takes the first argument, the next one the second, and so on.
    // Removing every %5 would therefore shift the rest, giving %6 the fifth argument, so template
    // and argument list have to be changed together.
    return kTemplate.arg(Theme::kBgWindow, Theme::kTextPrimary, Theme::kBorder, Theme::kAccent,
                         Theme::kAccentTeal, Theme::kAccentTealHi, Theme::kBgSurface);
}

// Meant to be set on the view itself, where it takes precedence over the sheet inherited from the
// window: the background becomes #202020 instead of #2d2d2d, and header sections #353535 instead
// of #3a3a3a. A selected item in an inactive window matches both selected rules; the one with
// :!active names more states and wins, giving #355f85.
QString buildTableStyleSheet()
{
    // %1 text, %2 border, %3 accent. Every rule covers all six item views so a
    // list or tree inherits the same look as a table.
    static const QString kTemplate = QStringLiteral(
        "QTableWidget, QTableView, QListWidget, QListView, QTreeWidget, QTreeView { "
        "background-color: #202020; alternate-background-color: #2a2a2a; color: %1; gridline-color: %2; "
        "selection-background-color: %3; selection-color: #ffffff; border: 1px solid %2; }\n"
        "QTableWidget::item, QTableView::item, QListWidget::item, QListView::item, QTreeWidget::item, QTreeView::item { "
        "color: %1; padding: 2px 4px; }\n"
        "QTableWidget::item:selected, QTableView::item:selected, QListWidget::item:selected, QListView::item:selected, "
        "QTreeWidget::item:selected, QTreeView::item:selected { background-color: %3; color: #ffffff; }\n"
        "QTableWidget::item:selected:!active, QTableView::item:selected:!active, QListWidget::item:selected:!active, "
        "QListView::item:selected:!active, QTreeWidget::item:selected:!active, QTreeView::item:selected:!active { "
        "background-color: #355f85; color: #ffffff; }\n"
        "QTableWidget::item:disabled, QTableView::item:disabled, QListWidget::item:disabled, QListView::item:disabled, "
        "QTreeWidget::item:disabled, QTreeView::item:disabled { background-color: #1a1a1a; color: #a0a0a0; }\n"
        "QHeaderView::section { background-color: #353535; color: %1; padding: 4px 6px; border: 1px solid %2; font-weight: bold; }\n"
        "QTableCornerButton::section { background-color: #353535; border: 1px solid %2; }\n");
    // Numbering differs from the application sheet, where text is %2, border %3 and accent %4. A
    // rule copied from one template to the other must be renumbered, or it silently picks up the
    // wrong colour.
    return kTemplate.arg(Theme::kTextPrimary, Theme::kBorder, Theme::kAccent);
}
