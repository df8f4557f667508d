/*
 * Builds the sidebar: filter controls, filter chips, saved searches, a header row with sort menu
 * and count badge, an empty-state panel and the profile list, all placed in a HeaderedListView so
 * the controls scroll with the rows. Each control copies the app state's filters, changes one
 * field and hands them back through setFilters, or asks the state to refresh. The state's signals
 * come back through syncFilterControls, scheduleListUpdate, selectionChanged, updateEmptyState and
 * rebuildSavedSearches. List rebuilds are merged into one per event-loop turn, and
 * m_paintedSelectionRow records which row was last painted as selected, so a selection change
 * repaints only two rows.
 */
#include "app/TradeloomSidebarView.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AdvancedFiltersPopover.h"
#include "app/HeaderedListView.h"
#include "app/ProfileCountBadge.h"
#include "app/ProfileListModel.h"
#include "app/ProfileRowDelegate.h"
#include "app/SaveSearchSheet.h"
#include "model/RawEnum.h"
#include "platform/TextTools.h"
#include "platform/gui/ClearButton.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/FlowLayout.h"
#include "profile/ProfileChip.h"
#include "profile/ProfileStyle.h"
#include "profile/SearchableListPopup.h"
#include "profile/SegmentButton.h"
#include "state/TradeloomAppState.h"

using knackmap::platform::symbolIcon;
namespace style = knackmap::profile::style;

namespace {
// Gives the symbol name for each scope's segment. The return after the switch is only reached for
// a value that matches none of the cases, and it yields an empty name.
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

// Gives the sort menu's icon for each order. rebuildSortMenu uses this only for the orders that
// are not current; the current one shows a checkmark instead.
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

// Makes a section title label in the placeholder colour. It has no parent until the caller adds it
// to a layout, which then owns it.
QLabel *sectionHeader(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(style::font(style::TextStyle::Subheadline, QFont::DemiBold));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The profile rows. Arrow keys, Page Up and Down, Home and End move the selection as a click does;
// Return selects the row that has the keyboard.
class ProfileListView : public QListView
{
public:
    // Set by the sidebar to activateRow. When it is empty, the keys still move the current row but
    // nothing gets selected.
    std::function<void(int row)> activate;

protected:
    // Return or Enter is consumed only when a current row exists. Every other key goes to
    // QListView first, and the row is activated only when the current index actually moved. For
    // example, Down from row 4 scrolls to and activates row 5, while Down on the last row leaves
    // the index unchanged and activates nothing.
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
            if (activate)
                activate(currentIndex().row());
            return;
        }
        // Taken before the base handler runs, so a key that does not move the row does not select
        // it again.
        const QModelIndex before = currentIndex();
        QListView::keyPressEvent(event);
        const QModelIndex after = currentIndex();
        if (after.isValid() && after != before) {
            // The view does not follow its current row by itself (the map's selection moves it too).
            scrollTo(after);
            if (activate)
                activate(after.row());
        }
    }
};

// A saved search: its name cut with "…" to the sidebar's width, whole in the tooltip when cut (of a very long
// name, its beginning).
class SavedSearchButton : public QPushButton
{
public:
    // The button's own text is the whole shown name, with mnemonics escaped so that "&" appears
    // literally. paintEvent replaces it with the cut copy when drawing.
    SavedSearchButton(const QString &name, QWidget *parent = nullptr)
        : QPushButton(symbolIcon(QStringLiteral("bookmark")),
                      style::escapeMnemonic(TextTools::shownText(name)), parent),
          m_name(TextTools::shownText(name))
    {
        // A long name never widens the sidebar; it is cut instead.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Screen readers get the whole name even when the painted text is cut.
        setAccessibleName(m_name);
    }

protected:
    // Whether the name is cut depends on the width, so the tooltip is decided again after each
    // resize; it is empty whenever the name fits.
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        setToolTip(shownName() == m_name ? QString() : style::plainToolTip(m_name));
    }

    // Draws the standard push button from a style option whose text is the cut name rather than
    // the full text stored in the QPushButton.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = style::escapeMnemonic(shownName());
        painter.drawControl(QStyle::CE_PushButton, option);
    }

private:
    // The text gets the contents rect minus the icon width and 12 px more. For example, a 200 px
    // contents width with a 16 px icon leaves 172 px for the elided name. A negative room is held
    // at 0.
    QString shownName() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        const int room = contents.width() - iconSize().width() - 12;
        return fontMetrics().elidedText(m_name, Qt::ElideRight, std::max(0, room));
    }

    // The name after TextTools::shownText. shownName is compared with it to decide whether a
    // tooltip is needed.
    QString m_name;
};
} // namespace

TradeloomSidebarView::TradeloomSidebarView(TradeloomAppState *appState, QWidget *parent)
    : QWidget(parent), m_appState(appState)
{
    setObjectName(QStringLiteral("sidebar"));
    setWindowTitle(tr("Knackmap"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Everything above the rows scrolls away with them, so the rows get the room when there is little.
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("sidebarHeader"));
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(12, 10, 6, 0);
    layout->setSpacing(8);

    layout->addWidget(sectionHeader(tr("Filters")));
    layout->addWidget(buildSearchSection());

    // The chips wrap over as many rows as they need, 6 px apart. rebuildChips fills them from the
    // state's filter descriptions.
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
    // Holds only SavedSearchButtons. rebuildSavedSearches deletes them by finding the section's
    // push-button children, so no other QPushButton may be added to this section.
    m_savedRows = new QVBoxLayout;
    m_savedRows->setSpacing(0);
    savedLayout->addLayout(m_savedRows);
    // This label's visibility is set here only, from the state at construction;
    // rebuildSavedSearches changes the section's visibility but not this label's.
    m_savedUnreadable = new QLabel(tr("Some saved searches could not be read."));
    m_savedUnreadable->setObjectName(QStringLiteral("savedSearchesUnreadable"));
    m_savedUnreadable->setTextFormat(Qt::PlainText);
    m_savedUnreadable->setWordWrap(true);
    m_savedUnreadable->setForegroundRole(QPalette::PlaceholderText);
    m_savedUnreadable->setVisible(appState->someSavedSearchesUnreadable());
    savedLayout->addWidget(m_savedUnreadable);
    // Its visibility follows savedSearchesUnsaved each time rebuildSavedSearches runs.
    m_savedUnsaved = new QLabel(tr("Your saved searches could not be saved."));
    m_savedUnsaved->setObjectName(QStringLiteral("savedSearchesUnsaved"));
    m_savedUnsaved->setTextFormat(Qt::PlainText);
    m_savedUnsaved->setWordWrap(true);
    m_savedUnsaved->setForegroundRole(QPalette::PlaceholderText);
    savedLayout->addWidget(m_savedUnsaved);
    layout->addWidget(m_savedSection);

    // Builds m_sort and m_count. The setTabOrder call and the updating-delay handlers below rely
    // on these two existing.
    layout->addWidget(buildHeaderRow());

    m_emptyState = new QWidget;
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto *emptyLayout = new QVBoxLayout(m_emptyState);
    emptyLayout->setContentsMargins(8, 18, 14, 18);
    emptyLayout->setSpacing(6);
    m_emptyTitle = new QLabel;
    m_emptyTitle->setObjectName(QStringLiteral("emptyStateTitle"));
    m_emptyTitle->setFont(style::font(style::TextStyle::Headline));
    m_emptyTitle->setWordWrap(true);
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(m_emptyTitle);
    m_emptyDetail = new QLabel;
    m_emptyDetail->setObjectName(QStringLiteral("emptyStateDetail"));
    m_emptyDetail->setWordWrap(true);
    m_emptyDetail->setAlignment(Qt::AlignHCenter);
    m_emptyDetail->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(m_emptyDetail);
    m_emptyAction = new QPushButton;
    m_emptyAction->setObjectName(QStringLiteral("emptyStateAction"));
    m_emptyAction->setAutoDefault(false);
    // Runs whichever handler updateEmptyState stored last. The loading case stores none, so a
    // click then does nothing.
    connect(m_emptyAction, &QPushButton::clicked, this, [this] {
        if (m_emptyActionHandler)
            m_emptyActionHandler();
    });
    emptyLayout->addWidget(m_emptyAction, 0, Qt::AlignHCenter);
    m_emptyState->hide();
    layout->addWidget(m_emptyState);

    m_model = new ProfileListModel(this);
    m_delegate = new ProfileRowDelegate(this);
    // Each paint asks the state for the selected ID, so the highlight follows the state rather
    // than a view selection, which is turned off below.
    m_delegate->selectedProfileID = [this]() -> std::optional<qint64> {
        return m_appState ? m_appState->selectedProfileID() : std::nullopt;
    };
    // Keyboard choices reach activateRow through activate, the same way clicks do.
    auto *list = new ProfileListView;
    list->activate = [this](int row) { activateRow(row); };
    m_list = list;
    m_list->setObjectName(QStringLiteral("profileList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    // Every row has the same height, so the view never measures rows: long lists stay fast. It still places
    // every row after each new list, some 50 ms for a million rows: past 131,072 rows it places them a
    // part per turn (the scroll bar takes the whole length a few turns later).
    m_list->setUniformItemSizes(true);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(131'072);
    // The selection model carries only the current index for keyboard movement; the highlight is
    // drawn by the delegate.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // The keyboard's row follows the selection without scrolling the list under the member's eyes.
    m_list->setAutoScroll(false);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setAccessibleName(tr("Members"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport and the list paint no background of their own, so the sidebar's background
    // shows behind the rows.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { activateRow(index.row()); });
    connect(m_list, &QListView::customContextMenuRequested, this, &TradeloomSidebarView::showRowMenu);

    // HeaderedListView takes the header widget and the list together, which is what lets the
    // controls above scroll away with the rows.
    m_scroller = new HeaderedListView(header, m_list);
    m_scroller->setObjectName(QStringLiteral("sidebarScroller"));
    m_scroller->setListMargins(12, 6);
    outer->addWidget(m_scroller);
    // Tab moves from the sort button straight to the rows.
    setTabOrder(m_sort, m_list);

    connect(appState, &TradeloomAppState::filtersChanged, this, &TradeloomSidebarView::syncFilterControls);
    // Both signals only schedule a rebuild, so a filter change and a profile change that arrive in
    // the same turn rebuild the list once.
    connect(appState, &TradeloomAppState::filteredProfilesChanged, this,
            &TradeloomSidebarView::scheduleListUpdate);
    connect(appState, &TradeloomAppState::myProfileChanged, this, &TradeloomSidebarView::scheduleListUpdate);
    // The badge shows its updating state only if the list is still pending 150 ms after it began,
    // so recomputations faster than that never flash it.
    m_updatingDelay.setSingleShot(true);
    m_updatingDelay.setInterval(150);
    connect(&m_updatingDelay, &QTimer::timeout, this,
            [this] { m_count->setUpdating(m_appState && m_appState->isFilteredListPending()); });
    // Each change to pending restarts the delay; the end of pending cancels it and clears the
    // badge at once.
    connect(appState, &TradeloomAppState::filteredListPendingChanged, this, [this] {
        if (m_appState->isFilteredListPending()) {
            m_updatingDelay.start();
        } else {
            m_updatingDelay.stop();
            m_count->setUpdating(false);
        }
    });
    connect(appState, &TradeloomAppState::selectedProfileIDChanged, this,
            &TradeloomSidebarView::selectionChanged);
    connect(appState, &TradeloomAppState::sessionChanged, this, &TradeloomSidebarView::updateEmptyState);
    connect(appState, &TradeloomAppState::directoryStatusChanged, this,
            &TradeloomSidebarView::updateEmptyState);
    connect(appState, &TradeloomAppState::savedSearchesChanged, this,
            &TradeloomSidebarView::rebuildSavedSearches);
    connect(appState, &TradeloomAppState::savedSearchesUnsavedChanged, this,
            &TradeloomSidebarView::rebuildSavedSearches);
    connect(appState, &TradeloomAppState::isLoadingChanged, this, &TradeloomSidebarView::syncFilterControls);

    // syncFilterControls sets the controls and the chips, then the saved searches are built, and
    // updateList runs directly rather than scheduled, so the first paint already has rows.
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
    knackmap::platform::enableClearButton(m_search, tr("Clear search"));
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

    // The scope picker: one checkable segment per scope, read as one choice of three.
    auto *scopePicker = new QWidget;
    scopePicker->setObjectName(QStringLiteral("scopePicker"));
    scopePicker->setAccessibleName(tr("Scope"));
    auto *scopeRow = new QHBoxLayout(scopePicker);
    scopeRow->setContentsMargins(0, 0, 0, 0);
    scopeRow->setSpacing(0);
    // Each segment's id is int(scope); syncFilterControls finds the segment to check by the same
    // id, and the idClicked handler casts it back.
    m_scope = new QButtonGroup(this);
    m_scope->setExclusive(true);
    // The segments appear in the order that allCases returns.
    for (const ProfileScopeFilter scope : allCases<ProfileScopeFilter>()) {
        auto *segment = new knackmap::profile::SegmentButton;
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
    layout->addWidget(scopePicker);

    // The filter bar: skills menu, advanced filters, apply.
    auto *filterBar = new QHBoxLayout;
    filterBar->setSpacing(8);
    m_skills = new QToolButton;
    m_skills->setObjectName(QStringLiteral("skillsMenuButton"));
    m_skills->setIcon(symbolIcon(QStringLiteral("tag")));
    m_skills->setIconSize(QSize(14, 14));
    m_skills->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_skills->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_skills->setAccessibleName(tr("Skills"));
    connect(m_skills, &QToolButton::clicked, this, &TradeloomSidebarView::openSkillsPopup);
    filterBar->addWidget(m_skills, 1);
    // The popup belongs to the sidebar and lives as long as it does; openSkillsPopup loads its
    // items each time it opens.
    m_skillsPopup = new knackmap::profile::SearchableListPopup(this);
    m_skillsPopup->setObjectName(QStringLiteral("skillsPopup"));
    m_skillsPopup->setPlaceholderText(tr("Search skills"));
    m_skillsPopup->setEmptyText(tr("No skills yet"));
    // Several skills can be chosen in one go; Esc or a click elsewhere closes the list.
    m_skillsPopup->setStaysOpen(true);
    // The predicate reads the filters anew on each call, so the marks follow every toggle while
    // the list stays open.
    m_skillsPopup->setMarked([this](const QString &name) {
        return m_appState && m_appState->filters().selectedSkills.contains(name);
    });
    // Choosing a skill that is already marked removes it from the filter, since the state toggles
    // it.
    connect(m_skillsPopup, &knackmap::profile::SearchableListPopup::chosen, this,
            [this](const QString &name) {
                if (m_appState)
                    m_appState->toggleSkillFilter(name);
            });

    // Its icon is set by syncFilterControls, which picks the filled symbol whenever advanced
    // filters are active.
    m_advanced = new QToolButton;
    m_advanced->setObjectName(QStringLiteral("advancedFiltersButton"));
    m_advanced->setToolTip(tr("Advanced filters"));
    m_advanced->setAccessibleName(m_advanced->toolTip());
    m_advanced->setIconSize(QSize(16, 16));
    m_advanced->setFixedSize(28, 24);
    connect(m_advanced, &QToolButton::clicked, this, &TradeloomSidebarView::toggleAdvancedFilters);
    filterBar->addWidget(m_advanced);

    m_apply = new QToolButton;
    m_apply->setObjectName(QStringLiteral("applyFiltersButton"));
    m_apply->setIcon(symbolIcon(QStringLiteral("arrow.clockwise")));
    m_apply->setIconSize(QSize(16, 16));
    m_apply->setToolTip(tr("Apply filters"));
    m_apply->setAccessibleName(m_apply->toolTip());
    m_apply->setFixedSize(28, 24);
    // Disabled by syncFilterControls while the state is loading.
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
    m_sort->setAccessibleName(m_sort->toolTip());
    // The menu opens on press; the style sheet hides the menu arrow so only the icon shows.
    m_sort->setPopupMode(QToolButton::InstantPopup);
    m_sort->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_sortMenu = new QMenu(m_sort);
    // The menu is rebuilt each time it opens, so the checkmark always marks the current order.
    connect(m_sortMenu, &QMenu::aboutToShow, this, &TradeloomSidebarView::rebuildSortMenu);
    m_sort->setMenu(m_sortMenu);
    layout->addWidget(m_sort);

    m_count = new ProfileCountBadge;
    layout->addWidget(m_count);
    return row;
}

// No skills gives "Skills", one gives that skill's shown name, and several give a translated
// count; for example, three skills give "3 Skills" through the %n plural form.
QString TradeloomSidebarView::skillsTitle(const QStringList &selectedSkills)
{
    if (selectedSkills.isEmpty())
        return tr("Skills");
    if (selectedSkills.size() == 1)
        return TextTools::shownText(selectedSkills.first());
    return tr("%n Skill(s)", nullptr, int(selectedSkills.size()));
}

// Runs on filtersChanged and isLoadingChanged and copies the state into every control, then
// refreshes the chips and the empty state.
void TradeloomSidebarView::syncFilterControls()
{
    if (!m_appState)
        return;
    const ProfileFilters filters = m_appState->filters();
    // Comparing before setText keeps the cursor and any text selection in place when the state
    // echoes back what the user just typed.
    if (m_search->text() != filters.query)
        m_search->setText(filters.query);
    // An id with no segment gives null, and then no segment's check is changed.
    if (QAbstractButton *segment = m_scope->button(int(filters.scope)))
        segment->setChecked(true);
    // Escaped so that an "&" in a skill name is not read as a shortcut.
    m_skills->setText(style::escapeMnemonic(skillsTitle(filters.selectedSkills)));
    const QString advancedSymbol = filters.hasAdvancedFilters()
                                       ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                       : QStringLiteral("line.3.horizontal.decrease.circle");
    // The current symbol name is stored as a dynamic property, so the icon is rebuilt only when
    // the advanced state flips.
    if (m_advanced->property("symbolName").toString() != advancedSymbol) {
        m_advanced->setProperty("symbolName", advancedSymbol);
        m_advanced->setIcon(symbolIcon(advancedSymbol));
    }
    m_apply->setEnabled(!m_appState->isLoading());
    // Save and Clear stay disabled while the filters equal their defaults, when there is nothing
    // to save or clear.
    const bool isDefault = filters.isDefault();
    m_save->setEnabled(!isDefault);
    m_clear->setEnabled(!isDefault);
    rebuildChips();
    updateEmptyState();
}

void TradeloomSidebarView::scheduleListUpdate()
{
    // Several inputs of the filtered list often change together; recompute once per event-loop turn.
    if (m_listUpdateQueued)
        return;
    // The flag is cleared before updateList runs, so a signal raised during the update queues one
    // more turn instead of being lost.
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
    // Only the member's own row can differ from the directory copy: the model shows it in its place.
    m_model->setProfiles(m_appState->filteredProfiles(), m_appState->myProfile());
    // The badge counts the model's rows, including the member's own row in its place.
    m_count->setCount(int(m_model->rowCount()));
    // The new rows are painted whole.
    m_paintedSelectionRow = selectedRow();
    // selectedRow gives -1 when nothing is selected, and syncCurrentRow ignores negative rows.
    syncCurrentRow(*m_paintedSelectionRow);
    updateEmptyState();
}

// Gives -1 with no state or no selection. When the model still shows exactly the listing the state
// last made (the same base list and the same position data), the state's own index is used;
// otherwise the model looks the ID up.
int TradeloomSidebarView::selectedRow() const
{
    const std::optional<qint64> selected = m_appState ? m_appState->selectedProfileID() : std::nullopt;
    if (!selected)
        return -1;
    // The state finds the row in the list it made without walking a long list.
    const ProfileListing made = m_appState->filteredProfiles();
    const ProfileListing &shown = m_model->profiles();
    const bool current = made.base().isSameList(shown.base()) && made.positionData() == shown.positionData();
    return int(current ? m_appState->filteredRowOf(*selected) : m_model->rowOfProfile(*selected));
}

// NoUpdate moves the keyboard's row without selecting anything. With auto-scroll off, the list
// does not jump to that row either.
void TradeloomSidebarView::syncCurrentRow(int row)
{
    // The keyboard starts from the selected member, wherever the selection came from.
    if (row >= 0 && m_list->currentIndex().row() != row)
        m_list->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
}

// Before any list has been painted, m_paintedSelectionRow is empty and the whole viewport
// repaints. After that, only the old and new rows repaint; for example, a move from 3 to 7 updates
// the rects of rows 3 and 7, and a -1 is skipped.
void TradeloomSidebarView::selectionChanged()
{
    const int row = selectedRow();
    // Only the rows that lose and gain the selection change, while the rows stay those last painted.
    if (!m_paintedSelectionRow) {
        m_list->viewport()->update();
    } else {
        for (int changed : {*m_paintedSelectionRow, row}) {
            if (changed >= 0)
                m_list->viewport()->update(m_list->visualRect(m_model->index(changed)));
        }
    }
    m_paintedSelectionRow = row;
    syncCurrentRow(row);
}

// Empty whenever the panel is hidden, so callers can check the title without checking visibility.
QString TradeloomSidebarView::emptyStateTitle() const
{
    return m_emptyState->isHidden() ? QString() : m_emptyTitle->text();
}

// The first matching case wins, and the order sets priority: loading, then the directory status,
// then the scope, then the other filters. The copy everyone.isDefault() is true only when scope is
// the sole non-default filter, so Friends with a query of "x" skips "No friends yet" and reaches
// "No members match these filters".
void TradeloomSidebarView::updateEmptyState()
{
    if (!m_appState)
        return;
    const bool empty = m_model->rowCount() == 0;
    m_emptyState->setVisible(empty);
    if (!empty)
        return;
    const ProfileFilters filters = m_appState->filters();
    ProfileFilters everyone = filters;
    everyone.scope = ProfileScopeFilter::Everyone;
    // Reads the filters when clicked, not when the panel was built, so filters changed since then
    // are kept apart from the scope.
    const auto showEveryone = [this] {
        if (!m_appState)
            return;
        ProfileFilters widened = m_appState->filters();
        widened.scope = ProfileScopeFilter::Everyone;
        m_appState->setFilters(widened);
    };
    QString title;
    QString detail;
    QString action;
    std::function<void()> handler;
    const auto reload = [this] {
        if (m_appState)
            m_appState->refresh();
    };
    using Status = TradeloomAppState::DirectoryStatus;
    const Status status = m_appState->directoryStatus();
    // Loading takes priority over every status. It has no detail and no action, so both are hidden
    // below.
    if (m_appState->isLoading()) {
        title = tr("Loading members…");
    } else if (status == Status::UpdateRequired) {
        title = tr("Update required");
        detail = tr("This version of Knackmap can no longer list the members. Install the latest version to "
                    "see them again.");
    } else if (status == Status::AccountDeleted) {
        title = tr("Your account has been deleted");
        detail =
            tr("Your profile and everything that belonged to it are gone, and you are signed out. Reload "
               "to see the community.");
        action = tr("Reload");
        handler = reload;
    } else if (status == Status::LoadFailed && m_appState->profiles().isEmpty()) {
        title = tr("The directory could not be loaded");
        detail = tr("Check the connection, then reload to ask again.");
        action = tr("Reload");
        handler = reload;
    } else if (filters.scope == ProfileScopeFilter::Friends && !m_appState->isSignedIn()) {
        title = tr("Sign in to see your friends");
        detail = tr("Your friends are listed here once you are signed in. Choose Everyone to see the whole "
                    "community.");
        action = tr("Show Everyone");
        handler = showEveryone;
    } else if (filters.scope == ProfileScopeFilter::Friends && everyone.isDefault()) {
        title = tr("No friends yet");
        detail = tr("Send a friend request from a member's card; friends are listed here once they accept. "
                    "Choose Everyone to see the whole community.");
        action = tr("Show Everyone");
        handler = showEveryone;
    } else if (filters.scope == ProfileScopeFilter::MapArea && everyone.isDefault()) {
        title = tr("Nobody in this map area");
        detail = tr("Move or zoom out the map, or choose Everyone to see the whole community.");
        action = tr("Show Everyone");
        handler = showEveryone;
    } else if (!filters.isDefault()) {
        title = tr("No members match these filters");
        detail = tr("Change the search or the filters, or clear them to see everyone.");
        action = tr("Clear Filters");
        handler = [this] { clearFilters(); };
    } else if (status == Status::Loaded) {
        title = tr("Nobody is listed yet");
        detail = tr("The directory has no members to show yet. Reload to ask again.");
        action = tr("Reload");
        handler = reload;
    } else {
        title = tr("No members to show");
        detail = tr("The directory has not been loaded yet. Reload to ask for it.");
        action = tr("Reload");
        handler = reload;
    }
    m_emptyTitle->setText(title);
    m_emptyDetail->setText(detail);
    m_emptyDetail->setVisible(!detail.isEmpty());
    m_emptyAction->setText(action);
    m_emptyAction->setVisible(!action.isEmpty());
    // Replaced each time, so the button never runs the handler of an earlier state.
    m_emptyActionHandler = std::move(handler);
}

// Only the chips directly under m_chips are counted, so rebuildChips can compare against the
// state's descriptions in the same order.
QStringList TradeloomSidebarView::chipTexts() const
{
    QStringList texts;
    for (const auto *chip :
         m_chips->findChildren<knackmap::profile::ProfileChip *>(Qt::FindDirectChildrenOnly))
        texts << chip->title();
    return texts;
}

// syncFilterControls runs on every loading change as well, so an unchanged list of descriptions
// returns early instead of recreating the same chips.
void TradeloomSidebarView::rebuildChips()
{
    const QStringList descriptions = m_appState ? m_appState->activeFilterDescriptions() : QStringList();
    if (descriptions == chipTexts())
        return;
    // Deleting a chip also removes it from the flow layout before the new ones are added.
    qDeleteAll(m_chips->findChildren<knackmap::profile::ProfileChip *>(Qt::FindDirectChildrenOnly));
    const QFont font = style::font(style::TextStyle::Caption, QFont::Medium);
    for (const QString &text : descriptions)
        m_chips->layout()->addWidget(new knackmap::profile::ProfileChip(text, QString(), font, m_chips));
    m_chips->setVisible(!descriptions.isEmpty());
}

// Finds every push button under the section at any depth; in this section, the only push buttons
// are the saved-search rows.
QList<QPushButton *> TradeloomSidebarView::savedSearchButtons() const
{
    return m_savedSection->findChildren<QPushButton *>();
}

void TradeloomSidebarView::rebuildSavedSearches()
{
    // Deleted before the null check, so the old rows are gone even when the state no longer
    // exists.
    qDeleteAll(savedSearchButtons());
    if (!m_appState)
        return;
    const QList<SavedProfileSearch> searches = m_appState->savedSearches();
    // Shown too when none could be read or the list could not be saved, so that the member learns why
    // their searches are missing, or will be.
    m_savedUnsaved->setVisible(m_appState->savedSearchesUnsaved());
    m_savedSection->setVisible(!searches.isEmpty() || m_appState->someSavedSearchesUnreadable() ||
                               m_appState->savedSearchesUnsaved());
    for (const SavedProfileSearch &search : searches) {
        // Created with no parent; adding it to m_savedRows below gives it one inside the section.
        auto *row = new SavedSearchButton(search.name);
        row->setFlat(true);
        row->setAutoDefault(false);
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 3px 4px; }"));
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        // The ID and filters are copied into the handlers, so a click applies the filters exactly
        // as saved and then asks the server, as Return does.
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
            // Guarded by a QPointer, so choosing Delete after the state is gone does nothing; the
            // menu deletes itself once closed.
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

// The skill names are fetched from the state each time the popup opens.
void TradeloomSidebarView::openSkillsPopup()
{
    if (!m_appState)
        return;
    m_skillsPopup->setItems(m_appState->databaseSkillNames());
    m_skillsPopup->popup(m_skills);
}

void TradeloomSidebarView::rebuildSortMenu()
{
    m_sortMenu->clear();
    if (!m_appState)
        return;
    const ProfileSortOrder current = m_appState->filters().sortOrder;
    for (const ProfileSortOrder order : allCases<ProfileSortOrder>()) {
        // The current order shows a checkmark in place of its own symbol; the action's data holds
        // int(order).
        const QString symbol = order == current ? QStringLiteral("checkmark") : sortSymbol(order);
        QAction *item = m_sortMenu->addAction(symbolIcon(symbol), title(order));
        item->setData(int(order));
        connect(item, &QAction::triggered, this, [this, order] {
            // Picking the order already in use changes nothing and emits nothing.
            if (!m_appState || m_appState->filters().sortOrder == order)
                return;
            ProfileFilters filters = m_appState->filters();
            filters.sortOrder = order;
            m_appState->setFilters(filters);
        });
    }
}

// When profileAt gives null or the state is gone, nothing happens.
void TradeloomSidebarView::activateRow(int row)
{
    const TradeloomProfile *profile = m_model->profileAt(row);
    if (profile && m_appState)
        m_appState->focusProfile(*profile, true);
}

// Only the row under the pointer gets a menu; a click on empty space returns. The profile ID is
// kept rather than the row, so the row is looked up again when the action fires, even if the list
// changed meanwhile.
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

// Only one sheet at a time. The name the user types is mirrored into m_savedSearchName and shown
// again the next time the sheet opens; only closeSaveSearchSheet clears it.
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

// The pointer is cleared before finish(), so a second call during or after finishing finds no
// sheet and only clears the name.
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

// A second click closes the open popover. Each opening creates a new popover bound to the state,
// and it is deleted when closed.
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

// Resets to default filters and then asks the server again, as the empty state's Clear Filters and
// the Clear button both do.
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
