#include "app/HeaderedListView.h"

#include <algorithm>
#include <limits>

#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

HeaderedListView::HeaderedListView(QWidget *header, QListView *list, QWidget *parent)
    : QWidget(parent), m_header(header), m_list(list), m_bar(new QScrollBar(Qt::Vertical, this))
{
    m_header->setParent(this);
    m_list->setParent(this);
    m_bar->setObjectName(QStringLiteral("sidebarScrollBar"));
    // The list's own bar stays hidden: it only holds where the rows are scrolled to, in pixels.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setUniformItemSizes(true);
    m_bar->hide();

    m_header->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_bar, &QScrollBar::valueChanged, this, &HeaderedListView::relayout);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &HeaderedListView::listScrolled);
    // The list lays its rows out later than its geometry changes; its position is put back then.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &HeaderedListView::scheduleLayout);
    if (QAbstractItemModel *model = m_list->model()) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &HeaderedListView::scheduleLayout);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &HeaderedListView::scheduleLayout);
        connect(model, &QAbstractItemModel::modelReset, this, &HeaderedListView::scheduleLayout);
        connect(model, &QAbstractItemModel::layoutChanged, this, &HeaderedListView::scheduleLayout);
    }
    m_focusChanged = connect(qApp, &QApplication::focusChanged, this,
                             [this](QWidget *, QWidget *now) { focusChanged(now); });
    relayout();
}

HeaderedListView::~HeaderedListView()
{
    // ~QWidget deletes the header and the list once this is no longer a HeaderedListView: the focus
    // leaving them, and whatever they send while they go, must not reach it.
    disconnect(m_focusChanged);
    m_header->removeEventFilter(this);
    m_list->viewport()->removeEventFilter(this);
    m_list->verticalScrollBar()->disconnect(this);
    if (QAbstractItemModel *model = m_list->model())
        model->disconnect(this);
}

void HeaderedListView::setListMargins(int left, int right)
{
    m_listLeft = left;
    m_listRight = right;
    relayout();
}

int HeaderedListView::rowHeight() const
{
    const QAbstractItemModel *model = m_list->model();
    return model && model->rowCount() > 0 ? std::max(1, m_list->sizeHintForRow(0)) : 0;
}

int HeaderedListView::contentHeight() const
{
    const QAbstractItemModel *model = m_list->model();
    if (!model)
        return 0;
    // Equal rows: the height follows from the count, without measuring a single row more.
    return int(
        std::min<qint64>(qint64(model->rowCount()) * rowHeight(), std::numeric_limits<int>::max() / 2));
}

void HeaderedListView::scheduleLayout()
{
    if (m_layoutQueued || m_syncing)
        return;
    m_layoutQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_layoutQueued = false;
        relayout();
    });
}

void HeaderedListView::relayout()
{
    if (m_syncing)
        return;
    m_syncing = true;
    const int width = this->width();
    const int height = this->height();
    const int barWidth = m_bar->sizeHint().width();
    const int content = contentHeight();
    const auto headerHeightFor = [this](int w) {
        const int forWidth = m_header->hasHeightForWidth() ? m_header->heightForWidth(w) : -1;
        return std::max(forWidth > 0 ? forWidth : m_header->sizeHint().height(),
                        m_header->minimumSizeHint().height());
    };
    int pageWidth = width;
    m_headerHeight = headerHeightFor(pageWidth);
    if (m_headerHeight + content > height) {
        pageWidth = std::max(0, width - barWidth);
        m_headerHeight = headerHeightFor(pageWidth);
    }
    const int maximum = std::max(0, m_headerHeight + content - height);
    m_bar->setRange(0, maximum);
    m_bar->setPageStep(std::max(1, height));
    m_bar->setSingleStep(std::max(20, rowHeight() / 2));
    m_bar->setGeometry(width - barWidth, 0, barWidth, height);
    m_bar->setVisible(maximum > 0);

    const int scrolled = m_bar->value();
    m_header->setGeometry(0, -std::min(scrolled, m_headerHeight), pageWidth, m_headerHeight);
    const int listTop = std::max(0, m_headerHeight - scrolled);
    m_list->setGeometry(m_listLeft, listTop, std::max(0, pageWidth - m_listLeft - m_listRight),
                        std::max(0, height - listTop));
    m_list->verticalScrollBar()->setValue(std::max(0, scrolled - m_headerHeight));
    m_syncing = false;
}

void HeaderedListView::listScrolled(int value)
{
    if (m_syncing)
        return;
    // The list scrolled itself (to keep the current row in sight): the page follows by as much.
    const int scrolled = m_bar->value();
    const int expected = std::max(0, scrolled - m_headerHeight);
    if (value == expected)
        return;
    // The rows may have changed since the last layout (that one is queued): measure the page afresh.
    const int maximum = std::max(0, m_headerHeight + contentHeight() - height());
    const int wanted = std::clamp(scrolled + value - expected, 0, maximum);
    if (maximum != m_bar->maximum()) {
        m_syncing = true;
        m_bar->setMaximum(maximum);
        m_syncing = false;
    }
    if (wanted != scrolled)
        m_bar->setValue(wanted);
    else
        relayout();
}

void HeaderedListView::ensureVisible(int top, int height)
{
    int scrolled = m_bar->value();
    if (top < scrolled)
        scrolled = top;
    else if (top + height > scrolled + this->height())
        scrolled = std::min(top, top + height - this->height());
    m_bar->setValue(scrolled);
}

void HeaderedListView::ensureWidgetVisible(QWidget *child)
{
    if (!child || !m_header->isAncestorOf(child))
        return;
    const int top = child->mapTo(m_header, QPoint(0, 0)).y();
    ensureVisible(std::max(0, top - 4), child->height() + 8);
}

void HeaderedListView::ensureRowVisible(int row)
{
    const int height = rowHeight();
    if (row < 0 || height <= 0)
        return;
    ensureVisible(m_headerHeight + row * height, height);
}

void HeaderedListView::focusChanged(QWidget *now)
{
    // Only the keyboard moves the page; a click lands on something already in sight.
    if (!now || QApplication::mouseButtons() != Qt::NoButton)
        return;
    if (now == m_list || m_list->isAncestorOf(now)) {
        const QModelIndex current = m_list->currentIndex();
        ensureRowVisible(current.isValid() ? current.row() : 0);
    } else if (m_header->isAncestorOf(now)) {
        ensureWidgetVisible(now);
    }
}

bool HeaderedListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::LayoutRequest)
        scheduleLayout();
    if (watched == m_list->viewport() && event->type() == QEvent::Wheel) {
        // One bar scrolls the whole page, rows included.
        QCoreApplication::sendEvent(m_bar, event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HeaderedListView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void HeaderedListView::wheelEvent(QWheelEvent *event)
{
    QCoreApplication::sendEvent(m_bar, event);
}
