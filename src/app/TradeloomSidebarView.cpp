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
#include "model/RawEnum.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/FlowLayout.h"
#include "profile/ProfileChip.h"
#include "profile/ProfileStyle.h"
#include "state/TradeloomAppState.h"

using knackmap::platform::symbolIcon;
namespace style = knackmap::profile::style;

namespace {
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

QLabel *sectionHeader(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(style::font(style::TextStyle::Subheadline, QFont::DemiBold));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
} // namespace

TradeloomSidebarView::TradeloomSidebarView(TradeloomAppState *appState, QWidget *parent)
    : QWidget(parent), m_appState(appState)
{
    setObjectName(QStringLiteral("sidebar"));
    setWindowTitle(tr("Knackmap"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 6, 0);
    layout->setSpacing(8);

    layout->addWidget(sectionHeader(tr("Filters")));
    layout->addWidget(buildSearchSection());

    m_chips = new QWidget;
    m_chips->setObjectName(QStringLiteral("filterChips"));
    new knackmap::profile::FlowLayout(6, m_chips);
    m_chips->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chips);

    m_savedSection = new QWidget;
    m_savedSection->setObjectName(QStringLiteral("savedSearches"));
    auto *savedLayout = new QVBoxLayout(m_savedSection);
    savedLayout->setContentsMargins(0, 6, 0, 0);
    savedLayout->setSpacing(2);
    savedLayout->addWidget(sectionHeader(tr("Saved Searches")));
    m_savedRows = new QVBoxLayout;
    m_savedRows->setSpacing(0);
    savedLayout->addLayout(m_savedRows);
    layout->addWidget(m_savedSection);

    layout->addWidget(buildHeaderRow());

    m_model = new ProfileListModel(this);
    m_delegate = new ProfileRowDelegate(this);
    m_delegate->selectedProfileID = [this]() -> std::optional<qint64> {
        return m_appState ? m_appState->selectedProfileID() : std::nullopt;
    };
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("profileList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    // Every row has the same height, so the view never measures rows: long lists stay fast.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { activateRow(index.row()); });
    connect(m_list, &QListView::activated, this,
            [this](const QModelIndex &index) { activateRow(index.row()); });
    connect(m_list, &QListView::customContextMenuRequested, this, &TradeloomSidebarView::showRowMenu);
    layout->addWidget(m_list, 1);

    connect(appState, &TradeloomAppState::filtersChanged, this, &TradeloomSidebarView::syncFilterControls);
    connect(appState, &TradeloomAppState::filteredProfilesChanged, this,
            &TradeloomSidebarView::scheduleListUpdate);
    connect(appState, &TradeloomAppState::myProfileChanged, this, &TradeloomSidebarView::scheduleListUpdate);
    connect(appState, &TradeloomAppState::selectedProfileIDChanged, m_list->viewport(),
            qOverload<>(&QWidget::update));
    connect(appState, &TradeloomAppState::savedSearchesChanged, this,
            &TradeloomSidebarView::rebuildSavedSearches);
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
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(tr("Name, language, Mac"));
    m_search->setAccessibleName(tr("Search"));
    m_search->setClearButtonEnabled(true);
    // Typing narrows the loaded list at once; only Return asks the server.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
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
    for (const ProfileScopeFilter scope : allCases<ProfileScopeFilter>()) {
        auto *segment = new QToolButton;
        segment->setCheckable(true);
        segment->setText(title(scope));
        segment->setIcon(symbolIcon(scopeSymbol(scope)));
        segment->setIconSize(QSize(14, 14));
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
    m_skills->setObjectName(QStringLiteral("skillsMenuButton"));
    m_skills->setIcon(symbolIcon(QStringLiteral("tag")));
    m_skills->setIconSize(QSize(14, 14));
    m_skills->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_skills->setPopupMode(QToolButton::InstantPopup);
    m_skills->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_skillsMenu = new QMenu(m_skills);
    connect(m_skillsMenu, &QMenu::aboutToShow, this, &TradeloomSidebarView::rebuildSkillsMenu);
    m_skills->setMenu(m_skillsMenu);
    filterBar->addWidget(m_skills, 1);

    m_advanced = new QToolButton;
    m_advanced->setObjectName(QStringLiteral("advancedFiltersButton"));
    m_advanced->setToolTip(tr("Advanced filters"));
    m_advanced->setIconSize(QSize(16, 16));
    m_advanced->setFixedSize(28, 24);
    connect(m_advanced, &QToolButton::clicked, this, &TradeloomSidebarView::toggleAdvancedFilters);
    filterBar->addWidget(m_advanced);

    m_apply = new QToolButton;
    m_apply->setObjectName(QStringLiteral("applyFiltersButton"));
    m_apply->setIcon(symbolIcon(QStringLiteral("arrow.clockwise")));
    m_apply->setIconSize(QSize(16, 16));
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
        button->setFont(style::font(style::TextStyle::Caption));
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
    layout->addWidget(sectionHeader(tr("Knackmap community")));
    layout->addStretch(1);

    m_sort = new QToolButton;
    m_sort->setObjectName(QStringLiteral("sortMenuButton"));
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
    m_skills->setText(style::escapeMnemonic(skillsTitle(filters.selectedSkills)));
    const QString advancedSymbol = filters.hasAdvancedFilters()
                                       ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                       : QStringLiteral("line.3.horizontal.decrease.circle");
    if (m_advanced->property("symbolName").toString() != advancedSymbol) {
        m_advanced->setProperty("symbolName", advancedSymbol);
        m_advanced->setIcon(symbolIcon(advancedSymbol));
    }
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
    // Only the member's own row can differ from the directory copy. Rows are written only when it does:
    // writing to the shared list copies all of it.
    if (const auto own = m_appState->myProfile()) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const TradeloomProfile &profile = rows.at(i);
            if (profile.id != own->id)
                continue;
            TradeloomProfile shown = m_appState->displayedProfile(profile);
            if (shown != profile)
                rows[i] = std::move(shown);
        }
    }
    m_model->setProfiles(std::move(rows));
    m_count->setCount(int(m_model->rowCount()));
}

QStringList TradeloomSidebarView::chipTexts() const
{
    QStringList texts;
    for (const auto *chip :
         m_chips->findChildren<knackmap::profile::ProfileChip *>(Qt::FindDirectChildrenOnly))
        texts << chip->title();
    return texts;
}

void TradeloomSidebarView::rebuildChips()
{
    const QStringList descriptions = m_appState ? m_appState->activeFilterDescriptions() : QStringList();
    if (descriptions == chipTexts())
        return;
    qDeleteAll(m_chips->findChildren<knackmap::profile::ProfileChip *>(Qt::FindDirectChildrenOnly));
    const QFont font = style::font(style::TextStyle::Caption, QFont::Medium);
    for (const QString &text : descriptions)
        m_chips->layout()->addWidget(new knackmap::profile::ProfileChip(text, QString(), font, m_chips));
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
        auto *row =
            new QPushButton(symbolIcon(QStringLiteral("bookmark")), style::escapeMnemonic(search.name));
        row->setFlat(true);
        row->setAutoDefault(false);
        row->setCursor(Qt::PointingHandCursor);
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
            auto *menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction *remove = menu->addAction(tr("Delete"));
            const QPointer<TradeloomAppState> state = m_appState;
            connect(remove, &QAction::triggered, this, [state, id] {
                if (state)
                    state->deleteSavedSearch(id);
            });
            menu->popup(row->mapToGlobal(position));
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
        QAction *item = m_skillsMenu->addAction(style::escapeMnemonic(name));
        item->setData(name);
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
    for (const ProfileSortOrder order : allCases<ProfileSortOrder>()) {
        const QString symbol = order == current ? QStringLiteral("checkmark") : sortSymbol(order);
        QAction *item = m_sortMenu->addAction(symbolIcon(symbol), title(order));
        item->setData(int(order));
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
    const qint64 id = index.data(ProfileListModel::ProfileIdRole).toLongLong();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *show = menu->addAction(symbolIcon(QStringLiteral("mappin.and.ellipse")), tr("Show on Map"));
    connect(show, &QAction::triggered, this, [this, id] { activateRow(m_model->rowOfProfile(id)); });
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

void TradeloomSidebarView::openSaveSearchSheet()
{
    if (m_saveSheet)
        return;
    auto *sheet = new SaveSearchSheet(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setName(m_savedSearchName);
    connect(sheet, &SaveSearchSheet::nameChanged, this,
            [this](const QString &name) { m_savedSearchName = name; });
    sheet->onSave = [this] {
        if (m_appState)
            m_appState->saveCurrentSearch(m_savedSearchName);
        closeSaveSearchSheet();
    };
    sheet->onCancel = [this] { closeSaveSearchSheet(); };
    m_saveSheet = sheet;
    sheet->open();
}

void TradeloomSidebarView::closeSaveSearchSheet()
{
    m_savedSearchName.clear();
    if (SaveSearchSheet *sheet = m_saveSheet) {
        m_saveSheet = nullptr;
        sheet->finish();
    }
}

bool TradeloomSidebarView::showingSaveSearch() const
{
    return m_saveSheet && m_saveSheet->isVisible();
}

bool TradeloomSidebarView::showingAdvancedFilters() const
{
    return m_advancedPopover && m_advancedPopover->isVisible();
}

void TradeloomSidebarView::toggleAdvancedFilters()
{
    if (showingAdvancedFilters()) {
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

AdvancedFiltersPopover *TradeloomSidebarView::advancedFiltersPopover() const
{
    return m_advancedPopover;
}

SaveSearchSheet *TradeloomSidebarView::saveSearchSheet() const
{
    return m_saveSheet;
}
