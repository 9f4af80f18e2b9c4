/*
 * Keeps size hints by display text while a Pass lives and measures afresh at other times.
 */
#include "TextSizeCachingDelegate.h"

QSize TextSizeCachingDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!caching)
        return QStyledItemDelegate::sizeHint(option, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    const auto known = sizes.constFind(text);
    if (known != sizes.constEnd())
        return *known;
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    sizes.insert(text, size);
    return size;
}

TextSizeCachingDelegate::Pass::Pass(TextSizeCachingDelegate& delegate) : delegate(delegate)
{
    delegate.caching = true;
}

TextSizeCachingDelegate::Pass::~Pass()
{
    // Passes on one delegate must not overlap: the first to end switches caching off and empties
    // the table for the other too.
    delegate.caching = false;
    delegate.sizes.clear();
}
