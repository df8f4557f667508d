#pragma once

#include <QWidget>

class QListView;
class QScrollBar;

// A header (any widget) above a list view, scrolled together as one list by one scroll bar, the way a
// sidebar list scrolls its controls away with its rows. The list view keeps drawing only the rows in
// sight, so lists of any length stay fast; its rows must all have the same height.
//
// Think of one tall page: the header at the top, the rows below it, and a window onto the page at
// `scrollBar()->value()`. The header is moved up as the page scrolls, the list view fills what is left
// of the window and shows the rows from where the page has scrolled into them.
class HeaderedListView : public QWidget
{
    Q_OBJECT

public:
    HeaderedListView(QWidget *header, QListView *list, QWidget *parent = nullptr);
    ~HeaderedListView() override;

    QScrollBar *scrollBar() const { return m_bar; }
    // Room kept free beside the rows (the header has its own margins).
    void setListMargins(int left, int right);

    // Page coordinates: the header starts at 0, row r at headerHeight() + r * rowHeight().
    int headerHeight() const { return m_headerHeight; }
    int rowHeight() const;
    // Scrolls as little as needed to show the page span [top, top + height).
    void ensureVisible(int top, int height);
    // Shows a widget of the header (a control that took the keyboard) or a row of the list.
    void ensureWidgetVisible(QWidget *child);
    void ensureRowVisible(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    int contentHeight() const;
    void scheduleLayout();
    void relayout();
    void listScrolled(int value);
    void focusChanged(QWidget *now);

    QWidget *m_header;
    QListView *m_list;
    QScrollBar *m_bar;
    QMetaObject::Connection m_focusChanged;
    int m_headerHeight = 0;
    int m_listLeft = 0;
    int m_listRight = 0;
    bool m_syncing = false;
    bool m_layoutQueued = false;
};
