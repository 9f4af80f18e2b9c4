/*
 * Checks the dark look at three levels: the fixed colour texts, the palette, and the two style
 * sheets. The sheets are compared as text first, with declarationsOf picking out one rule by its
 * exact selector list, so spacing and selector order matter as much as colours. The last test puts
 * both sheets on real widgets and reads the resulting palette colours back while WarningCatcher
 * listens for parse messages; like all use of QWidget, it needs a QApplication to exist. Expected
 * values are spelled out here, so an intended colour change has to be made here as well.
 */
#include "Theme.h"

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects Qt's style-sheet messages while alive, so a style sheet that Qt cannot parse
// (it then ignores the whole sheet and only logs) fails the test.
class WarningCatcher {
public:
    // Installing a handler returns the one it replaces; the destructor puts that one back, so the
    // capture ends with the scope. A copy would restore it a second time, hence the deleted copy
    // operations.
    WarningCatcher() { previous = qInstallMessageHandler(&WarningCatcher::handler); }
    ~WarningCatcher() { qInstallMessageHandler(previous); }
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;
    // Static because the handler is a plain function with no object to store into. The list
    // therefore outlives each catcher and keeps old messages until it is cleared.
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        // Other messages are dropped, not passed on to the previous handler, so unrelated Qt
        // output is silent while a catcher is alive.
        if (message.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive))
            messages().append(message);
    }
    QtMessageHandler previous = nullptr;
};

// Declarations of the rule whose selector list is exactly `selector`.
QString declarationsOf(const QString& sheet, const QString& selector)
{
    // The selector must start a line and be followed directly by " { ", so "QPushButton" does not
    // match the "QPushButton:hover" rule. Escaping keeps characters in the selector from acting as
    // regex syntax. The capture stops before the space and closing brace, so it ends with the last
    // semicolon.
    const QRegularExpression rule(QStringLiteral("(?:^|\\n)%1 \\{ ([^}]*) \\}").arg(QRegularExpression::escape(selector)));
    const auto match = rule.match(sheet);
    // A missing rule gives a null string, which turns into "" and fails against the non-empty
    // declarations the tests expect.
    return match.hasMatch() ? match.captured(1) : QString();
}

TEST(ThemeTest, ColourConstantsAreTheFixedLook)
{
    const struct {
        const char* name;
        const QString& value;
        const char* expected;
    } cases[] = {
        {"kBgWindow", Theme::kBgWindow, "#1e1e1e"},         {"kTextPrimary", Theme::kTextPrimary, "#f0f0f0"},
        {"kBorder", Theme::kBorder, "#444444"},             {"kAccent", Theme::kAccent, "#0A84FF"},
        {"kAccentTeal", Theme::kAccentTeal, "#55aaaa"},     {"kAccentTealHi", Theme::kAccentTealHi, "#66cccc"},
        {"kBgSurface", Theme::kBgSurface, "#2a2a2a"},       {"kDanger", Theme::kDanger, "#ff3333"},
        {"kDangerBorder", Theme::kDangerBorder, "#ff4444"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as text, so letter case counts: "#0a84ff" would fail for kAccent although
        // QColor reads it as the same colour.
        EXPECT_EQ(c.value.toStdString(), c.expected);
        EXPECT_TRUE(QColor(c.value).isValid());
    }
}

TEST(ThemeTest, PaletteSetsOnlyTheNamedRoles)
{
    const QPalette palette = buildDarkPalette();
    struct Role {
        QPalette::ColorRole role;
        const char* enabled;  // Active and Inactive
        const char* disabled; // nullptr: left to the style
    };
    const Role roles[] = {
        {QPalette::Window, "#1e1e1e", nullptr},        {QPalette::WindowText, "#f0f0f0", "#a0a0a0"},
        {QPalette::Base, "#202020", "#1a1a1a"},         {QPalette::AlternateBase, "#2a2a2a", nullptr},
        {QPalette::Text, "#f0f0f0", "#a0a0a0"},         {QPalette::Button, "#3a3a3a", "#242424"},
        {QPalette::ButtonText, "#f0f0f0", "#a0a0a0"},   {QPalette::Highlight, "#0a84ff", nullptr},
        {QPalette::HighlightedText, "#ffffff", nullptr}, {QPalette::ToolTipBase, "#2a2a2a", nullptr},
        {QPalette::ToolTipText, "#f0f0f0", nullptr},    {QPalette::PlaceholderText, "#999999", nullptr},
    };
    for (const auto& r : roles) {
        SCOPED_TRACE(testing::Message() << "role " << int(r.role));
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_TRUE(palette.isBrushSet(group, r.role));
            // A brush can carry a colour and still paint nothing when its style is NoBrush, so the
            // colour check alone would not be enough.
            EXPECT_EQ(palette.brush(group, r.role).style(), Qt::SolidPattern);
            // QColor::name() writes lower-case "#rrggbb", which is why Highlight is expected as
            // "#0a84ff" here but as "#0A84FF" in the style sheets.
            EXPECT_EQ(palette.color(group, r.role).name().toStdString(), r.enabled);
        }
        // Checks both directions: a role with a disabled colour must be set, and one without must
        // stay unset. Setting a role without naming a group would fill Disabled too and fail here
        // for Window.
        EXPECT_EQ(palette.isBrushSet(QPalette::Disabled, r.role), r.disabled != nullptr);
        if (r.disabled) {
            EXPECT_EQ(palette.color(QPalette::Disabled, r.role).name().toStdString(), r.disabled);
        }
    }
    for (const QPalette::ColorRole untouched : {QPalette::Light, QPalette::Dark, QPalette::Mid, QPalette::Shadow,
                                                QPalette::BrightText, QPalette::Link}) {
        EXPECT_FALSE(palette.isBrushSet(QPalette::Active, untouched)) << "role " << int(untouched);
    }
}

TEST(ThemeTest, StyleSheetsHaveEveryPlaceholderFilled)
{
    const QRegularExpression placeholder(QStringLiteral("%\\d"));
    for (const QString& sheet : {buildAppStyleSheet(), buildTableStyleSheet()}) {
        EXPECT_FALSE(sheet.contains(placeholder)) << sheet.toStdString();
        // Stricter than the check above: a percent sign without a digit fails too, so a sheet
        // cannot use percentage values while this stands.
        EXPECT_FALSE(sheet.contains(QLatin1Char('%')));
    }
}

TEST(ThemeTest, AppStyleSheetRulesCarryTheThemeColours)
{
    const QString sheet = buildAppStyleSheet();
    // Together these rows show all seven inserted colours, so arguments passed in the wrong order
    // are noticed. Swapping the two teals, for example, would turn the checked indicator into
    // #66cccc with a #55aaaa border.
    const struct {
        const char* selector;
        const char* declarations;
    } cases[] = {
        {"QMainWindow", "background-color: #1e1e1e; color: #f0f0f0;"},
        {"QWidget", "background-color: #1e1e1e; color: #f0f0f0;"},
        {"QPushButton",
         "background-color: #3a3a3a; color: #f0f0f0; border: 1px solid #444444; border-radius: 6px; padding: 5px 10px;"},
        {"QLineEdit:focus", "border: 1px solid #0A84FF;"},
        {"QCheckBox::indicator:checked", "background-color: #55aaaa; border: 1px solid #66cccc;"},
        {"QMenu::separator", "height: 1px; background: #444444; margin: 4px 10px;"},
        {"QGroupBox::title", "subcontrol-origin: margin; left: 12px; padding: 0 8px; background: #2a2a2a;"},
        {"QSlider::handle:vertical", "background: #0A84FF; height: 20px; margin: 0 -4px; border-radius: 4px;"},
        {"QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QSpinBox::down-button:hover, "
         "QDoubleSpinBox::down-button:hover",
         "background-color: #4a4a4a;"},
        {"QComboBox QAbstractItemView",
         "background-color: #2d2d2d; color: #f0f0f0; border: 1px solid #444444; selection-background-color: #3d3d3d; "
         "selection-color: #f0f0f0;"},
        {"QDateEdit, QTimeEdit, QDateTimeEdit",
         "background-color: #2d2d2d; color: #f0f0f0; border: 1px solid #444444; border-radius: 4px; padding: 3px 6px;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(declarationsOf(sheet, QString::fromUtf8(c.selector)).toStdString(), c.declarations);
    }
    // A rule with several selectors still has one brace, so the four-selector hover rule counts
    // once. Adding or removing a rule means changing this number.
    EXPECT_EQ(sheet.count(QLatin1Char('{')), 45); // one per rule
}

TEST(ThemeTest, TableStyleSheetCoversAllSixViews)
{
    const QString sheet = buildTableStyleSheet();
    // The order must match the sheet, because the names are joined into one selector list and
    // looked up as exact text.
    const QString views[] = {"QTableWidget", "QTableView", "QListWidget", "QListView", "QTreeWidget", "QTreeView"};
    const struct {
        const char* suffix;
        const char* declarations;
    } cases[] = {
        {"",
         "background-color: #202020; alternate-background-color: #2a2a2a; color: #f0f0f0; gridline-color: #444444; "
         "selection-background-color: #0A84FF; selection-color: #ffffff; border: 1px solid #444444;"},
        {"::item", "color: #f0f0f0; padding: 2px 4px;"},
        {"::item:selected", "background-color: #0A84FF; color: #ffffff;"},
        {"::item:selected:!active", "background-color: #355f85; color: #ffffff;"},
        {"::item:disabled", "background-color: #1a1a1a; color: #a0a0a0;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        QStringList selectors;
        // For the suffix "::item" this builds "QTableWidget::item, QTableView::item, ..."; the
        // empty suffix gives the base rule.
        for (const QString& view : views)
            selectors << view + QString::fromUtf8(c.suffix);
        EXPECT_EQ(declarationsOf(sheet, selectors.join(QStringLiteral(", "))).toStdString(), c.declarations);
    }
    EXPECT_EQ(declarationsOf(sheet, "QHeaderView::section").toStdString(),
              "background-color: #353535; color: #f0f0f0; padding: 4px 6px; border: 1px solid #444444; font-weight: bold;");
    EXPECT_EQ(declarationsOf(sheet, "QTableCornerButton::section").toStdString(),
              "background-color: #353535; border: 1px solid #444444;");
}

// Qt drops a whole sheet it cannot parse, so check that both take effect.
TEST(ThemeTest, StyleSheetsParseAndApply)
{
    // Must be in place before the first setStyleSheet call, or an early parse message would be
    // missed.
    WarningCatcher catcher;
    WarningCatcher::messages().clear();

    QWidget window;
    window.setStyleSheet(buildAppStyleSheet());
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("label"));
    auto* edit = new QLineEdit;
    auto* table = new QTableWidget(2, 2);
    table->setStyleSheet(buildTableStyleSheet());
    // The layout already belongs to the window, so adding a widget makes it the window's child; it
    // then inherits the application sheet and is deleted with the window.
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(table);
    window.show();
    // The casts give the braced list a single element type, which the loop needs. Polishing is the
    // step that applies the sheet's colours to a widget's palette, so it has to come before the
    // reads below.
    for (QWidget* w : {static_cast<QWidget*>(&window), static_cast<QWidget*>(label), static_cast<QWidget*>(edit),
                       static_cast<QWidget*>(table)})
        w->ensurePolished();

    EXPECT_TRUE(WarningCatcher::messages().isEmpty()) << WarningCatcher::messages().join('\n').toStdString();
    EXPECT_EQ(label->palette().color(QPalette::WindowText).name().toStdString(), "#f0f0f0");
    // Both the QWidget rule (#1e1e1e) and the QLineEdit rule (#2d2d2d) match; the later one has to
    // win.
    EXPECT_EQ(edit->palette().color(QPalette::Base).name().toStdString(), "#2d2d2d");
    // The application sheet gives tables #2d2d2d, so #202020 proves that the table's own sheet
    // overrides the inherited one.
    EXPECT_EQ(table->palette().color(QPalette::Base).name().toStdString(), "#202020");
    EXPECT_EQ(table->palette().color(QPalette::AlternateBase).name().toStdString(), "#2a2a2a");
}

} // namespace
