/*
 * Builds the pin-icon chooser. PinSymbolPicker is a row that shows the current symbol, read
 * through its getter, and a Browse button that opens one window-modal PinSymbolPickerSheet at a
 * time. The sheet lays SymbolCell buttons in grids of eight columns. While the search field is
 * blank it shows one titled grid per category; otherwise it shows a single grid of the filtered
 * entries, and it rebuilds all its content on every change of the search text. Clicking a cell
 * calls select, which stores the name, emits symbolChosen and accepts the sheet. The picker's
 * connection then passes the name to its setter and refreshes the preview and caption from the
 * getter.
 */
#include "profile/editor/PinSymbolPicker.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/TextTools.h"
#include "platform/gui/ClearButton.h"
#include "platform/gui/SymbolIcon.h"
#include "platform/gui/WindowFit.h"
#include "profile/ProfileStyle.h"

namespace knackmap::editor {

namespace style = knackmap::profile::style;

namespace {
// Cells per grid row: makeGrid places entry i at row i / 8 and column i % 8, so entry 17 lands at
// row 2, column 1.
constexpr int kColumns = 8;
}

SymbolCell::SymbolCell(const QString &name, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_name(name), m_selected(selected)
{
    // The cell stays 44 by 40 whatever its sizeHint says; the 52-pixel column minimum set in
    // makeGrid decides the grid's pitch.
    setFixedSize(44, 40);
    setToolTip(style::plainToolTip(name));
    // Screen readers get the readable form, such as "Person Crop Circle", while the tooltip shows
    // the stored name as it is.
    setAccessibleName(PinSymbolLibrary::readableName(name));
    setCursor(Qt::PointingHandCursor);
    // Focus comes only from Tab, so clicking a cell does not take focus away from the search
    // field.
    setFocusPolicy(Qt::TabFocus);
    // With WA_Hover Qt repaints the cell as the pointer enters and leaves, which the underMouse
    // test in paintEvent relies on.
    setAttribute(Qt::WA_Hover);
}

void SymbolCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel outline falls on whole pixels instead of blurring
    // across two.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 10, 10);
    const QColor accent = style::accent(palette());
    // A selected cell takes the accent colour; any other cell takes the button colour, made 6%
    // darker (darker(106)) while the pointer is over it.
    QColor fill = m_selected ? accent : palette().color(QPalette::Button);
    if (!m_selected && underMouse())
        fill = fill.darker(106);
    painter.fillPath(path, fill);
    QColor outline = m_selected ? accent : style::primaryText(palette());
    // An unselected cell's outline is the text colour at 8% opacity, a faint edge, while a
    // selected cell's outline matches its fill.
    if (!m_selected)
        outline.setAlphaF(0.08f);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
    // A 2-pixel accent ring drawn over the outline marks keyboard focus.
    if (hasFocus()) {
        painter.setPen(QPen(accent, 2));
        painter.drawPath(path);
    }
    const QColor tint = m_selected ? QColor(Qt::white) : style::primaryText(palette());
    const QSize glyph(20, 20);
    // The pixmap is rendered at the device pixel ratio so it stays sharp on high-density screens,
    // then centred: on a 44 by 40 cell the 20 by 20 glyph is drawn at (12, 10).
    const QPixmap pixmap = platform::symbolPixmap(m_name, glyph, devicePixelRatioF(), tint);
    painter.drawPixmap(QPointF((width() - glyph.width()) / 2.0, (height() - glyph.height()) / 2.0), pixmap);
}

// Assembles a title and search field, a scroll area whose content widget rebuild refills, and a
// button box with only Cancel; the only way to choose is to click a cell.
PinSymbolPickerSheet::PinSymbolPickerSheet(const QString &selection, QWidget *parent)
    : QDialog(parent), m_selection(selection)
{
    setObjectName(QStringLiteral("pinSymbolPickerSheet"));
    setWindowTitle(tr("Choose Pin Icon"));
    setMinimumSize(520, 560);
    knackmap::platform::keepWithinScreen(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(16, 0, 16, 0);
    auto *title = new QLabel(tr("Choose Pin Icon"), this);
    title->setFont(style::font(style::TextStyle::Headline));
    top->addWidget(title);
    top->addStretch(1);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("symbolSearch"));
    m_search->setPlaceholderText(tr("Search icons"));
    m_search->setAccessibleName(tr("Search icons"));
    knackmap::platform::enableClearButton(m_search, tr("Clear search"));
    m_search->setMinimumWidth(220);
    top->addWidget(m_search);
    layout->addLayout(top);

    auto *scroll = new QScrollArea(this);
    // Tab goes from cell to cell and scrolls the grid along; the area itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The vertical bar is always present, so its width is a fixed part of the minimum width
    // computed below and the grid does not jump as results grow or shrink.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_content = new QWidget(scroll);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 4, 0, 0);
    m_contentLayout->setSpacing(0);
    scroll->setWidget(m_content);
    layout->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->setContentsMargins(16, 0, 16, 0);
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Every keystroke rebuilds the grid; the first rebuild runs directly here so the category
    // grids exist before the width below is measured.
    connect(m_search, &QLineEdit::textChanged, this, &PinSymbolPickerSheet::rebuild);
    rebuild();
    // The grid never scrolls sideways: the sheet is as wide as eight columns and the scroll bar need.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The minimum width is the larger of 520 and the content's width hint plus the vertical bar
    // and both frame edges, so eight columns always fit without horizontal scrolling.
    setMinimumWidth(std::max(520, m_content->minimumSizeHint().width() +
                                      scroll->verticalScrollBar()->sizeHint().width() +
                                      2 * scroll->frameWidth()));
}

// Returns a holder that centres the grid between two stretches. Cells are children of the holder,
// so deleting the holder in rebuild deletes them too.
QWidget *PinSymbolPickerSheet::makeGrid(const QList<PinSymbolLibrary::Entry> &entries, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(16, 0, 16, 0);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    for (int i = 0; i < entries.size(); ++i) {
        const QString name = entries.at(i).name;
        // A cell is drawn as chosen only when its name equals the sheet's selection exactly, case
        // included.
        auto *cell = new SymbolCell(name, name == m_selection, holder);
        cell->setObjectName(QStringLiteral("symbolCell"));
        // The name is captured by value, so each cell's click selects its own symbol even after
        // the loop has moved on.
        connect(cell, &QAbstractButton::clicked, this, [this, name] { select(name); });
        grid->addWidget(cell, i / kColumns, i % kColumns);
    }
    // All eight columns get the minimum width, not only the filled ones, so a short search result
    // keeps the same column pitch as the full grids.
    for (int column = 0; column < kColumns; ++column)
        grid->setColumnMinimumWidth(column, 52);
    outer->addStretch(1);
    outer->addLayout(grid);
    outer->addStretch(1);
    return holder;
}

// Clears the previous pass, then adds either one titled block per category or one grid of matches,
// followed by a stretch that keeps the content at the top.
void PinSymbolPickerSheet::rebuild()
{
    // takeAt(0) drains the layout from the front. The stretch item from the last pass has no
    // widget, and deleting its null widget pointer does nothing.
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (TextTools::isBlank(m_search->text())) {
        for (const PinSymbolLibrary::Category &category : PinSymbolLibrary::categories()) {
            auto *block = new QWidget(m_content);
            auto *blockLayout = new QVBoxLayout(block);
            blockLayout->setContentsMargins(0, 0, 0, 18);
            blockLayout->setSpacing(10);
            auto *heading = new QLabel(category.title, block);
            heading->setObjectName(QStringLiteral("categoryTitle"));
            // Category titles are set as plain text and never read as markup.
            heading->setTextFormat(Qt::PlainText);
            heading->setFont(style::font(style::TextStyle::Headline));
            heading->setContentsMargins(16, 0, 16, 0);
            blockLayout->addWidget(heading);
            blockLayout->addWidget(makeGrid(category.symbols, block));
            m_contentLayout->addWidget(block);
        }
    } else {
        QWidget *grid = makeGrid(PinSymbolLibrary::filteredEntries(m_search->text()), m_content);
        // The holder's own 16-pixel side margins are kept and a 16-pixel bottom margin is added,
        // because no category block wraps this grid.
        grid->layout()->setContentsMargins(16, 0, 16, 16);
        m_contentLayout->addWidget(grid);
    }
    m_contentLayout->addStretch(1);
}

QList<SymbolCell *> PinSymbolPickerSheet::cells() const
{
    // findChildren searches recursively, so it also reaches cells nested inside category blocks.
    return m_content->findChildren<SymbolCell *>(QStringLiteral("symbolCell"));
}

QStringList PinSymbolPickerSheet::shownCategoryTitles() const
{
    QStringList titles;
    // Empty while searching, since only the browse view creates headings.
    for (const QLabel *label : m_content->findChildren<QLabel *>(QStringLiteral("categoryTitle")))
        titles.append(label->text());
    return titles;
}

// Emits before accepting so the connected picker can write the choice while the sheet still
// exists. If WA_DeleteOnClose is set, as browse sets it, accepting then deletes the sheet.
void PinSymbolPickerSheet::select(const QString &name)
{
    m_selection = name;
    Q_EMIT symbolChosen(name);
    accept();
}

// The current symbol on a soft accent tile.
class PinSymbolPicker::Preview : public QWidget
{
public:
    explicit Preview(QWidget *parent) : QWidget(parent) { setFixedSize(44, 44); }
    void setSymbol(const QString &name)
    {
        m_name = name;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = style::accent(palette());
        fill.setAlphaF(0.15f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, fill);
        const QSize glyph(22, 22);
        // A 22 by 22 glyph placed at (11, 11) is centred in the 44 by 44 tile; the tile is the
        // accent at 15% opacity and the glyph the full accent.
        painter.drawPixmap(QPointF(11, 11), platform::symbolPixmap(m_name, glyph, devicePixelRatioF(),
                                                                   style::accent(palette())));
    }

private:
    QString m_name;
};

// The picker stores no symbol of its own: get and set reach the caller's storage, and refresh
// reads get each time it runs.
PinSymbolPicker::PinSymbolPicker(Getter get, Setter set, QWidget *parent)
    : QWidget(parent), m_get(std::move(get)), m_set(std::move(set))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_preview = new Preview(this);
    layout->addWidget(m_preview);

    auto *captions = new QVBoxLayout;
    captions->setSpacing(2);
    auto *title = new QLabel(tr("Pin icon"), this);
    title->setFont(style::font(style::TextStyle::Subheadline, QFont::Medium));
    captions->addWidget(title);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("symbolCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(style::font(style::TextStyle::Caption));
    QPalette captionPalette = m_caption->palette();
    captionPalette.setColor(QPalette::WindowText, style::secondaryText(captionPalette));
    m_caption->setPalette(captionPalette);
    captions->addWidget(m_caption);
    layout->addLayout(captions);
    layout->addStretch(1);

    m_browse = new QPushButton(tr("Browse…"), this);
    m_browse->setObjectName(QStringLiteral("browseSymbols"));
    // Not auto-default, so pressing Return in the surrounding dialog does not trigger Browse.
    m_browse->setAutoDefault(false);
    connect(m_browse, &QPushButton::clicked, this, &PinSymbolPicker::browse);
    layout->addWidget(m_browse);
    refresh();
}

// The picker does not watch the storage; callers must call refresh after changing the symbol
// elsewhere.
void PinSymbolPicker::refresh()
{
    const QString name = m_get();
    m_preview->setSymbol(name);
    m_caption->setText(PinSymbolLibrary::readableName(name));
}

QString PinSymbolPicker::captionText() const
{
    return m_caption->text();
}

// A call while the sheet is open returns that same sheet. m_sheet is a QPointer, so it becomes
// null once the sheet deletes itself on close, and the next call builds a new sheet. open()
// returns at once, without blocking.
PinSymbolPickerSheet *PinSymbolPicker::browse()
{
    if (m_sheet)
        return m_sheet;
    auto *sheet = new PinSymbolPickerSheet(m_get(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // The choice goes through the setter first, and refresh then reads it back through the getter,
    // so the preview shows whatever the storage actually kept.
    connect(sheet, &PinSymbolPickerSheet::symbolChosen, this, [this](const QString &name) {
        m_set(name);
        refresh();
    });
    m_sheet = sheet;
    sheet->open();
    return sheet;
}

} // namespace knackmap::editor
