#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "AppFixture.h"
#include "app/AdvancedFiltersPopover.h"
#include "app/ProfileCountBadge.h"
#include "app/ProfileListModel.h"
#include "app/SaveSearchSheet.h"
#include "app/TradeloomSidebarView.h"
#include "profile/ProfileStyle.h"

// The sidebar against the sample service: what asks the server and what only narrows the loaded list.
class TestSidebar : public QObject
{
    Q_OBJECT

private:
    static constexpr int kTimeout = 10000;

    struct Loaded
    {
        std::unique_ptr<TradeloomAppState> state;
        std::unique_ptr<TradeloomSidebarView> sidebar;
    };

    static Loaded load(AppFixture &fixture)
    {
        Loaded loaded;
        loaded.state = fixture.makeState();
        QCoro::waitFor(loaded.state->refresh());
        loaded.sidebar = std::make_unique<TradeloomSidebarView>(loaded.state.get());
        loaded.sidebar->resize(320, 700);
        loaded.sidebar->show();
        fixture.clearRequests();
        return loaded;
    }

    static QStringList shownNames(const TradeloomSidebarView &sidebar)
    {
        QStringList names;
        for (const TradeloomProfile &profile : sidebar.profileModel()->profiles())
            names << profile.displayName;
        return names;
    }

private Q_SLOTS:
    void typingNarrowsAndReturnSearches()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;
        const int total = sidebar.profileModel()->rowCount();
        QVERIFY(total > 3);

        const QString name = loaded.state->filteredProfiles().at(1).displayName.section(u' ', 0, 0);
        QTest::keyClicks(sidebar.searchField(), name);
        QCOMPARE(loaded.state->filters().query, name);
        QTRY_COMPARE(sidebar.profileModel()->rowCount(), loaded.state->filteredProfiles().size());
        QVERIFY(sidebar.profileModel()->rowCount() < total);
        QVERIFY(shownNames(sidebar).join(u'|').contains(name));
        QCOMPARE(sidebar.chipTexts(), QStringList{name});
        QCOMPARE(sidebar.countBadge()->count(), sidebar.profileModel()->rowCount());
        QVERIFY(sidebar.saveButton()->isEnabled() && sidebar.clearButton()->isEnabled());
        QVERIFY(fixture.requests().isEmpty());

        QTest::keyClick(sidebar.searchField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.requests().filter(QStringLiteral("profiles/")).isEmpty(), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.state->isLoading(), kTimeout);
        QCOMPARE(fixture.requests().filter(QStringLiteral("profiles/")), QStringList{"GET profiles/search"});
        QVERIFY(fixture.lastQuery(QStringLiteral("profiles/search")).contains(QStringLiteral("q=") + name));
    }

    void scopeAndSort_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<int>("sortOrder");
        QTest::newRow("friends, name Z-A")
            << int(ProfileScopeFilter::Friends) << int(ProfileSortOrder::NameDescending);
        QTest::newRow("map area, most skills")
            << int(ProfileScopeFilter::MapArea) << int(ProfileSortOrder::MostSkills);
        QTest::newRow("everyone, country")
            << int(ProfileScopeFilter::Everyone) << int(ProfileSortOrder::Country);
    }

    void scopeAndSort()
    {
        QFETCH(int, scope);
        QFETCH(int, sortOrder);
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;

        sidebar.scopePicker()->button(scope)->click();
        QCOMPARE(int(loaded.state->filters().scope), scope);

        QStringList sortTitles = menuTexts(sidebar.sortMenu());
        QCOMPARE(sortTitles,
                 (QStringList{"Name A-Z", "Name Z-A", "Account Type", "City", "Country", "Most Skills"}));
        sidebar.sortMenu()->actions().at(sortOrder)->trigger();
        QCOMPARE(int(loaded.state->filters().sortOrder), sortOrder);
        QStringList expected;
        for (const TradeloomProfile &profile : loaded.state->filteredProfiles())
            expected << loaded.state->displayedProfile(profile).displayName;
        QTRY_COMPARE(shownNames(sidebar), expected);

        // Choosing the current order again changes nothing.
        QSignalSpy changes(loaded.state.get(), &TradeloomAppState::filtersChanged);
        menuTexts(sidebar.sortMenu());
        sidebar.sortMenu()->actions().at(sortOrder)->trigger();
        QCOMPARE(changes.count(), 0);
        QTest::qWait(20);
        QVERIFY(fixture.requests().isEmpty());
    }

    void skillsMenu()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto fresh = fixture.makeState();
        TradeloomSidebarView empty(fresh.get());
        QCOMPARE(menuTexts(empty.skillsMenu()), QStringList{"No skills yet"});
        QCOMPARE(empty.skillsMenuButton()->text(), QStringLiteral("Skills"));

        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;
        const QStringList names = loaded.state->databaseSkillNames();
        QVERIFY(names.size() >= 2);
        QCOMPARE(menuTexts(sidebar.skillsMenu()).size(), names.size());

        sidebar.skillsMenu()->actions().at(1)->trigger();
        QCOMPARE(sidebar.skillsMenuButton()->text(), knackmap::profile::style::escapeMnemonic(names.at(1)));
        menuTexts(sidebar.skillsMenu()); // the menu is rebuilt each time it opens
        sidebar.skillsMenu()->actions().at(0)->trigger();
        QCOMPARE(sidebar.skillsMenuButton()->text(), QStringLiteral("2 Skills"));
        menuTexts(sidebar.skillsMenu());
        QVERIFY(!sidebar.skillsMenu()->actions().at(0)->icon().isNull());
        QVERIFY(!sidebar.skillsMenu()->actions().at(1)->icon().isNull());
        QVERIFY(sidebar.skillsMenu()->actions().at(2)->icon().isNull());
        QTest::qWait(20);
        QVERIFY(fixture.requests().isEmpty());
    }

    void advancedFilters()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;
        const auto symbol = [&sidebar] {
            return sidebar.advancedFiltersButton()->property("symbolName").toString();
        };
        const QString unfilled = QStringLiteral("line.3.horizontal.decrease.circle");
        QCOMPARE(symbol(), unfilled);

        sidebar.toggleAdvancedFilters();
        AdvancedFiltersPopover *popover = sidebar.advancedFiltersPopover();
        QVERIFY(popover && sidebar.showingAdvancedFilters());

        // Spaces only: nothing counts as a filter.
        QTest::keyClicks(popover->cityField(), QStringLiteral("   "));
        QCOMPARE(loaded.state->filters().city, QStringLiteral("   "));
        QVERIFY(!loaded.state->filters().hasAdvancedFilters());
        QVERIFY(!sidebar.saveButton()->isEnabled() && !sidebar.clearButton()->isEnabled());
        QCOMPARE(symbol(), unfilled);

        // An account type fills the icon and enables Save and Clear; "Any" takes it back.
        QComboBox *type = popover->accountTypePicker();
        QCOMPARE(type->count(), 7);
        QCOMPARE(type->itemText(0), QStringLiteral("Any"));
        type->setCurrentIndex(2);
        Q_EMIT type->activated(2);
        QCOMPARE(loaded.state->filters().accountType, std::optional<AccountType>(AccountType::Business));
        QVERIFY(sidebar.saveButton()->isEnabled());
        QCOMPARE(symbol(), QStringLiteral("line.3.horizontal.decrease.circle.fill"));
        QCOMPARE(sidebar.chipTexts(), QStringList{"Business"});
        type->setCurrentIndex(0);
        Q_EMIT type->activated(0);
        QCOMPARE(loaded.state->filters().accountType, std::nullopt);
        QVERIFY(!sidebar.saveButton()->isEnabled());
        QCOMPARE(symbol(), unfilled);
        QVERIFY(fixture.requests().isEmpty());

        // Apply asks the server once and keeps the popover open.
        QTest::keyClicks(popover->countryField(), QStringLiteral("Germany"));
        popover->applyButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.state->isLoading() && !fixture.requests().isEmpty(), kTimeout);
        QCOMPARE(fixture.requests().filter(QStringLiteral("profiles/")), QStringList{"GET profiles/search"});
        QVERIFY(
            fixture.lastQuery(QStringLiteral("profiles/search")).contains(QStringLiteral("country=Germany")));
        QVERIFY(sidebar.showingAdvancedFilters());

        // Clear resets everything, the sort order too, and reloads.
        sidebar.sortMenu()->aboutToShow();
        sidebar.sortMenu()->actions().last()->trigger();
        fixture.clearRequests();
        sidebar.clearButton()->click();
        QCOMPARE(loaded.state->filters(), ProfileFilters{});
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.state->isLoading() && !fixture.requests().isEmpty(), kTimeout);
        QCOMPARE(fixture.requests().filter(QStringLiteral("profiles/")), QStringList{"GET profiles/map"});
        QVERIFY(popover->cityField()->text().isEmpty());
    }

    void savedSearchesSurviveARestart()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        {
            Loaded loaded = load(fixture);
            TradeloomSidebarView &sidebar = *loaded.sidebar;
            QVERIFY(sidebar.savedSearchesSection()->isHidden());
            QTest::keyClicks(sidebar.searchField(), QStringLiteral("Lena"));

            sidebar.saveButton()->click();
            SaveSearchSheet *sheet = sidebar.saveSearchSheet();
            QVERIFY(sheet && sidebar.showingSaveSearch());
            auto *buttons = sheet->findChild<QDialogButtonBox *>();
            QVERIFY(buttons); // the platform's button order
            QCOMPARE(buttons->buttonRole(sheet->saveButton()), QDialogButtonBox::AcceptRole);
            QCOMPARE(buttons->buttonRole(sheet->cancelButton()), QDialogButtonBox::RejectRole);
            QVERIFY(sheet->saveButton()->isDefault());
            sheet->nameField()->setText(QStringLiteral(" \n\t "));
            QVERIFY(!sheet->saveButton()->isEnabled());
            QTest::keyClick(sheet->nameField(), Qt::Key_Return); // nothing to save yet
            QVERIFY(sidebar.showingSaveSearch());
            sheet->nameField()->clear();
            QTest::keyClicks(sheet->nameField(), QStringLiteral("  Friends & <i>Berlin</i> "));
            QTest::keyClick(sheet->nameField(), Qt::Key_Return); // Return saves
            QVERIFY(!sidebar.showingSaveSearch());
            QCOMPARE(sidebar.savedSearchName(), QString());
            QCOMPARE(loaded.state->savedSearches().size(), 1);
            QVERIFY(!sidebar.savedSearchesSection()->isHidden());

            // Cancel saves nothing and forgets the typed name.
            sidebar.saveButton()->click();
            QTest::keyClicks(sidebar.saveSearchSheet()->nameField(), QStringLiteral("Other"));
            sidebar.saveSearchSheet()->cancelButton()->click();
            QVERIFY(!sidebar.showingSaveSearch());
            QCOMPARE(sidebar.savedSearchName(), QString());
            QCOMPARE(loaded.state->savedSearches().size(), 1);
        }

        // A new state over the same settings: the search is back and applying it reloads.
        Loaded restarted = load(fixture);
        TradeloomSidebarView &sidebar = *restarted.sidebar;
        QCOMPARE(restarted.state->filters(), ProfileFilters{});
        const QList<QPushButton *> rows = sidebar.savedSearchButtons();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->text(), QStringLiteral("Friends && <i>Berlin</i>"));
        rows.first()->click();
        QCOMPARE(restarted.state->filters().query, QStringLiteral("Lena"));
        QTRY_VERIFY_WITH_TIMEOUT(!restarted.state->isLoading() && !fixture.requests().isEmpty(), kTimeout);
        QCOMPARE(fixture.requests().filter(QStringLiteral("profiles/")), QStringList{"GET profiles/search"});

        restarted.state->deleteSavedSearch(restarted.state->savedSearches().first().id);
        QVERIFY(sidebar.savedSearchButtons().isEmpty());
        QVERIFY(sidebar.savedSearchesSection()->isHidden());
    }

    void rowClickSelectsAndMovesTheMap()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;
        QSignalSpy moves(loaded.state.get(), &TradeloomAppState::mapRegionRequestIDChanged);
        const QModelIndex second = sidebar.profileModel()->index(1);
        const QRect rect = sidebar.profileList()->visualRect(second);
        QTest::mouseClick(sidebar.profileList()->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(loaded.state->selectedProfileID(),
                 std::optional<qint64>(sidebar.profileModel()->profileAt(1)->id));
        QCOMPARE(moves.count(), 1);
    }

    void hundredThousandRows()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        QList<TradeloomProfile> many;
        many.reserve(100000);
        for (qint64 id = 1; id <= 100000; ++id) {
            TradeloomProfile profile;
            profile.id = id;
            profile.displayName = QStringLiteral("Member %1").arg(id, 6, 10, QLatin1Char('0'));
            profile.headline = id % 2 ? QStringLiteral("Mac developer") : QString();
            profile.isVisibleOnMap = true;
            profile.mapVisibility = MapVisibility::Public;
            many << profile;
        }
        loaded.state->setProfiles(many);
        QTRY_COMPARE(loaded.sidebar->profileModel()->rowCount(), 100000);
        QCOMPARE(loaded.sidebar->countBadge()->count(), 100000);
        QListView *list = loaded.sidebar->profileList();
        list->scrollToBottom();
        QCOMPARE(list->indexAt(QPoint(10, list->viewport()->height() - 5)).row(), 99999);
    }
};

QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
