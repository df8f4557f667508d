#pragma once

#include <functional>

#include <QFrame>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListView;

namespace knackmap::profile {

class SearchableListModel;

// A pop-up list with a search field, for choosing from catalogs of any size (the skills of the whole
// directory): only the rows in sight are drawn, and typing narrows the list to the names that contain
// the text, letter case ignored. Marked names carry a check mark. Choosing a row (click, Return) emits
// chosen(); the popup stays open for more when `staysOpen` is set.
class SearchableListPopup : public QFrame
{
    Q_OBJECT

public:
    // Whether a row's name carries the check mark (bool).
    static constexpr int MarkedRole = Qt::UserRole + 1;

    explicit SearchableListPopup(QWidget *parent = nullptr);
    ~SearchableListPopup() override;

    void setPlaceholderText(const QString &text);
    // Shown in place of the list when there are no items at all.
    void setEmptyText(const QString &text);
    void setItems(const QStringList &items);
    // Which names carry a check mark; asked for the rows that are drawn.
    void setMarked(std::function<bool(const QString &)> marked);
    void setStaysOpen(bool staysOpen) { m_staysOpen = staysOpen; }

    // Opens below the anchor (above it when there is no room), at least as wide as the anchor.
    void popup(QWidget *anchor);

    QLineEdit *searchField() const { return m_search; }
    QListView *listView() const { return m_list; }
    QLabel *emptyLabel() const { return m_empty; }
    // The names the list shows now, in order.
    QStringList shownItems() const;
    // Chooses the shown row, as a click does.
    void choose(int row);

Q_SIGNALS:
    void chosen(const QString &item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refilter();
    void syncEmptyState();

    SearchableListModel *m_model;
    QLineEdit *m_search;
    QListView *m_list;
    QLabel *m_empty;
    bool m_staysOpen = false;
};

} // namespace knackmap::profile
