/*
 * Shows a popup with a search field over a list of names, filtered as the user types, with a check
 * mark on each name the host marks. The model keeps the full list and, while a query is set, the
 * indices of the names that contain it, ignoring case. The popup feeds the model the trimmed
 * search text and selects the first match. A name is chosen by clicking it or by pressing Enter in
 * the field or the list; this emits chosen and then either closes the popup or redraws the marks,
 * depending on m_staysOpen. popup() sizes the frame and places it below or above an anchor within
 * its screen.
 */
#include "profile/SearchableListPopup.h"

#include <vector>

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/TextTools.h"
#include "platform/gui/ClearButton.h"
#include "platform/gui/SymbolIcon.h"

namespace knackmap::profile {

// The names that match the search, as indices into the full list (none kept while nothing is typed).
class SearchableListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(const QStringList &items)
    {
        // The reset also drops the query and the filter, so the new list shows in full until a
        // query is set again.
        beginResetModel();
        m_items = items;
        m_query.clear();
        m_rows.clear();
        m_filtered = false;
        endResetModel();
    }

    void setQuery(const QString &query)
    {
        // An unchanged query leaves the model, and so the view's selection, untouched.
        if (query == m_query)
            return;
        beginResetModel();
        if (query.isEmpty()) {
            m_rows.clear();
            m_filtered = false;
        } else {
            // A longer text that contains the last one can only match fewer names: look among those.
            const bool narrows = m_filtered && query.contains(m_query, Qt::CaseInsensitive);
            std::vector<int> rows;
            if (narrows) {
                for (const int row : m_rows)
                    if (m_items.at(row).contains(query, Qt::CaseInsensitive))
                        rows.push_back(row);
            } else {
                for (qsizetype row = 0; row < m_items.size(); ++row)
                    if (m_items.at(row).contains(query, Qt::CaseInsensitive))
                        rows.push_back(int(row));
            }
            // Both branches keep the rows in ascending order, so matches appear in the list's own
            // order.
            m_rows = std::move(rows);
            m_filtered = true;
        }
        m_query = query;
        endResetModel();
    }

    void setMarked(std::function<bool(const QString &)> marked) { m_marked = std::move(marked); }
    void marksChanged()
    {
        // Only the icons change, so views repaint them for every shown row without a reset; with
        // no rows there is nothing to signal.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
    }

    bool hasItems() const { return !m_items.isEmpty(); }
    QString itemAt(int row) const
    {
        // An out-of-range row gives a null string, which choose takes as nothing to choose.
        if (row < 0 || row >= rowCount())
            return {};
        // While filtered, a shown row is mapped through m_rows to its place in the full list.
        return m_items.at(m_filtered ? m_rows[size_t(row)] : row);
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        if (parent.isValid())
            return 0;
        return m_filtered ? int(m_rows.size()) : int(m_items.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const QString item = itemAt(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return TextTools::shownText(item);
        case Qt::DecorationRole:
            // The marked test runs on each request, so a mark follows the host's state without the
            // model storing it.
            return m_marked && m_marked(item) ? checkIcon() : blankIcon();
        case Qt::ToolTipRole:
            return TextTools::shownText(item);
        case SearchableListPopup::MarkedRole:
            return bool(m_marked && m_marked(item));
        default:
            return {};
        }
    }

private:
    static const QIcon &checkIcon()
    {
        // Built once on first use and shared by every row.
        static const QIcon icon = platform::symbolIcon(QStringLiteral("checkmark"));
        return icon;
    }
    // Unmarked rows keep the check mark's room, so that every name starts at the same place.
    static const QIcon &blankIcon()
    {
        static const QIcon icon = [] {
            // 16 by 16 matches the icon size the popup sets on its list.
            QPixmap blank(16, 16);
            blank.fill(Qt::transparent);
            return QIcon(blank);
        }();
        return icon;
    }

    QStringList m_items;
    QString m_query;
    std::vector<int> m_rows;
    bool m_filtered = false;
    std::function<bool(const QString &)> m_marked;
};

// Qt::Popup makes the frame its own window, which closes on a click outside it.
SearchableListPopup::SearchableListPopup(QWidget *parent)
    : QFrame(parent, Qt::Popup), m_model(new SearchableListModel(this)), m_search(new QLineEdit(this)),
      m_list(new QListView(this)), m_empty(new QLabel(this))
{
    setObjectName(QStringLiteral("searchableListPopup"));
    setFrameShape(QFrame::StyledPanel);
    // The click that closes the popup is not replayed, so its own button does not reopen it at once.
    setAttribute(Qt::WA_NoMouseReplay);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    m_search->setObjectName(QStringLiteral("search"));
    knackmap::platform::enableClearButton(m_search, tr("Clear search"));
    // Both the field and the list are filtered, so Enter and the arrow keys work from either.
    m_search->installEventFilter(this);
    layout->addWidget(m_search);

    m_list->setObjectName(QStringLiteral("items"));
    m_list->setAccessibleName(tr("Choices"));
    m_list->setModel(m_model);
    // Equal rows: the view never measures the names it does not draw.
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setIconSize(QSize(16, 16));
    m_list->installEventFilter(this);
    layout->addWidget(m_list, 1);

    m_empty->setObjectName(QStringLiteral("empty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->hide();
    layout->addWidget(m_empty);

    // Every edit of the search text refilters at once.
    connect(m_search, &QLineEdit::textChanged, this, &SearchableListPopup::refilter);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { choose(index.row()); });
}

SearchableListPopup::~SearchableListPopup() = default;

void SearchableListPopup::setPlaceholderText(const QString &text)
{
    m_search->setPlaceholderText(text);
    m_search->setAccessibleName(text);
}

void SearchableListPopup::setEmptyText(const QString &text)
{
    m_empty->setText(text);
}

void SearchableListPopup::setItems(const QStringList &items)
{
    m_model->setItems(items);
    // The model's reset dropped its query; refiltering applies the text still in the field to the
    // new list.
    refilter();
    // The empty note replaces the field and the list only when the whole list is empty, not when a
    // search matches nothing.
    syncEmptyState();
}

void SearchableListPopup::setMarked(std::function<bool(const QString &)> marked)
{
    m_model->setMarked(std::move(marked));
    // Existing rows are repainted so the new test shows at once.
    m_model->marksChanged();
}

void SearchableListPopup::refilter()
{
    // Leading and trailing spaces in the field do not change the match.
    m_model->setQuery(m_search->text().trimmed());
    // The first match is made current, so Enter picks the top result without using the arrow keys.
    if (m_model->rowCount() > 0)
        m_list->setCurrentIndex(m_model->index(0));
}

void SearchableListPopup::syncEmptyState()
{
    const bool empty = !m_model->hasItems();
    m_empty->setVisible(empty);
    m_search->setVisible(!empty);
    m_list->setVisible(!empty);
}

QStringList SearchableListPopup::shownItems() const
{
    QStringList items;
    items.reserve(m_model->rowCount());
    // The names are in shown order, and only the filtered ones while a query is set.
    for (int row = 0; row < m_model->rowCount(); ++row)
        items.append(m_model->itemAt(row));
    return items;
}

void SearchableListPopup::choose(int row)
{
    const QString item = m_model->itemAt(row);
    if (item.isNull())
        return;
    Q_EMIT chosen(item);
    // When the popup stays open, the check marks are redrawn because the chosen handler may have
    // changed what is marked.
    if (m_staysOpen)
        m_model->marksChanged();
    else
        close();
}

void SearchableListPopup::popup(QWidget *anchor)
{
    const int rows = 12;
    // Example: a 16 px font gives max(22, 22) = 22 px rows, so twelve rows take 264 px, plus the
    // field's height and 24 px.
    const int rowHeight = std::max(m_list->fontMetrics().height() + 6, 22);
    // The popup is never narrower than 260 px, and it is as wide as the anchor when the anchor is
    // wider.
    const int width = std::max(anchor ? anchor->width() : 0, 260);
    const int height = m_model->hasItems() ? m_search->sizeHint().height() + rows * rowHeight + 24
                                           : m_empty->sizeHint().height() + 24;
    resize(width, height);
    // Without an anchor the popup keeps its current position and only its size changes.
    if (anchor) {
        QPoint position = anchor->mapToGlobal(QPoint(0, anchor->height() + 2));
        if (const QScreen *screen = anchor->screen()) {
            const QRect available = screen->availableGeometry();
            // When the popup would run past the screen's bottom, it opens above the anchor
            // instead, but never above the screen's top.
            if (position.y() + height > available.bottom())
                position.setY(std::max(available.top(), anchor->mapToGlobal(QPoint(0, 0)).y() - height - 2));
            // Example: on a screen from 0 to 1919, a 260 px popup under an anchor at x 1800 moves
            // to 1659. The inner max keeps the range valid when the popup is wider than the
            // screen.
            position.setX(std::clamp(position.x(), available.left(),
                                     std::max(available.left(), available.right() - width)));
        }
        move(position);
    }
    show();
}

void SearchableListPopup::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Focus goes to the field on each show, so typing filters at once.
    m_search->setFocus(Qt::PopupFocusReason);
}

bool SearchableListPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QModelIndex current = m_list->currentIndex();
        // With no current row it tries row 0. When nothing matches, choose finds no item and does
        // nothing, yet the key is still consumed.
        choose(current.isValid() ? current.row() : 0);
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Arrows move through the names while the typing stays in the field.
        if (watched == m_search) {
            // The same event goes to the list, which moves its current row; it is then consumed so
            // the field's cursor does not move.
            QCoreApplication::sendEvent(m_list, event);
            return true;
        }
        // Inside the list itself these keys get the view's own handling.
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace knackmap::profile
