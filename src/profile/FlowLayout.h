#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>
#include <optional>

namespace knackmap::profile {

// Where the items of a wrapping row layout go. Items keep their ideal size; an item wraps to a new
// row when the row already holds something and the item would pass the wrap width.
struct FlowArrangement
{
    QList<QRect> frames; // one per item, relative to the top-left corner
    QSize contentSize;   // width actually used, height of all rows
    QSize reportedSize;  // what the layout asks for under the proposal

    bool operator==(const FlowArrangement &) const = default;
};

// `proposedWidth` absent: nothing wraps. `proposedHeight` caps the reported height only.
FlowArrangement arrangeFlow(const QList<QSize> &itemSizes, int spacing, std::optional<int> proposedWidth,
                            std::optional<int> proposedHeight = std::nullopt);

// Wraps its items into rows with one spacing between items and between rows; rows are neither
// centred nor justified. Hidden widgets take no place.
class FlowLayout : public QLayout
{
    Q_OBJECT

public:
    explicit FlowLayout(int spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    int flowSpacing() const { return m_spacing; }

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QLayoutItem *> visibleItems() const;
    QList<QSize> itemSizes(const QList<QLayoutItem *> &items) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
};

} // namespace knackmap::profile
