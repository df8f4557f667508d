#pragma once

#include <QPointer>
#include <QWidget>

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class AdvancedFiltersPopover;
class ProfileCountBadge;
class ProfileListModel;
class ProfileRowDelegate;
class TradeloomAppState;
struct TradeloomProfile;

// The sidebar: search, scope, filters, saved searches, the sort menu and count, and the profile list.
class TradeloomSidebarView : public QWidget
{
    Q_OBJECT

public:
    explicit TradeloomSidebarView(TradeloomAppState *appState, QWidget *parent = nullptr);

    bool showingAdvancedFilters() const;
    bool showingSaveSearch() const;

    // For tests and the menus.
    QLineEdit *searchField() const { return m_search; }
    QButtonGroup *scopePicker() const { return m_scope; }
    QToolButton *skillsMenuButton() const { return m_skills; }
    QToolButton *advancedFiltersButton() const { return m_advanced; }
    QToolButton *applyButton() const { return m_apply; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *clearButton() const { return m_clear; }
    QToolButton *sortMenuButton() const { return m_sort; }
    QWidget *savedSearchesSection() const { return m_savedSection; }
    QList<QPushButton *> savedSearchButtons() const;
    QStringList chipTexts() const;
    ProfileCountBadge *countBadge() const { return m_count; }
    QListView *profileList() const { return m_list; }
    ProfileListModel *profileModel() const { return m_model; }
    QMenu *skillsMenu() const { return m_skillsMenu; }
    QMenu *sortMenu() const { return m_sortMenu; }

    static QString skillsTitle(const QStringList &selectedSkills);

    void openSaveSearchSheet();
    void clearFilters();
    void showAdvancedFilters();

private:
    QWidget *buildSearchSection();
    QWidget *buildHeaderRow();
    void syncFilterControls();
    void scheduleListUpdate();
    void updateList();
    void rebuildChips();
    void rebuildSavedSearches();
    void rebuildSkillsMenu();
    void rebuildSortMenu();
    void activateRow(int row);
    void showRowMenu(const QPoint &position);

    QPointer<TradeloomAppState> m_appState;
    QLineEdit *m_search = nullptr;
    QButtonGroup *m_scope = nullptr;
    QToolButton *m_skills = nullptr;
    QMenu *m_skillsMenu = nullptr;
    QToolButton *m_advanced = nullptr;
    QToolButton *m_apply = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_clear = nullptr;
    QWidget *m_chips = nullptr;
    QWidget *m_savedSection = nullptr;
    QVBoxLayout *m_savedRows = nullptr;
    QToolButton *m_sort = nullptr;
    QMenu *m_sortMenu = nullptr;
    ProfileCountBadge *m_count = nullptr;
    QListView *m_list = nullptr;
    ProfileListModel *m_model = nullptr;
    ProfileRowDelegate *m_delegate = nullptr;
    QPointer<AdvancedFiltersPopover> m_advancedPopover;
    QPointer<QWidget> m_saveSheet;
    bool m_listUpdateQueued = false;
};
