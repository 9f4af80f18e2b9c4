#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;

// The play control of every row of one column of an item view, painted rather
// than placed as a widget per row, so that listing stays linear in the rows.
// It looks and acts like a flat tool button in the cell: a green play symbol
// that is tinted while hovered and more while held down. A left click on the
// symbol emits playRequested with the row under the mouse at that moment and
// leaves the selection alone; a click elsewhere in the cell reaches the view
// and selects as in any other cell. There is no keyboard path. GUI thread only.
class PlaySymbolDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Becomes view's delegate for column and watches its viewport (mouse
    // tracking is switched on there). Owned by view, whose model must stay.
    PlaySymbolDelegate(QAbstractItemView* view, int column);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where the symbol of index lies, in viewport coordinates: the 28 x 24
    // control at the top left of the cell's text area. Empty for an index of
    // another column.
    [[nodiscard]] QRect symbolRect(const QModelIndex& index) const;

signals:
    void playRequested(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] QRect symbolRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The index whose symbol holds pos (viewport coordinates), or an invalid one.
    [[nodiscard]] QModelIndex symbolAt(const QPoint& pos) const;
    // Moves mark to index and repaints the controls it leaves and enters;
    // false when it stays.
    bool moveMark(QPersistentModelIndex& mark, const QModelIndex& index);
    void setHovered(const QModelIndex& index);
    void setPressed(const QModelIndex& index);
    // After a scroll or a removal the rows move under a resting mouse.
    void rehover();

    QAbstractItemView* view;
    int column;
    QPersistentModelIndex hovered;
    QPersistentModelIndex pressed;
};
