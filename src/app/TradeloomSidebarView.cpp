#include "app/TradeloomSidebarView.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AdvancedFiltersPopover.h"
#include "app/ProfileCountBadge.h"
#include "app/ProfileListModel.h"
#include "app/ProfileRowDelegate.h"
#include "app/SaveSearchSheet.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/FlowLayout.h"
#include "state/TradeloomAppState.h"

namespace {
QString actionText(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString scopeSymbol(ProfileScopeFilter scope)
{
    switch (scope) {
    case ProfileScopeFilter::Everyone:
        return QStringLiteral("person.3");
    case ProfileScopeFilter::Friends:
        return QStringLiteral("person.2.fill");
    case ProfileScopeFilter::MapArea:
        return QStringLiteral("map");
    }
    return {};
}

QString sortSymbol(ProfileSortOrder order)
{
    switch (order) {
    case ProfileSortOrder::NameAscending:
        return QStringLiteral("textformat.abc");
    case ProfileSortOrder::NameDescending:
        return QStringLiteral("textformat.abc.dottedunderline");
    case ProfileSortOrder::AccountType:
        return QStringLiteral("person.text.rectangle");
    case ProfileSortOrder::City:
        return QStringLiteral("building.2");
    case ProfileSortOrder::Country:
        return QStringLiteral("globe");
    case ProfileSortOrder::MostSkills:
        return QStringLiteral("tag");
    }
    return {};
}

class Chip : public QLabel
{
public:
    explicit Chip(const QString &text, QWidget *parent = nullptr) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        QFont caption = font();
        caption.setPointSizeF(caption.pointSizeF() - 1.5);
        caption.setWeight(QFont::Medium);
        setFont(caption);
        setContentsMargins(8, 4, 8, 4);
        setStyleSheet(QStringLiteral("QLabel { background: palette(midlight); border-radius: 9px; }"));
    }
};

QLabel *sectionHeader(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() - 1.5);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
} // namespace

TradeloomSidebarView::TradeloomSidebarView(TradeloomAppState *appState, QWidget *parent)
    : QWidget(parent), m_appState(appState)
{
    setWindowTitle(tr("Knackmap"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 4, 0);
    layout->setSpacing(8);

    layout->addWidget(sectionHeader(tr("Filters")));
    layout->addWidget(buildSearchSection());

    m_chips = new QWidget;
    new FlowLayout(m_chips, 0, 6);
    layout->addWidget(m_chips);

    m_savedSection = new QWidget;
    auto *savedLayout = new QVBoxLayout(m_savedSection);
    savedLayout->setContentsMargins(0, 4, 0, 0);
    savedLayout->setSpacing(2);
    savedLayout->addWidget(sectionHeader(tr("Saved Searches")));
    m_savedRows = new QVBoxLayout;
    m_savedRows->setSpacing(0);
    savedLayout->addLayout(m_savedRows);
    layout->addWidget(m_savedSection);

    layout->addWidget(buildHeaderRow());

    m_model = new ProfileListModel(this);
    m_delegate = new ProfileRowDelegate(this);
    m_delegate->selectedProfileID = [this]() -> std::optional<int> {
        return m_appState ? m_appState->selectedProfileID() : std::nullopt;
    };
    m_list = new QListView;
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setUniformItemSizes(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(200);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { activateRow(index.row()); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex &index) { activateRow(index.row()); });
    connect(m_list, &QListView::customContextMenuRequested, this, &TradeloomSidebarView::showRowMenu);
    layout->addWidget(m_list, 1);

    connect(appState, &TradeloomAppState::filtersChanged, this, [this] {
        syncFilterControls();
        scheduleListUpdate();
    });
    connect(appState, &TradeloomAppState::profilesChanged, this, &TradeloomSidebarView::scheduleListUpdate);
    connect(appState, &TradeloomAppState::sessionChanged, this, &TradeloomSidebarView::scheduleListUpdate);
    connect(appState, &TradeloomAppState::myProfileChanged, this, &TradeloomSidebarView::scheduleListUpdate);
    connect(appState, &TradeloomAppState::visibleMapRegionChanged, this, &TradeloomSidebarView::scheduleListUpdate);
    connect(appState, &TradeloomAppState::selectedProfileIDChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(appState, &TradeloomAppState::savedSearchesChanged, this, &TradeloomSidebarView::rebuildSavedSearches);
    connect(appState, &TradeloomAppState::isLoadingChanged, this, &TradeloomSidebarView::syncFilterControls);

    syncFilterControls();
    rebuildSavedSearches();
    updateList();
}

QWidget *TradeloomSidebarView::buildSearchSection()
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);

    m_search = new QLineEdit;
    m_search->setPlaceholderText(tr("Name, language, Mac"));
    m_search->setAccessibleName(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(symbolIcon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_appState || m_appState->filters().query == text)
            return;
        ProfileFilters filters = m_appState->filters();
        filters.query = text;
        m_appState->setFilters(filters);
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        if (m_appState)
            m_appState->refresh();
    });
    layout->addWidget(m_search);

    // The scope picker: one checkable segment per scope.
    auto *scopeRow = new QHBoxLayout;
    scopeRow->setSpacing(0);
    m_scope = new QButtonGroup(this);
    m_scope->setExclusive(true);
    const ProfileScopeFilter scopes[] = {ProfileScopeFilter::Everyone, ProfileScopeFilter::Friends,
                                         ProfileScopeFilter::MapArea};
    for (const ProfileScopeFilter scope : scopes) {
        auto *segment = new QToolButton;
        segment->setCheckable(true);
        segment->setText(title(scope));
        segment->setIcon(symbolIcon(scopeSymbol(scope)));
        segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_scope->addButton(segment, int(scope));
        scopeRow->addWidget(segment);
    }
    connect(m_scope, &QButtonGroup::idClicked, this, [this](int id) {
        if (!m_appState)
            return;
        ProfileFilters filters = m_appState->filters();
        filters.scope = ProfileScopeFilter(id);
        m_appState->setFilters(filters);
    });
    layout->addLayout(scopeRow);

    // The filter bar: skills menu, advanced filters, apply.
    auto *filterBar = new QHBoxLayout;
    filterBar->setSpacing(8);
    m_skills = new QToolButton;
    m_skills->setIcon(symbolIcon(QStringLiteral("tag")));
    m_skills->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_skills->setPopupMode(QToolButton::InstantPopup);
    m_skills->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_skillsMenu = new QMenu(m_skills);
    connect(m_skillsMenu, &QMenu::aboutToShow, this, &TradeloomSidebarView::rebuildSkillsMenu);
    m_skills->setMenu(m_skillsMenu);
    filterBar->addWidget(m_skills, 1);

    m_advanced = new QToolButton;
    m_advanced->setToolTip(tr("Advanced filters"));
    m_advanced->setFixedSize(28, 24);
    connect(m_advanced, &QToolButton::clicked, this, &TradeloomSidebarView::showAdvancedFilters);
    filterBar->addWidget(m_advanced);

    m_apply = new QToolButton;
    m_apply->setIcon(symbolIcon(QStringLiteral("arrow.clockwise")));
    m_apply->setToolTip(tr("Apply filters"));
    m_apply->setFixedSize(28, 24);
    connect(m_apply, &QToolButton::clicked, this, [this] {
        if (m_appState)
            m_appState->refresh();
    });
    filterBar->addWidget(m_apply);
    layout->addLayout(filterBar);

    // Save and Clear.
    auto *saveRow = new QHBoxLayout;
    saveRow->setSpacing(8);
    m_save = new QPushButton(symbolIcon(QStringLiteral("bookmark")), tr("Save"));
    m_clear = new QPushButton(symbolIcon(QStringLiteral("xmark.circle")), tr("Clear"));
    for (QPushButton *button : {m_save, m_clear}) {
        button->setMinimumWidth(78);
        button->setAutoDefault(false);
        QFont caption = button->font();
        caption.setPointSizeF(caption.pointSizeF() - 1.5);
        button->setFont(caption);
    }
    connect(m_save, &QPushButton::clicked, this, &TradeloomSidebarView::openSaveSearchSheet);
    connect(m_clear, &QPushButton::clicked, this, &TradeloomSidebarView::clearFilters);
    saveRow->addWidget(m_save);
    saveRow->addStretch(1);
    saveRow->addWidget(m_clear);
    layout->addLayout(saveRow);
    return section;
}

QWidget *TradeloomSidebarView::buildHeaderRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 22, 10, 6);
    layout->setSpacing(10);
    auto *title = new QLabel(tr("Knackmap community"));
    QFont subheadline = title->font();
    subheadline.setWeight(QFont::DemiBold);
    title->setFont(subheadline);
    title->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(title);
    layout->addStretch(1);

    m_sort = new QToolButton;
    m_sort->setIcon(symbolIcon(QStringLiteral("arrow.up.arrow.down")));
    m_sort->setIconSize(QSize(16, 16));
    m_sort->setFixedSize(24, 24);
    m_sort->setAutoRaise(true);
    m_sort->setToolTip(tr("Sort profiles"));
    m_sort->setPopupMode(QToolButton::InstantPopup);
    m_sort->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_sortMenu = new QMenu(m_sort);
    connect(m_sortMenu, &QMenu::aboutToShow, this, &TradeloomSidebarView::rebuildSortMenu);
    m_sort->setMenu(m_sortMenu);
    layout->addWidget(m_sort);

    m_count = new ProfileCountBadge;
    layout->addWidget(m_count);
    return row;
}

QString TradeloomSidebarView::skillsTitle(const QStringList &selectedSkills)
{
    if (selectedSkills.isEmpty())
        return tr("Skills");
    if (selectedSkills.size() == 1)
        return selectedSkills.first();
    return tr("%1 Skills").arg(selectedSkills.size());
}

void TradeloomSidebarView::syncFilterControls()
{
    if (!m_appState)
        return;
    const ProfileFilters filters = m_appState->filters();
    if (m_search->text() != filters.query)
        m_search->setText(filters.query);
    if (QAbstractButton *segment = m_scope->button(int(filters.scope)))
        segment->setChecked(true);
    m_skills->setText(actionText(skillsTitle(filters.selectedSkills)));
    m_advanced->setIcon(symbolIcon(filters.hasAdvancedFilters()
                                       ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                       : QStringLiteral("line.3.horizontal.decrease.circle")));
    m_apply->setEnabled(!m_appState->isLoading());
    const bool isDefault = filters.isDefault();
    m_save->setEnabled(!isDefault);
    m_clear->setEnabled(!isDefault);
    rebuildChips();
}

void TradeloomSidebarView::scheduleListUpdate()
{
    // Several inputs of the filtered list often change together; recompute once per event-loop turn.
    if (m_listUpdateQueued)
        return;
    m_listUpdateQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_listUpdateQueued = false;
        updateList();
    });
}

void TradeloomSidebarView::updateList()
{
    if (!m_appState)
        return;
    QList<TradeloomProfile> rows = m_appState->filteredProfiles();
    // Only the member's own row can differ from the directory copy.
    if (const auto own = m_appState->myProfile()) {
        for (TradeloomProfile &profile : rows) {
            if (profile.id == own->id)
                profile = *own;
        }
    }
    m_model->setProfiles(std::move(rows));
    m_count->setCount(int(m_model->rowCount()));
}

QStringList TradeloomSidebarView::chipTexts() const
{
    QStringList texts;
    for (const QLabel *chip : m_chips->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        texts << chip->text();
    return texts;
}

void TradeloomSidebarView::rebuildChips()
{
    const QStringList descriptions = m_appState ? m_appState->activeFilterDescriptions() : QStringList();
    if (descriptions == chipTexts())
        return;
    qDeleteAll(m_chips->findChildren<QLabel *>(Qt::FindDirectChildrenOnly));
    for (const QString &text : descriptions)
        m_chips->layout()->addWidget(new Chip(text, m_chips));
    m_chips->setVisible(!descriptions.isEmpty());
}

QList<QPushButton *> TradeloomSidebarView::savedSearchButtons() const
{
    return m_savedSection->findChildren<QPushButton *>();
}

void TradeloomSidebarView::rebuildSavedSearches()
{
    qDeleteAll(savedSearchButtons());
    if (!m_appState)
        return;
    const QList<SavedProfileSearch> searches = m_appState->savedSearches();
    m_savedSection->setVisible(!searches.isEmpty());
    for (const SavedProfileSearch &search : searches) {
        auto *row = new QPushButton(symbolIcon(QStringLiteral("bookmark")), actionText(search.name));
        row->setFlat(true);
        row->setAutoDefault(false);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 3px 4px; }"));
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        const QUuid id = search.id;
        const ProfileFilters filters = search.filters;
        connect(row, &QPushButton::clicked, this, [this, filters] {
            if (!m_appState)
                return;
            m_appState->setFilters(filters);
            m_appState->refresh();
        });
        connect(row, &QPushButton::customContextMenuRequested, this, [this, row, id](const QPoint &position) {
            QMenu menu;
            QAction *remove = menu.addAction(tr("Delete"));
            if (menu.exec(row->mapToGlobal(position)) == remove && m_appState)
                m_appState->deleteSavedSearch(id);
        });
        m_savedRows->addWidget(row);
    }
}

void TradeloomSidebarView::rebuildSkillsMenu()
{
    m_skillsMenu->clear();
    if (!m_appState)
        return;
    const QStringList names = m_appState->databaseSkillNames();
    if (names.isEmpty()) {
        m_skillsMenu->addAction(tr("No skills yet"))->setEnabled(false);
        return;
    }
    const QStringList selected = m_appState->filters().selectedSkills;
    const QIcon check = symbolIcon(QStringLiteral("checkmark"));
    for (const QString &name : names) {
        QAction *item = m_skillsMenu->addAction(actionText(name));
        if (selected.contains(name))
            item->setIcon(check);
        connect(item, &QAction::triggered, this, [this, name] {
            if (m_appState)
                m_appState->toggleSkillFilter(name);
        });
    }
}

void TradeloomSidebarView::rebuildSortMenu()
{
    m_sortMenu->clear();
    if (!m_appState)
        return;
    const ProfileSortOrder current = m_appState->filters().sortOrder;
    const ProfileSortOrder orders[] = {ProfileSortOrder::NameAscending, ProfileSortOrder::NameDescending,
                                       ProfileSortOrder::AccountType,   ProfileSortOrder::City,
                                       ProfileSortOrder::Country,       ProfileSortOrder::MostSkills};
    for (const ProfileSortOrder order : orders) {
        const QString symbol = order == current ? QStringLiteral("checkmark") : sortSymbol(order);
        QAction *item = m_sortMenu->addAction(symbolIcon(symbol), title(order));
        connect(item, &QAction::triggered, this, [this, order] {
            if (!m_appState || m_appState->filters().sortOrder == order)
                return;
            ProfileFilters filters = m_appState->filters();
            filters.sortOrder = order;
            m_appState->setFilters(filters);
        });
    }
}

void TradeloomSidebarView::activateRow(int row)
{
    const TradeloomProfile *profile = m_model->profileAt(row);
    if (profile && m_appState)
        m_appState->focusProfile(*profile, true);
}

void TradeloomSidebarView::showRowMenu(const QPoint &position)
{
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid())
        return;
    QMenu menu;
    QAction *show = menu.addAction(symbolIcon(QStringLiteral("mappin.and.ellipse")), tr("Show on Map"));
    if (menu.exec(m_list->viewport()->mapToGlobal(position)) == show)
        activateRow(index.row());
}

void TradeloomSidebarView::openSaveSearchSheet()
{
    if (m_saveSheet)
        return;
    auto *sheet = new SaveSearchSheet(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->onSave = [this, sheet] {
        if (m_appState)
            m_appState->saveCurrentSearch(sheet->name());
        sheet->accept();
    };
    m_saveSheet = sheet;
    sheet->open();
}

bool TradeloomSidebarView::showingSaveSearch() const
{
    return m_saveSheet && m_saveSheet->isVisible();
}

bool TradeloomSidebarView::showingAdvancedFilters() const
{
    return m_advancedPopover && m_advancedPopover->isVisible();
}

void TradeloomSidebarView::showAdvancedFilters()
{
    if (m_advancedPopover && m_advancedPopover->isVisible()) {
        m_advancedPopover->close();
        return;
    }
    auto *popover = new AdvancedFiltersPopover(m_appState, this);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    m_advancedPopover = popover;
    popover->showBeside(m_advanced);
}

void TradeloomSidebarView::clearFilters()
{
    if (!m_appState)
        return;
    m_appState->setFilters(ProfileFilters{});
    m_appState->refresh();
}
