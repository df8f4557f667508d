#pragma once

#include <optional>

#include <functional>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class AdvancedFiltersPopover;
class HeaderedListView;
class ProfileCountBadge;
class ProfileListModel;
class ProfileRowDelegate;
class SaveSearchSheet;
class TradeloomAppState;

namespace knackmap::profile {
class SearchableListPopup;
} // namespace knackmap::profile

// The sidebar: search, scope, filters, saved searches, the sort menu and count, and the profile list,
// scrolled as one list. The rows can be reached with Tab; the arrow keys select as a click does.
class TradeloomSidebarView : public QWidget
{
    Q_OBJECT

public:
    explicit TradeloomSidebarView(TradeloomAppState *appState, QWidget *parent = nullptr);

    bool showingAdvancedFilters() const;
    bool showingSaveSearch() const;
    QString savedSearchName() const { return m_savedSearchName; }

    QLineEdit *searchField() const { return m_search; }
    QButtonGroup *scopePicker() const { return m_scope; }
    QToolButton *skillsMenuButton() const { return m_skills; }
    // The skills to filter by: a searchable list, fast for catalogs of any size.
    knackmap::profile::SearchableListPopup *skillsPopup() const { return m_skillsPopup; }
    QToolButton *advancedFiltersButton() const { return m_advanced; }
    QToolButton *applyButton() const { return m_apply; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *clearButton() const { return m_clear; }
    QToolButton *sortMenuButton() const { return m_sort; }
    QMenu *sortMenu() const { return m_sortMenu; }
    QWidget *savedSearchesSection() const { return m_savedSection; }
    QList<QPushButton *> savedSearchButtons() const;
    QStringList chipTexts() const;
    ProfileCountBadge *countBadge() const { return m_count; }
    QListView *profileList() const { return m_list; }
    HeaderedListView *scroller() const { return m_scroller; }
    // Why the list is empty and how to change that; hidden while there are rows.
    QWidget *emptyState() const { return m_emptyState; }
    QString emptyStateTitle() const;
    QPushButton *emptyStateButton() const { return m_emptyAction; }
    ProfileListModel *profileModel() const { return m_model; }
    AdvancedFiltersPopover *advancedFiltersPopover() const;
    SaveSearchSheet *saveSearchSheet() const;

    // "Skills", the one selected name, or "N Skills".
    static QString skillsTitle(const QStringList &selectedSkills);

    void openSaveSearchSheet();
    void clearFilters();
    void toggleAdvancedFilters();
    // Opens the skills list, filled from the current state.
    void openSkillsPopup();
    // Fill the sort menu from the current state (also done each time it opens).
    void rebuildSortMenu();
    // Selects the row's profile and moves the map to it (a click, or "Show on Map").
    void activateRow(int row);

private:
    QWidget *buildSearchSection();
    QWidget *buildHeaderRow();
    void syncFilterControls();
    void scheduleListUpdate();
    void updateList();
    void updateEmptyState();
    int selectedRow() const; // -1: none, or not among the rows
    void syncCurrentRow(int row);
    void selectionChanged();
    void rebuildChips();
    void rebuildSavedSearches();
    void showRowMenu(const QPoint &position);
    void closeSaveSearchSheet();

    QPointer<TradeloomAppState> m_appState;
    QLineEdit *m_search = nullptr;
    QButtonGroup *m_scope = nullptr;
    QToolButton *m_skills = nullptr;
    knackmap::profile::SearchableListPopup *m_skillsPopup = nullptr;
    QToolButton *m_advanced = nullptr;
    QToolButton *m_apply = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_clear = nullptr;
    QWidget *m_chips = nullptr;
    QWidget *m_savedSection = nullptr;
    QVBoxLayout *m_savedRows = nullptr;
    QLabel *m_savedUnreadable = nullptr;
    QLabel *m_savedUnsaved = nullptr;
    QToolButton *m_sort = nullptr;
    QMenu *m_sortMenu = nullptr;
    ProfileCountBadge *m_count = nullptr;
    QListView *m_list = nullptr;
    // The row last painted selected (-1: none), unknown until the rows are first set.
    std::optional<int> m_paintedSelectionRow;
    ProfileListModel *m_model = nullptr;
    ProfileRowDelegate *m_delegate = nullptr;
    HeaderedListView *m_scroller = nullptr;
    QWidget *m_emptyState = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyDetail = nullptr;
    QPushButton *m_emptyAction = nullptr;
    std::function<void()> m_emptyActionHandler;
    QPointer<AdvancedFiltersPopover> m_advancedPopover;
    QPointer<SaveSearchSheet> m_saveSheet;
    QString m_savedSearchName;
    bool m_listUpdateQueued = false;
    // A list made on workers shows the count as updating only once that takes a noticeable while.
    QTimer m_updatingDelay;
};
