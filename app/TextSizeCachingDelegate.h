#pragma once

#include <QHash>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

// The plain cells of a table, painted as by QStyledItemDelegate, whose size
// hints can be measured once per distinct text. While a Pass lives the table
// is only being sized: every cell then has the same font, style and flags
// and differs from the others in its text alone, so cells of equal text get
// one measurement (text layout is what sizing a column costs). GUI thread.
class TextSizeCachingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Measurements made while it lives are kept until it ends.
    class Pass {
    public:
        explicit Pass(TextSizeCachingDelegate& delegate);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        TextSizeCachingDelegate& delegate;
    };

private:
    bool caching = false;
    mutable QHash<QString, QSize> sizes;
};
