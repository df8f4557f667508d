/*
 * Tests drive a TradeloomSidebarView over a TradeloomAppState that AppFixture builds against the
 * sample service. They check which actions send requests and which only narrow the list already
 * loaded. Each test makes its own fixture and gets a refreshed state and a shown sidebar from
 * load(), which then empties the request log, so later request checks see only what the test
 * itself caused. List updates can land after the triggering call, so those checks poll with QTRY_*
 * for up to testsupport::kEventNetMs. Other tests cover saved searches kept in fixture.defaults,
 * scrolling, keyboard, repainting, empty states and very large lists.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include "AppFixture.h"
#include "app/AdvancedFiltersPopover.h"
#include "app/HeaderedListView.h"
#include "app/ProfileCountBadge.h"
#include "app/ProfileListModel.h"
#include "app/ProfileRowDelegate.h"
#include "app/SaveSearchSheet.h"
#include "app/TradeloomSidebarView.h"
#include "platform/Concurrency.h"
#include "platform/EnglishPluralTranslator.h"
#include "profile/ProfileStyle.h"
#include "profile/SearchableListPopup.h"
#include "support/EventNet.h"
#include "support/PaintedAreas.h"

// The sidebar against the sample service: what asks the server and what only narrows the loaded list.
class TestSidebar : public QObject
{
    Q_OBJECT

private:
    // Keeps a state and the sidebar built over it together. Members are destroyed in reverse order
    // of declaration, so the sidebar goes before the state it points into.
    struct Loaded
    {
        std::unique_ptr<TradeloomAppState> state;
        std::unique_ptr<TradeloomSidebarView> sidebar;
    };

    // Builds a state and waits for its first refresh to finish before the view is made, so the
    // sidebar starts with the loaded list. It then shows the sidebar at 320 by 700 and hands both
    // objects back by move.
    static Loaded load(AppFixture &fixture)
    {
        Loaded loaded;
        loaded.state = fixture.makeState();
        QCoro::waitFor(loaded.state->refresh());
        loaded.sidebar = std::make_unique<TradeloomSidebarView>(loaded.state.get());
        loaded.sidebar->resize(320, 700);
        loaded.sidebar->show();
        // Drops the requests the first refresh made; without this, checks such as
        // requests().isEmpty() would fail on the initial load.
        fixture.clearRequests();
        return loaded;
    }

    // Reads names in row order from the sidebar's own model rather than from the state, so the
    // result is what the list shows, including the member's own row when it differs from the
    // listed copy.
    static QStringList shownNames(const TradeloomSidebarView &sidebar)
    {
        QStringList names;
        for (int row = 0; row < sidebar.profileModel()->rowCount(); ++row)
            names << sidebar.profileModel()->profileAt(row)->displayName;
        return names;
    }

private Q_SLOTS:
    // The application's English plural forms, as the application installs them.
    void initTestCase() { EnglishPluralTranslator::install(); }

    // Typing sets the query and narrows the loaded list without any request; only Return asks the
    // server.
    void typingNarrowsAndReturnSearches()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;
        const int total = sidebar.profileModel()->rowCount();
        QVERIFY(total > 3);

        // Takes the text up to the first space of the second listed name; a name with no space is
        // used whole.
        const QString name = loaded.state->filteredProfiles().at(1).displayName.section(u' ', 0, 0);
        QTest::keyClicks(sidebar.searchField(), name);
        QCOMPARE(loaded.state->filters().query, name);
        // The model follows the state's filtered list only after a delay, so this polls until the
        // two row counts agree.
        QTRY_COMPARE_WITH_TIMEOUT(sidebar.profileModel()->rowCount(), loaded.state->filteredProfiles().size(),
                                  testsupport::kEventNetMs);
        // Holds only if at least one loaded profile's name lacks the typed word.
        QVERIFY(sidebar.profileModel()->rowCount() < total);
        QVERIFY(shownNames(sidebar).join(u'|').contains(name));
        // The typed query shows as the only chip, and the count badge matches the narrowed rows.
        QCOMPARE(sidebar.chipTexts(), QStringList{name});
        QCOMPARE(sidebar.countBadge()->count(), sidebar.profileModel()->rowCount());
        QVERIFY(sidebar.saveButton()->isEnabled() && sidebar.clearButton()->isEnabled());
        // Narrowing is local, so the log is still empty here.
        QVERIFY(fixture.requests().isEmpty());

        QTest::keyClick(sidebar.searchField(), Qt::Key_Return);
        // Waits for the search to be sent, then for loading to end, so the check below sees the
        // finished request log.
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.requests().filter(QStringLiteral("profiles/")).isEmpty(),
                                 testsupport::kEventNetMs);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.state->isLoading(), testsupport::kEventNetMs);
        // QStringList::filter keeps entries containing the text, so exactly one profiles request
        // was made, and it was the search.
        QCOMPARE(fixture.requests().filter(QStringLiteral("profiles/")), QStringList{"GET profiles/search"});
        // The typed word travels as the q parameter of the search.
        QVERIFY(fixture.lastQuery(QStringLiteral("profiles/search")).contains(QStringLiteral("q=") + name));
    }

    // The member's own row shows their latest profile, the directory's copy staying as it was; the other
    // rows are the listed profiles themselves.
    void ownRowShowsTheLatestProfile()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;
        const auto listed = loaded.state->filteredProfiles();
        QVERIFY(listed.size() > 3);
        // A copy of the third listed profile, renamed and set as the member's own profile; the
        // listed copy in the state is left untouched.
        TradeloomProfile own = listed.at(2);
        const QString listedName = own.displayName;
        own.displayName = QStringLiteral("Renamed Just Now");
        loaded.state->setMyProfile(own);
        QTRY_COMPARE_WITH_TIMEOUT(sidebar.profileModel()->profileAt(2)->displayName, own.displayName,
                                  testsupport::kEventNetMs);
        // DisplayRole gives the same renamed text that profileAt returns.
        QCOMPARE(sidebar.profileModel()->data(sidebar.profileModel()->index(2), Qt::DisplayRole).toString(),
                 own.displayName);
        QCOMPARE(loaded.state->filteredProfiles().at(2).displayName, listedName);
        // The new name appears on one row only, so no second row was added for the member.
        QCOMPARE(shownNames(sidebar).count(own.displayName), 1);
        // For other rows the model hands out the address of the state's own list element, not a
        // copy.
        QCOMPARE(sidebar.profileModel()->profileAt(1), &loaded.state->filteredProfiles().at(1));
    }

    // Scope and sort are passed as ints. The scope value is also the scope picker's button id, and
    // the sort value is the index of its action in the sort menu.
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

        // Clicking the button whose id equals the scope value sets that scope in the filters.
        sidebar.scopePicker()->button(scope)->click();
        QCOMPARE(int(loaded.state->filters().scope), scope);

        QStringList sortTitles = menuTexts(sidebar.sortMenu());
        // The six titles follow the sort enum's order: index 1 is Name Z-A, 4 is Country and 5 is
        // Most Skills, as the data rows pair them.
        QCOMPARE(sortTitles,
                 (QStringList{"Name A-Z", "Name Z-A", "Account Type", "City", "Country", "Most Skills"}));
        sidebar.sortMenu()->actions().at(sortOrder)->trigger();
        QCOMPARE(int(loaded.state->filters().sortOrder), sortOrder);
        QStringList expected;
        // Expected names go through displayedProfile, because the member's own row may show a
        // newer profile than the listed one.
        for (const TradeloomProfile &profile : loaded.state->filteredProfiles())
            expected << loaded.state->displayedProfile(profile).displayName;
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(sidebar), expected, testsupport::kEventNetMs);

        // Choosing the current order again changes nothing.
        QSignalSpy changes(loaded.state.get(), &TradeloomAppState::filtersChanged);
        menuTexts(sidebar.sortMenu());
        sidebar.sortMenu()->actions().at(sortOrder)->trigger();
        QCOMPARE(changes.count(), 0);
        fixture.roundTrip(*loaded.state);
        // After fixture.roundTrip the log holds only GET skills, so neither the scope nor the sort
        // sent a profiles request.
        QCOMPARE(fixture.requests(), QStringList{QStringLiteral("GET skills")});
    }

    void skillsMenu()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        // A state that was never refreshed has no skills, so the popup shows its empty label and
        // the button its plain title.
        auto fresh = fixture.makeState();
        TradeloomSidebarView empty(fresh.get());
        empty.openSkillsPopup();
        QVERIFY(empty.skillsPopup()->isVisible());
        QVERIFY(empty.skillsPopup()->emptyLabel()->isVisible());
        QCOMPARE(empty.skillsPopup()->emptyLabel()->text(), QStringLiteral("No skills yet"));
        QVERIFY(empty.skillsPopup()->shownItems().isEmpty());
        QCOMPARE(empty.skillsMenuButton()->text(), QStringLiteral("Skills"));
        empty.skillsPopup()->close();

        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;
        const QStringList names = loaded.state->databaseSkillNames();
        QVERIFY(names.size() >= 3);
        knackmap::profile::SearchableListPopup *popup = sidebar.skillsPopup();
        sidebar.skillsMenuButton()->click();
        QVERIFY(popup->isVisible());
        // The popup lists skills in the state's databaseSkillNames order, unsorted.
        QCOMPARE(popup->shownItems(), names); // the catalog's order
        // Reads the popup's MarkedRole for a row, which tells whether that skill is selected.
        const auto marked = [popup](int row) {
            return popup->listView()->model()->index(row, 0).data(popup->MarkedRole).toBool();
        };

        // With one skill chosen, the button shows that skill's name passed through escapeMnemonic,
        // and the popup stays open for more.
        popup->choose(1);
        QCOMPARE(sidebar.skillsMenuButton()->text(), knackmap::profile::style::escapeMnemonic(names.at(1)));
        QVERIFY(popup->isVisible()); // several skills in one go
        popup->choose(0);
        // Two chosen skills give "2 Skills", worded by the plural forms installed in initTestCase.
        QCOMPARE(sidebar.skillsMenuButton()->text(), QStringLiteral("2 Skills"));
        QVERIFY(marked(0) && marked(1) && !marked(2));

        // Typing narrows the list (letter case ignored); Return takes the first match.
        const QString third = names.at(2);
        // Upper case on purpose: every shown item must still contain the name when letter case is
        // ignored.
        popup->searchField()->setText(third.toUpper());
        QVERIFY(popup->shownItems().contains(third));
        for (const QString &shown : popup->shownItems())
            QVERIFY(shown.contains(third, Qt::CaseInsensitive));
        QTest::keyClick(popup->searchField(), Qt::Key_Return);
        // Return adds the first shown match to the selected skills.
        QVERIFY(loaded.state->filters().selectedSkills.contains(popup->shownItems().first()));
        fixture.roundTrip(*loaded.state);
        // Choosing skills sent no profiles request; only GET skills is in the log after the round
        // trip.
        QCOMPARE(fixture.requests(), QStringList{QStringLiteral("GET skills")});
    }

    void skillListStaysUsableForAHugeCatalog()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        QList<TradeloomSkill> skills;
        skills.reserve(200000);
        // Names are zero-padded to six digits, for example id 42 becomes "Skill 000042", so every
        // name has the same width and plain substring matches can be counted exactly.
        for (int id = 1; id <= 200000; ++id)
            skills.append(TradeloomSkill{id, QStringLiteral("Skill %1").arg(id, 6, 10, QLatin1Char('0')),
                                         SkillLevel::Working});
        loaded.state->setDatabaseSkills(skills);
        knackmap::profile::SearchableListPopup *popup = loaded.sidebar->skillsPopup();
        loaded.sidebar->openSkillsPopup();
        // All 200000 skills reach the popup's model at once.
        QCOMPARE(popup->listView()->model()->rowCount(), 200000);
        // Only the rows in sight are made: the list measures no row beyond the first.
        QVERIFY(popup->listView()->uniformItemSizes());
        // No name contains "199 99", and an empty result shows the text is not split at the space
        // into separate terms, which would match "Skill 199999".
        popup->searchField()->setText(QStringLiteral("199 99"));
        QCOMPARE(popup->shownItems(), QStringList{});
        popup->searchField()->setText(QStringLiteral("19999"));
        // "19999" is a substring of 199990 to 199999 (ten names) and of 019999 and 119999 (219999
        // is past 200000), twelve in all, shown in catalog order.
        QCOMPARE(popup->shownItems(),
                 (QStringList{"Skill 019999", "Skill 119999", "Skill 199990", "Skill 199991", "Skill 199992",
                              "Skill 199993", "Skill 199994", "Skill 199995", "Skill 199996", "Skill 199997",
                              "Skill 199998", "Skill 199999"}));
        popup->searchField()->setText(QStringLiteral("199999"));
        QCOMPARE(popup->shownItems(), QStringList{"Skill 199999"});
        // Return on the sole match makes it the only selected skill.
        QTest::keyClick(popup->searchField(), Qt::Key_Return);
        QCOMPARE(loaded.state->filters().selectedSkills, QStringList{"Skill 199999"});
    }

    void advancedFilters()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;
        // The advanced-filters button names its icon in the "symbolName" property; the outline
        // icon means no advanced filter is set and the ".fill" icon means one is.
        const auto symbol = [&sidebar] {
            return sidebar.advancedFiltersButton()->property("symbolName").toString();
        };
        const QString unfilled = QStringLiteral("line.3.horizontal.decrease.circle");
        QCOMPARE(symbol(), unfilled);

        // The popover is made when it is first shown, so it is looked up only after the toggle.
        sidebar.toggleAdvancedFilters();
        AdvancedFiltersPopover *popover = sidebar.advancedFiltersPopover();
        QVERIFY(popover && sidebar.showingAdvancedFilters());

        // Every field shows its title, not only its prompt.
        QStringList titles;
        for (const QLabel *label : popover->findChildren<QLabel *>())
            titles << label->text();
        // Each field must have a QLabel with exactly this title among the popover's children.
        for (const char *title : {"Mac, OS, device", "Spoken language", "City", "Country", "Type"})
            QVERIFY2(titles.contains(QLatin1String(title)), title);

        // Spaces only: nothing counts as a filter.
        QTest::keyClicks(popover->cityField(), QStringLiteral("   "));
        QCOMPARE(loaded.state->filters().city, QStringLiteral("   "));
        QVERIFY(!loaded.state->filters().hasAdvancedFilters());
        QVERIFY(!sidebar.saveButton()->isEnabled() && !sidebar.clearButton()->isEnabled());
        QCOMPARE(symbol(), unfilled);

        // An account type fills the icon and enables Save and Clear; "Any" takes it back.
        QComboBox *type = popover->accountTypePicker();
        // "Any" at index 0 stands for no account type; the other six are types, with Business at
        // index 2.
        QCOMPARE(type->count(), 7);
        QCOMPARE(type->itemText(0), QStringLiteral("Any"));
        type->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, which Qt sends only on user choice, so the test
        // emits it by hand to reach the sidebar's handler.
        Q_EMIT type->activated(2);
        QCOMPARE(loaded.state->filters().accountType, std::optional<AccountType>(AccountType::Business));
        QVERIFY(sidebar.saveButton()->isEnabled());
        QCOMPARE(symbol(), QStringLiteral("line.3.horizontal.decrease.circle.fill"));
        // The chosen type shows as a chip with its name.
        QCOMPARE(sidebar.chipTexts(), QStringList{"Business"});
        type->setCurrentIndex(0);
        Q_EMIT type->activated(0);
        // Choosing "Any" sets the type back to nullopt, not to a type value.
        QCOMPARE(loaded.state->filters().accountType, std::nullopt);
        QVERIFY(!sidebar.saveButton()->isEnabled());
        QCOMPARE(symbol(), unfilled);
        // Neither the city nor the type sent a request; they only narrow the loaded list.
        QVERIFY(fixture.requests().isEmpty());

        // Apply asks the server once and keeps the popover open.
        QTest::keyClicks(popover->countryField(), QStringLiteral("Germany"));
        // Apply sends one search with the typed country, and the popover stays open afterward.
        popover->applyButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.state->isLoading() && !fixture.requests().isEmpty(),
                                 testsupport::kEventNetMs);
        QCOMPARE(fixture.requests().filter(QStringLiteral("profiles/")), QStringList{"GET profiles/search"});
        QVERIFY(
            fixture.lastQuery(QStringLiteral("profiles/search")).contains(QStringLiteral("country=Germany")));
        QVERIFY(sidebar.showingAdvancedFilters());

        // Clear resets everything, the sort order too, and reloads.
        sidebar.sortMenu()->aboutToShow();
        sidebar.sortMenu()->actions().last()->trigger();
        // Clears the log so the request below is the one Clear made.
        fixture.clearRequests();
        sidebar.clearButton()->click();
        // Clear returns the filters to their defaults, the sort order included.
        QCOMPARE(loaded.state->filters(), ProfileFilters{});
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.state->isLoading() && !fixture.requests().isEmpty(),
                                 testsupport::kEventNetMs);
        // With default filters the reload is GET profiles/map, not a search.
        QCOMPARE(fixture.requests().filter(QStringLiteral("profiles/")), QStringList{"GET profiles/map"});
        // The popover's fields are emptied as well.
        QVERIFY(popover->cityField()->text().isEmpty());
    }

    void savedSearchesSurviveARestart()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        {
            Loaded loaded = load(fixture);
            TradeloomSidebarView &sidebar = *loaded.sidebar;
            // With no saved search the section is hidden.
            QVERIFY(sidebar.savedSearchesSection()->isHidden());
            QTest::keyClicks(sidebar.searchField(), QStringLiteral("Lena"));

            sidebar.saveButton()->click();
            SaveSearchSheet *sheet = sidebar.saveSearchSheet();
            QVERIFY(sheet && sidebar.showingSaveSearch());
            // The sheet's buttons sit in a QDialogButtonBox with accept and reject roles, so the
            // platform decides their order.
            auto *buttons = sheet->findChild<QDialogButtonBox *>();
            QVERIFY(buttons); // the platform's button order
            QCOMPARE(buttons->buttonRole(sheet->saveButton()), QDialogButtonBox::AcceptRole);
            QCOMPARE(buttons->buttonRole(sheet->cancelButton()), QDialogButtonBox::RejectRole);
            QVERIFY(sheet->saveButton()->isDefault());
            // A name of only whitespace disables Save, and Return then leaves the sheet open.
            sheet->nameField()->setText(QStringLiteral(" \n\t "));
            QVERIFY(!sheet->saveButton()->isEnabled());
            QTest::keyClick(sheet->nameField(), Qt::Key_Return); // nothing to save yet
            QVERIFY(sidebar.showingSaveSearch());
            sheet->nameField()->clear();
            // Padded with spaces and holding an ampersand and markup, to check how the name is
            // stored and shown.
            QTest::keyClicks(sheet->nameField(), QStringLiteral("  Friends & <i>Berlin</i> "));
            QTest::keyClick(sheet->nameField(), Qt::Key_Return); // Return saves
            QVERIFY(!sidebar.showingSaveSearch());
            // The sheet's typed name is reset after a save.
            QCOMPARE(sidebar.savedSearchName(), QString());
            QCOMPARE(loaded.state->savedSearches().size(), 1);
            QVERIFY(!sidebar.savedSearchesSection()->isHidden());

            // Cancel saves nothing and forgets the typed name.
            sidebar.saveButton()->click();
            QTest::keyClicks(sidebar.saveSearchSheet()->nameField(), QStringLiteral("Other"));
            // Cancel closes the sheet, forgets the typed name and keeps the one search already
            // saved.
            sidebar.saveSearchSheet()->cancelButton()->click();
            QVERIFY(!sidebar.showingSaveSearch());
            QCOMPARE(sidebar.savedSearchName(), QString());
            QCOMPARE(loaded.state->savedSearches().size(), 1);
        }

        // A new state over the same settings: the search is back and applying it reloads.
        Loaded restarted = load(fixture);
        TradeloomSidebarView &sidebar = *restarted.sidebar;
        // The restored search is listed but not applied: the new state starts with default
        // filters.
        QCOMPARE(restarted.state->filters(), ProfileFilters{});
        const QList<QPushButton *> rows = sidebar.savedSearchButtons();
        QCOMPARE(rows.size(), 1);
        // The surrounding spaces are trimmed, the ampersand is doubled so the button does not take
        // it as a shortcut mark, and the markup stays literal text.
        QCOMPARE(rows.first()->text(), QStringLiteral("Friends && <i>Berlin</i>"));
        rows.first()->click();
        // Clicking the row sets the saved query at once; the search request follows
        // asynchronously.
        QCOMPARE(restarted.state->filters().query, QStringLiteral("Lena"));
        QTRY_VERIFY_WITH_TIMEOUT(!restarted.state->isLoading() && !fixture.requests().isEmpty(),
                                 testsupport::kEventNetMs);
        QCOMPARE(fixture.requests().filter(QStringLiteral("profiles/")), QStringList{"GET profiles/search"});

        // Deleting the last saved search removes its button and hides the section.
        restarted.state->deleteSavedSearch(restarted.state->savedSearches().first().id);
        QVERIFY(sidebar.savedSearchButtons().isEmpty());
        QVERIFY(sidebar.savedSearchesSection()->isHidden());
    }

    // Stored searches that cannot be read: the others are listed, and one line says some are missing, also
    // when none is left to list.
    void unreadableSavedSearchesAreMentioned()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        // The notice is the section's QLabel named "savedSearchesUnreadable".
        const auto note = [](const Loaded &loaded) {
            return loaded.sidebar->savedSearchesSection()->findChild<QLabel *>(
                QStringLiteral("savedSearchesUnreadable"));
        };
        {
            Loaded loaded = load(fixture);
            QVERIFY(note(loaded)->isHidden());
            ProfileFilters filters;
            filters.query = QStringLiteral("Lena");
            loaded.state->setFilters(filters);
            // Both searches store the same "Lena" query under different names.
            loaded.state->saveCurrentSearch(QStringLiteral("Damaged"));
            loaded.state->saveCurrentSearch(QStringLiteral("Whole"));
            QCOMPARE(loaded.sidebar->savedSearchButtons().size(), 2);
            QVERIFY(note(loaded)->isHidden());
        }
        const QByteArray stored = *fixture.defaults->data(TradeloomAppState::kSavedSearchesKey);
        // Keeps only the stored bytes before the first "Damaged". The check below expects "Whole"
        // to survive, so its entry must come before Damaged's in the stored data.
        fixture.defaults->setData(TradeloomAppState::kSavedSearchesKey,
                                  stored.left(stored.indexOf("Damaged")));
        {
            Loaded loaded = load(fixture);
            QCOMPARE(loaded.sidebar->savedSearchButtons().size(), 1);
            // The row is matched by its accessible name, which holds the plain search name.
            QCOMPARE(loaded.sidebar->savedSearchButtons().first()->accessibleName(), QStringLiteral("Whole"));
            QVERIFY(note(loaded)->isVisible());
            QCOMPARE(note(loaded)->text(), QStringLiteral("Some saved searches could not be read."));
            // The notice is plain text, so nothing in it is read as markup.
            QCOMPARE(note(loaded)->textFormat(), Qt::PlainText);
        }
        // A stored value from which no entry can be read: no buttons, yet the section stays
        // visible to show the notice.
        fixture.defaults->setData(TradeloomAppState::kSavedSearchesKey, "[{");
        Loaded loaded = load(fixture);
        QVERIFY(loaded.sidebar->savedSearchButtons().isEmpty());
        QVERIFY(loaded.sidebar->savedSearchesSection()->isVisible());
        QVERIFY(note(loaded)->isVisible());
    }

    // A save the settings file cannot take (a folder stands in its place) is told by one line in the section,
    // which stays while saves fail and goes once one is written.
    void unwritableSavedSearchesAreMentioned()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        // The notice is the section's QLabel named "savedSearchesUnsaved".
        const auto note = [&loaded] {
            return loaded.sidebar->savedSearchesSection()->findChild<QLabel *>(
                QStringLiteral("savedSearchesUnsaved"));
        };
        QVERIFY(note());
        QVERIFY(note()->isHidden());
        const QString path = fixture.defaults->filePath();
        // Removes the settings file and makes an empty folder at its path, so each write of the
        // settings fails.
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path));

        ProfileFilters filters;
        filters.query = QStringLiteral("Lena");
        loaded.state->setFilters(filters);
        loaded.state->saveCurrentSearch(QStringLiteral("First"));
        // The first failed write shows the notice as plain text.
        QVERIFY(note()->isVisible());
        QCOMPARE(note()->text(), QStringLiteral("Your saved searches could not be saved."));
        QCOMPARE(note()->textFormat(), Qt::PlainText);
        loaded.state->saveCurrentSearch(QStringLiteral("Second"));
        QVERIFY(note()->isVisible());
        // Both searches stay listed for this session although neither was written.
        QCOMPARE(loaded.sidebar->savedSearchButtons().size(), 2);

        // Deleting the last one keeps the section, and its line, in view.
        loaded.state->deleteSavedSearch(loaded.state->savedSearches().first().id);
        loaded.state->deleteSavedSearch(loaded.state->savedSearches().first().id);
        // With no search left the section still shows, because the notice needs it.
        QVERIFY(loaded.sidebar->savedSearchesSection()->isVisible());
        QVERIFY(note()->isVisible());

        // rmdir removes only an empty folder, which mkpath made, so the settings path is free
        // again.
        QVERIFY(QDir().rmdir(path));
        loaded.state->saveCurrentSearch(QStringLiteral("Third"));
        // A write that succeeds hides the notice.
        QVERIFY(note()->isHidden());
        UserDefaults reread(path);
        // A fresh UserDefaults on the same path reads the written list back, so the search reached
        // the file.
        QVERIFY(reread.data(TradeloomAppState::kSavedSearchesKey)->contains("Third"));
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
        // A click at the centre of the second row's rectangle, as the user would make it.
        QTest::mouseClick(sidebar.profileList()->viewport(), Qt::LeftButton, {}, rect.center());
        // The click selects that row's profile and asks the map to move there exactly once.
        QCOMPARE(loaded.state->selectedProfileID(),
                 std::optional<qint64>(sidebar.profileModel()->profileAt(1)->id));
        QCOMPARE(moves.count(), 1);
    }

    void scrollsAsOneList()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;
        const QString longName =
            QStringLiteral("Swift and SwiftUI developers near the river who meet on Thursdays");
        // Twelve saved searches, each with its own query "q0" to "q11"; the fourth has the long
        // name.
        for (int i = 0; i < 12; ++i) {
            ProfileFilters filters;
            filters.query = QStringLiteral("q%1").arg(i);
            loaded.state->setFilters(filters);
            loaded.state->saveCurrentSearch(i == 3 ? longName : QStringLiteral("Search %1").arg(i));
        }
        // Back to default filters, so the list shows every profile under the tall header.
        loaded.state->setFilters(ProfileFilters{});
        sidebar.resize(300, 500);
        QTRY_COMPARE_WITH_TIMEOUT(sidebar.profileModel()->rowCount(), loaded.state->filteredProfiles().size(),
                                  testsupport::kEventNetMs);
        HeaderedListView *scroller = sidebar.scroller();
        QListView *list = sidebar.profileList();
        // The filters and twelve saved rows make a header taller than 400 points.
        QTRY_VERIFY_WITH_TIMEOUT(scroller->headerHeight() > 400,
                                 testsupport::kEventNetMs); // filters and twelve saved searches
        QScrollBar *bar = scroller->scrollBar();
        QVERIFY(bar->isVisible());
        // The list's own bar stays hidden; one bar scrolls the header and the rows together.
        QVERIFY(!list->verticalScrollBar()->isVisible()); // one bar for the whole sidebar

        // Scrolled past the controls, the rows take the whole height, then move under the same bar.
        const int rowHeight = list->sizeHintForRow(0);
        // Scrolled exactly by the header height, the list's top sits at 0 and the list fills the
        // scroller's height.
        bar->setValue(scroller->headerHeight());
        QCOMPARE(list->geometry().top(), 0);
        QCOMPARE(list->height(), scroller->height());
        QCOMPARE(list->indexAt(QPoint(20, 2)).row(), 0);
        // At least eight whole rows fit in that height.
        QVERIFY(list->height() / rowHeight >= 8);
        // Three row heights further, row 3 is at the top of the list.
        bar->setValue(scroller->headerHeight() + 3 * rowHeight);
        QCOMPARE(list->indexAt(QPoint(20, 2)).row(), 3);
        // A wheel turn over the rows scrolls the page, header included, back up.
        for (int turn = 0; turn < 40; ++turn) {
            // A positive vertical angle delta of 120 is one upward wheel notch. Forty notches sent
            // to the rows' viewport are enough to bring the page back to the top.
            QWheelEvent wheel(QPointF(20, 20), list->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                              QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list->viewport(), &wheel);
        }
        QCOMPARE(bar->value(), 0);

        // A control that takes the keyboard while scrolled away comes back into sight.
        QApplication::setActiveWindow(&sidebar);
        QVERIFY(QTest::qWaitForWindowActive(&sidebar, testsupport::kEventNetMs));
        list->setFocus(Qt::TabFocusReason);
        bar->setValue(bar->maximum());
        // Scrolled to the end, the search field lies above the visible area.
        QVERIFY(sidebar.searchField()->mapTo(scroller, QPoint(0, 0)).y() < 0);
        // Giving it focus scrolls it back into view.
        sidebar.searchField()->setFocus(Qt::BacktabFocusReason);
        QVERIFY(sidebar.searchField()->mapTo(scroller, QPoint(0, 0)).y() >= 0);

        // A long name is cut with an ellipsis, whole in its tooltip, and does not widen the sidebar.
        QPushButton *longRow = nullptr;
        for (QPushButton *row : sidebar.savedSearchButtons())
            if (row->accessibleName() == longName)
                longRow = row;
        QVERIFY(longRow);
        // The row is narrower than the full name's advance, so the name is elided.
        QVERIFY(longRow->width() < longRow->fontMetrics().horizontalAdvance(longName));
        // The tooltip holds the whole name, passed through plainToolTip.
        QCOMPARE(longRow->toolTip(), knackmap::profile::style::plainToolTip(longName));
        // The long name does not raise the sidebar's minimum width to 300 or more.
        QVERIFY(sidebar.minimumSizeHint().width() < 300);
        // Rows whose names fit get no tooltip.
        for (QPushButton *row : sidebar.savedSearchButtons())
            if (row != longRow)
                QVERIFY(row->toolTip().isEmpty());
    }

    void keyboardReachesAndMovesThroughTheRows()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;
        QListView *list = sidebar.profileList();
        QApplication::setActiveWindow(&sidebar);
        QVERIFY(QTest::qWaitForWindowActive(&sidebar, testsupport::kEventNetMs));

        // Tab from the last control above the rows reaches them; the first row takes the keyboard.
        sidebar.sortMenuButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sidebar.sortMenuButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(list->currentIndex().row(), 0);
        // Focus only sets the current index to row 0; no profile is selected and the map does not
        // move.
        QVERIFY(!loaded.state->selectedProfileID()); // reaching the list selects nobody

        // Arrows select as a click does: the member becomes the selection and the map moves there.
        QSignalSpy moves(loaded.state.get(), &TradeloomAppState::mapRegionRequestIDChanged);
        // Turns the state's selected id back into a row, or -1 when nobody is selected.
        const auto selectedRow = [&] {
            const auto id = loaded.state->selectedProfileID();
            return id ? sidebar.profileModel()->rowOfProfile(*id) : -1;
        };
        // Each arrow selects like a click: after Down, Down and Up the selection is on row 1,
        // after three map moves.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(selectedRow(), 1);
        QCOMPARE(moves.count(), 1);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(selectedRow(), 2);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(selectedRow(), 1);
        QCOMPARE(moves.count(), 3);

        // The last row comes into sight: the page scrolls as far as it must.
        const int last = sidebar.profileModel()->rowCount() - 1;
        // End selects the last row and scrolls the page until that row lies inside the viewport
        // and the list's bottom inside the scroller.
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(selectedRow(), last);
        const QRect lastRow = list->visualRect(sidebar.profileModel()->index(last));
        QVERIFY(lastRow.top() >= 0 && lastRow.bottom() <= list->viewport()->height());
        QVERIFY(list->geometry().bottom() < sidebar.scroller()->height());

        // A selection made elsewhere (on the map) is where the keyboard goes on from.
        loaded.state->focusProfile(*sidebar.profileModel()->profileAt(5), false);
        QCOMPARE(list->currentIndex().row(), 5);
        QTest::keyClick(list, Qt::Key_Down);
        // Down continues from row 5, the outside selection.
        QCOMPARE(selectedRow(), 6);
        // Selection and scrolling sent no request.
        QVERIFY(fixture.requests().isEmpty());
    }

    // A new selection repaints the rows that lose and gain it, and what shows is what a whole repaint draws.
    void selectionRepaintsItsRows()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QListView *list = sidebar.profileList();
        QWidget *viewport = list->viewport();
        // Records the regions painted on the list's viewport.
        testsupport::PaintedAreas paints(viewport);
        QRegion &painted = paints.painted;
        // Processes pending events, then sends UpdateRequest to the window so queued paints are
        // carried out now.
        const auto repaint = [&] {
            QCoreApplication::processEvents();
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(&sidebar, &request);
        };
        const auto row = [&](int r) { return QRegion(list->visualRect(sidebar.profileModel()->index(r))); };
        // Grabs the window as the screen shows it, converted to RGB32 for comparison.
        const auto onScreen = [&] {
            return sidebar.screen()
                ->grabWindow(sidebar.winId())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        repaint();
        // Row 0 stands in for the old row when there is no current index, as -1 becomes 0 below.
        int before = list->currentIndex().row();
        // The order 2, 5, 1, 5 moves the selection both ways and returns to a row already used.
        for (int next : {2, 5, 1, 5}) {
            painted = {};
            loaded.state->focusProfile(*sidebar.profileModel()->profileAt(next), false);
            repaint();
            QVERIFY(painted.intersects(row(next)));
            // Nothing outside the new row and the row it left was repainted.
            QCOMPARE(painted - row(next) - row(std::max(before, 0)), QRegion());
            // The screen matches a full render of the sidebar, so the partial repaints leave no
            // stale pixels.
            QCOMPARE(onScreen(), sidebar.grab().toImage().convertToFormat(QImage::Format_RGB32));
            before = next;
        }
    }

    // Each row gives filters that empty the list, and the title and button the empty state should
    // show for them.
    void emptyStatesSayWhyAndHow_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("action");
        // load() never signs in, so the Friends scope is empty for a signed-out user.
        QTest::newRow("friends while signed out")
            << int(ProfileScopeFilter::Friends) << QString() << "Sign in to see your friends"
            << "Show Everyone";
        QTest::newRow("a search that matches nobody")
            << int(ProfileScopeFilter::Everyone) << QStringLiteral("zz-nobody-zz")
            << "No members match these filters"
            << "Clear Filters";
    }
    void emptyStatesSayWhyAndHow()
    {
        QFETCH(int, scope);
        QFETCH(QString, query);
        QFETCH(QString, title);
        QFETCH(QString, action);
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Loaded loaded = load(fixture);
        TradeloomSidebarView &sidebar = *loaded.sidebar;
        QVERIFY(sidebar.emptyState()->isHidden());
        // The full row count, for checking that the members come back later.
        const int everyone = sidebar.profileModel()->rowCount();

        ProfileFilters filters;
        filters.scope = ProfileScopeFilter(scope);
        filters.query = query;
        loaded.state->setFilters(filters);
        // The list and the badge both fall to zero before the empty state appears.
        QTRY_COMPARE_WITH_TIMEOUT(sidebar.profileModel()->rowCount(), 0, testsupport::kEventNetMs);
        QCOMPARE(sidebar.countBadge()->count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(sidebar.emptyStateTitle(), title, testsupport::kEventNetMs);
        QVERIFY(sidebar.emptyState()->isVisible());
        // The empty state also shows a non-empty detail line under its title.
        QVERIFY(!sidebar.findChild<QLabel *>(QStringLiteral("emptyStateDetail"))->text().isEmpty());
        QCOMPARE(sidebar.emptyStateButton()->text(), action);

        // Its button does what it says, and the members come back.
        sidebar.emptyStateButton()->click();
        QCOMPARE(loaded.state->filters().scope, ProfileScopeFilter::Everyone);
        QVERIFY(loaded.state->filters().query.isEmpty());
        // Waits for the reload to finish and the full count to return.
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.state->isLoading() && sidebar.profileModel()->rowCount() == everyone,
                                 testsupport::kEventNetMs);
        QTRY_VERIFY_WITH_TIMEOUT(sidebar.emptyState()->isHidden(), testsupport::kEventNetMs);
    }

    // An empty action means the empty state shows no button.
    void emptyDirectorySaysWhatHappened_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("action"); // empty: no button
        QTest::newRow("the member deleted their account") << "delete account"
                                                          << "Your account has been deleted"
                                                          << "Reload";
        QTest::newRow("the service asks for a newer version") << "update required"
                                                              << "Update required"
                                                              << "";
        QTest::newRow("the list could not be loaded") << "load fails"
                                                      << "The directory could not be loaded"
                                                      << "Reload";
    }
    // An empty directory says why it is empty: nothing failed after a deletion, and the list is emptied on
    // purpose under the update card.
    void emptyDirectorySaysWhatHappened()
    {
        QFETCH(QString, what);
        QFETCH(QString, title);
        QFETCH(QString, action);
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        // The service then asks for version 99.0, which the application does not meet.
        if (what == u"update required")
            fixture.setMinimumVersion(QStringLiteral("99.0"));
        // Makes the service fail the next GET profiles/map with status 500, with count set to 1.
        // The reload at the end relies on later requests succeeding.
        if (what == u"load fails")
            fixture.service().control("POST", QStringLiteral("faults"),
                                      QJsonObject{{QStringLiteral("path"), QStringLiteral("profiles/map")},
                                                  {QStringLiteral("method"), QStringLiteral("GET")},
                                                  {QStringLiteral("count"), 1},
                                                  {QStringLiteral("action"), QStringLiteral("status")},
                                                  {QStringLiteral("status"), 500}});
        auto state = fixture.makeState();
        // Deleting an account needs a signed-in member, so this case logs in as the sample
        // requester instead of refreshing.
        if (what == u"delete account") {
            LoginDraft draft;
            draft.email = QString::fromLatin1(knackmap::sample::testing::kRequester.email);
            draft.password = QString::fromLatin1(knackmap::sample::testing::kRequester.password);
            state->setLoginDraft(draft);
            QVERIFY(QCoro::waitFor(state->login()));
        } else {
            QCoro::waitFor(state->refresh());
        }
        TradeloomSidebarView sidebar(state.get());
        sidebar.resize(320, 700);
        sidebar.show();
        if (what == u"delete account") {
            // Before the deletion the directory is not empty.
            QVERIFY(sidebar.emptyState()->isHidden());
            QVERIFY(QCoro::waitFor(
                state->deleteAccount(QString::fromLatin1(knackmap::sample::testing::kRequester.password))));
        }
        QTRY_COMPARE_WITH_TIMEOUT(sidebar.profileModel()->rowCount(), 0, testsupport::kEventNetMs);
        QTRY_COMPARE_WITH_TIMEOUT(sidebar.emptyStateTitle(), title, testsupport::kEventNetMs);
        QVERIFY(sidebar.emptyState()->isVisible());
        auto *detail = sidebar.findChild<QLabel *>(QStringLiteral("emptyStateDetail"));
        QVERIFY(!detail->text().isEmpty());
        // The detail gives the specific reason, not the generic "nobody is listed" wording.
        QVERIFY2(!detail->text().contains(u"nobody is listed"), qPrintable(detail->text()));
        // The button shows only where the row names an action; the update case ends here.
        QCOMPARE(sidebar.emptyStateButton()->isVisible(), !action.isEmpty());
        if (action.isEmpty())
            return;
        QCOMPARE(sidebar.emptyStateButton()->text(), action);
        // Reloading asks again, and the members come back.
        sidebar.emptyStateButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading() && sidebar.profileModel()->rowCount() > 0,
                                 testsupport::kEventNetMs);
        QTRY_VERIFY_WITH_TIMEOUT(sidebar.emptyState()->isHidden(), testsupport::kEventNetMs);
    }

    void hiddenRowKeepsItsTypeBadge()
    {
        // A moderation-hidden member: the badge keeps its type colour, only its title and icon turn red.
        const auto render = [](bool hidden) {
            TradeloomProfile profile;
            profile.id = 1;
            profile.displayName = QStringLiteral("Hidden Member");
            profile.headline = QStringLiteral("Some headline");
            profile.accountType = AccountType::Business;
            profile.moderationHidden = hidden;
            ProfileListModel model;
            model.setProfiles({profile});
            ProfileRowDelegate delegate;
            QListView view;
            view.setModel(&model);
            view.setItemDelegate(&delegate);
            view.resize(320, 80);
            const QRect row = view.visualRect(model.index(0));
            // The badge column: the right-hand 100 points of the row.
            return view.viewport()->grab(QRect(row.right() - 100, row.top(), 100, row.height())).toImage();
        };
        // Counts pixels with red above 170 and green and blue below 120, as a share of the grabbed
        // area.
        const auto redShare = [](const QImage &image) {
            int red = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    red += c.red() > 170 && c.green() < 120 && c.blue() < 120;
                }
            return double(red) / (image.width() * image.height());
        };
        const double hiddenRed = redShare(render(true));
        // For example, in a 100 by 60 grab the hidden row needs more than 30 red pixels and fewer
        // than 720. The upper bound fails if the whole badge turns red.
        QVERIFY2(hiddenRed > 0.005, "the title and icon are red");
        QVERIFY2(hiddenRed < 0.12, qPrintable(QStringLiteral("a solid red bar: %1").arg(hiddenRed)));
        // A row that is not hidden has no red pixels at all.
        QCOMPARE(redShare(render(false)), 0.0);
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
            // Odd ids get a headline and even ids an empty one, so rows with and without it
            // alternate.
            profile.headline = id % 2 ? QStringLiteral("Mac developer") : QString();
            profile.isVisibleOnMap = true;
            profile.mapVisibility = MapVisibility::Public;
            many << profile;
        }
        loaded.state->setProfiles(many);
        // All 100000 profiles reach the model, and the badge counts them.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.sidebar->profileModel()->rowCount(), 100000,
                                  testsupport::kEventNetMs);
        QCOMPARE(loaded.sidebar->countBadge()->count(), 100000);
        QListView *list = loaded.sidebar->profileList();
        list->scrollToBottom();
        // After scrolling to the bottom, the last row, index 99999, sits at the viewport's lower
        // edge.
        QCOMPARE(list->indexAt(QPoint(10, list->viewport()->height() - 5)).row(), 99999);
    }

    // While a long list is made on worker threads, the count says it is updating instead of a number that
    // no longer holds; the new list's count follows.
    void countShowsUpdatingWhileTheListIsMade()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        // With backgroundListSize at 1, the typed query's list is built on the background pool, as
        // isFilteredListPending shows below.
        fixture.backgroundListSize = 1;
        Loaded loaded = load(fixture);
        ProfileCountBadge *badge = loaded.sidebar->countBadge();
        // Polls until the badge has a count above one.
        QTRY_VERIFY_WITH_TIMEOUT(badge->count() > 1, testsupport::kEventNetMs);
        const int everyone = badge->count();
        const QString name = loaded.state->filteredProfiles().at(1).displayName.section(u' ', 0, 0);

        // Every worker waits at a gate, so the new list cannot land before the badge is looked at. Qt paints
        // large areas on the same workers, so the sidebar stays hidden meanwhile.
        loaded.sidebar->hide();
        QThreadPool *pool = &Concurrency::backgroundPool();
        const int workers = pool->maxThreadCount();
        // The workers own the semaphores: one that takes its permit after this function has returned must
        // not find it gone (it would wait on freed memory, and the program would never end).
        const auto started = std::make_shared<QSemaphore>();
        const auto gate = std::make_shared<QSemaphore>();
        // Fills every worker: each one signals started, then blocks on the gate.
        for (int i = 0; i < workers; ++i) {
            pool->start([started, gate] {
                started->release();
                gate->acquire();
            });
        }
        // If a check below fails and returns early, the guard opens the gate and waits for the
        // pool, so no worker stays blocked.
        auto open = qScopeGuard([&] {
            gate->release(workers);
            pool->waitForDone();
        });
        // Waits until every worker has started, so the list build cannot begin until the gate
        // opens.
        QVERIFY(started->tryAcquire(workers, testsupport::kEventNetMs));

        QTest::keyClicks(loaded.sidebar->searchField(), name);
        // Typing only queues the new list; the badge keeps the old count until it switches to
        // updating.
        QVERIFY(loaded.state->isFilteredListPending());
        QCOMPARE(badge->count(), everyone);
        QTRY_VERIFY_WITH_TIMEOUT(badge->isUpdating(), testsupport::kEventNetMs);
        // While updating, the badge's accessible name says so instead of giving a number.
        QCOMPARE(badge->accessibleName(), QStringLiteral("Updating the profiles"));

        // The guard is dismissed because the gate is opened by hand here.
        open.dismiss();
        gate->release(workers);
        // Shown again once the workers are free to paint.
        loaded.sidebar->show();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.state->isFilteredListPending(), testsupport::kEventNetMs);
        QTRY_VERIFY_WITH_TIMEOUT(!badge->isUpdating(), testsupport::kEventNetMs);
        const int narrowed = int(loaded.state->filteredProfiles().size());
        QVERIFY(narrowed < everyone);
        // After the new list lands, the badge shows its smaller count and names it in its
        // accessible name.
        QTRY_COMPARE_WITH_TIMEOUT(badge->count(), narrowed, testsupport::kEventNetMs);
        QCOMPARE(badge->accessibleName(), QStringLiteral("%1 profiles").arg(narrowed));
    }
};

QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
