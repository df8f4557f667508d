/*
 * Lays items out in wrapping rows: arrangeFlow is a pure function that turns a list of sizes, a
 * spacing and an optional wrap width into one frame per item plus the total size. FlowLayout owns
 * its QLayoutItems and hands arrangeFlow the size hints of its non-empty items. It does this for
 * heightForWidth, for sizeHint (no wrap width, so one row) and for setGeometry, so all three give
 * the same arrangement for a given width.
 */
#include "profile/FlowLayout.h"

#include <QWidget>

namespace knackmap::profile {

FlowArrangement arrangeFlow(const QList<QSize> &itemSizes, int spacing, std::optional<int> proposedWidth,
                            std::optional<int> proposedHeight)
{
    FlowArrangement result;
    result.frames.reserve(itemSizes.size());
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    int usedWidth = 0;
    for (const QSize &size : itemSizes) {
        // An item that starts a row stays there even when it is wider than the row.
        if (proposedWidth && x > 0 && x + size.width() > *proposedWidth) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.frames.append(QRect(QPoint(x, y), size));
        x += size.width() + spacing;
        // The trailing spacing added to x belongs to no item, so it is taken off again before the
        // width is measured.
        usedWidth = std::max(usedWidth, x - spacing);
        rowHeight = std::max(rowHeight, size.height());
    }
    // With no items, the height is zero rather than the row height of nothing.
    const int contentHeight = itemSizes.isEmpty() ? 0 : y + rowHeight;
    result.contentSize = QSize(usedWidth, contentHeight);
    result.reportedSize = QSize(proposedWidth.value_or(usedWidth),
                                proposedHeight ? std::min(contentHeight, *proposedHeight) : contentHeight);
    return result;
}

FlowLayout::FlowLayout(int spacing, QWidget *parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns nullptr once the list is empty, which ends the loop; each item taken is owned
    // here and deleted.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // QList::value returns a null pointer for an index out of range, as QLayout expects.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // Asks for no extra space in either direction, so the parent gives the layout its hinted size.
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    return arrangeFlow(itemSizes(visibleItems()), m_spacing, inner).contentSize.height() + margins.top() +
           margins.bottom();
}

QSize FlowLayout::minimumSize() const
{
    // Narrow enough to put every item on its own row.
    QSize size;
    // Widths and heights are maximised separately: the widest minimum and the tallest minimum,
    // which need not come from the same item.
    for (QLayoutItem *item : visibleItems())
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return arrangeFlow(itemSizes(visibleItems()), m_spacing, std::nullopt).contentSize +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem *> items = visibleItems();
    // items and arrangement.frames share indices, because both come from the same visibleItems
    // list. Empty items get no geometry at all.
    const FlowArrangement arrangement = arrangeFlow(itemSizes(items), m_spacing, inner.width());
    for (qsizetype i = 0; i < items.size(); ++i)
        items.at(i)->setGeometry(arrangement.frames.at(i).translated(inner.topLeft()));
}

QList<QLayoutItem *> FlowLayout::visibleItems() const
{
    QList<QLayoutItem *> items;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            items.append(item);
    }
    return items;
}

QList<QSize> FlowLayout::itemSizes(const QList<QLayoutItem *> &items) const
{
    QList<QSize> sizes;
    sizes.reserve(items.size());
    for (QLayoutItem *item : items)
        sizes.append(item->sizeHint());
    return sizes;
}

} // namespace knackmap::profile
