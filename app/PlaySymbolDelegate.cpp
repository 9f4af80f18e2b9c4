/*
 * Draws a play triangle in one column of an item view and reports a left click on it through
 * playRequested. The viewport's mouse events pass through eventFilter, which hit-tests them with
 * symbolAt and moves two persistent marks, hovered and pressed; paint reads these marks to pick
 * the tint. Painting, tooltips, hit tests and repaints all take their place from symbolRect, so
 * they agree on where the control is.
 */
#include "PlaySymbolDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QToolTip>

namespace {

constexpr QSize kControlSize(28, 24);
constexpr QSize kSymbolSize(18, 18);
constexpr qreal kCornerRadius = 4;
// The play green, and the same green as a tint behind the symbol.
const QColor kSymbolColor(0x1a, 0x7f, 0x37);
// Alpha out of 255: about 16 % under the mouse, about 31 % while held down.
constexpr int kHoverAlpha = 40;
constexpr int kPressedAlpha = 80;

const QPixmap& symbolPixmap()
{
    // Built at the first call, not at program start, because a QPixmap needs the running GUI
    // application.
    static const QPixmap pixmap = [] {
        QPixmap p(kSymbolSize);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kSymbolColor);
        // In the 18 x 18 pixmap the triangle spans 3 to 15 in height, centred on 9, and 5 to 15 in
        // width.
        const QPointF corners[] = {{5, 3}, {5, 15}, {15, 9}};
        painter.drawPolygon(corners, 3, Qt::OddEvenFill);
        return p;
    }();
    return pixmap;
}

} // namespace

PlaySymbolDelegate::PlaySymbolDelegate(QAbstractItemView* view, int column)
    : QStyledItemDelegate(view), view(view), column(column)
{
    // The view does not own its delegates; this one lives as long as the view because the view is
    // its parent.
    view->setItemDelegateForColumn(column, this);
    // Without tracking, moves arrive only while a button is down, and nothing would light up on
    // hover.
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { rehover(); });
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { rehover(); });
    // Bound to the model the view has at this moment, so the model must be set before the delegate
    // is created.
    connect(view->model(), &QAbstractItemModel::rowsRemoved, this, [this] { rehover(); });
}

void PlaySymbolDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cell itself as any other: alternating colours, selection.
    QStyledItemDelegate::paint(painter, option, index);

    const QRect control = symbolRect(option, index);
    painter->save();
    // The stronger tint needs both marks: dragging off a held symbol removes the tint, and coming
    // back restores it.
    if (index.isValid() && hovered == index) {
        QColor tint = kSymbolColor;
        tint.setAlpha(pressed == index ? kPressedAlpha : kHoverAlpha);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(control), kCornerRadius, kCornerRadius);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(rounded, tint);
    }
    // 18 x 18 centred in 28 x 24 leaves 5 pixels at each side and 3 above and below.
    const QRect symbol = QStyle::alignedRect(option.direction, Qt::AlignCenter, kSymbolSize, control);
    painter->drawPixmap(symbol, symbolPixmap());
    painter->restore();
}

bool PlaySymbolDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip) {
        const QRect control = symbolRect(option, index);
        if (control.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("Play this file with a track mixer"),
                               view->viewport(), control);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QRect PlaySymbolDelegate::symbolRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.column() != column)
        return {};
    // What the view hands its delegates, as far as the item's text area
    // depends on it.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.font = view->font();
    option.rect = view->visualRect(index);
    return symbolRect(option, index);
}

QRect PlaySymbolDelegate::symbolRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Where the view places a fixed-size widget in the cell: the top left of
    // the text area that the style sheet's item padding leaves.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.showDecorationSelected = true;
    const QWidget* widget = opt.widget ? opt.widget : view;
    const QRect text = widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    return QRect(text.topLeft(), kControlSize);
}

QModelIndex PlaySymbolDelegate::symbolAt(const QPoint& pos) const
{
    const QModelIndex index = view->indexAt(pos);
    // The control has a fixed size whatever the cell's size, so asking indexAt first keeps a hit
    // within the symbol's own cell.
    if (!index.isValid() || index.column() != column || !symbolRect(index).contains(pos))
        return {};
    return index;
}

bool PlaySymbolDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        setHovered(symbolAt(mouse->position().toPoint()));
        // While the symbol is held the mouse is its own, as a button grabs
        // it: no drag selection starts from there.
        return pressed.isValid();
    }
    case QEvent::MouseButtonPress:
    // The second press of a quick pair arrives as a double click; treated as a press, it lets two
    // fast clicks give two requests.
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QModelIndex index = symbolAt(mouse->position().toPoint());
        if (!index.isValid())
            return false;
        setHovered(index);
        setPressed(index);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !pressed.isValid())
            return false;
        const QModelIndex index = symbolAt(mouse->position().toPoint());
        // A click must end on the symbol it began on. The pressed mark follows its row: held on
        // row 5 while row 2 is removed, it matches row 4.
        const bool click = index.isValid() && pressed == index;
        // Both marks are settled before the signal, since a receiver may remove rows or run an
        // event loop of its own.
        setPressed({});
        setHovered(index);
        // The row under the mouse now, whatever rows went since the rows
        // were listed.
        if (click)
            emit playRequested(index.row());
        return true;
    }
    case QEvent::Leave:
        // Only the hover ends here; a held symbol stays pressed until the button is released.
        setHovered({});
        return false;
    default:
        return false;
    }
}

bool PlaySymbolDelegate::moveMark(QPersistentModelIndex& mark, const QModelIndex& index)
{
    if (mark == index)
        return false;
    // The old place is repainted before the mark is overwritten, as its rectangle is computed from
    // the mark. A mark whose row was removed is invalid and is skipped.
    if (mark.isValid())
        view->viewport()->update(symbolRect(mark));
    mark = index;
    if (mark.isValid())
        view->viewport()->update(symbolRect(mark));
    return true;
}

void PlaySymbolDelegate::setHovered(const QModelIndex& index)
{
    if (!moveMark(hovered, index))
        return;
    if (hovered.isValid())
        view->viewport()->setCursor(Qt::PointingHandCursor);
    else
        view->viewport()->unsetCursor();
}

void PlaySymbolDelegate::setPressed(const QModelIndex& index)
{
    moveMark(pressed, index);
}

void PlaySymbolDelegate::rehover()
{
    // Scrolling and row removal move cells under a resting mouse without a mouse event, so the
    // position is asked for. With the mouse outside the viewport, the hover is cleared.
    QWidget* viewport = view->viewport();
    const QPoint pos = viewport->mapFromGlobal(QCursor::pos());
    setHovered(viewport->underMouse() ? symbolAt(pos) : QModelIndex());
}
