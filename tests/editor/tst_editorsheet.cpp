// The profile editor sheet driven like a member would, with the state talking to a scripted loopback
// server.
#include <QtTest>

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "platform/Concurrency.h"
#include "profile/ProfileStyle.h"
#include "profile/SearchableListPopup.h"
#include "profile/SymbolLabel.h"
#include "profile/editor/PinSymbolPicker.h"
#include "profile/editor/ProfileEditorSheet.h"
#include "profile/editor/ProfileGeocoder.h"
#include "profile/editor/TokenEditors.h"
#include "state/StateFixture.h"
#include "support/EventNet.h"
#include "support/HeicBytes.h"
#include "support/ImageBytes.h"
#include "support/TaskOutcome.h"

using namespace knackmap::editor;
using testsupport::ScriptedReply;

namespace {

// A signed-in member with a loaded own profile, editing it in a sheet.
struct EditorFixture : StateFixture
{
    // Drives the profile editor sheet through its widgets and public actions while the state of a
    // signed-in member talks to a scripted loopback server, then checks both the draft held by the
    // state and the requests the server received. EditorFixture builds that member with an own
    // profile already in editing mode. Its open() then creates the sheet with services whose file
    // choosers and model identifier read the fixture's fields when called, so a test sets those
    // fields before the sheet asks. Draft changes go through the state, the same path the sheet's
    // own edits take. Asynchronous work is awaited with settle() or QCoro::waitFor, and the
    // geocoder cache is cleared before every test.
    std::unique_ptr<ProfileEditorSheet> sheet;
    // Handed to the sheet when it opens; an empty value is the case with no identifier at all.
    std::optional<QString> modelIdentifier;
    // What the avatar chooser returns; an empty path stands for a cancelled chooser.
    QString avatarPath;
    // What the export chooser returns; exportDialogs counts how often the sheet asked for it.
    QString exportPath;
    int exportDialogs = 0;

    // The state is made and signed in, given the own profile built from the extra JSON fields, and
    // then put into editing, so a draft exists before any sheet opens.
    explicit EditorFixture(const QJsonObject &own = {})
    {
        make();
        signIn();
        state->setMyProfile(makeProfile(1, QStringLiteral("Ada Lovelace"), own));
        state->beginEditingProfile();
    }

    ProfileEditorSheet &open(std::shared_ptr<ProfileGeocoder> geocoder = {})
    {
        ProfileEditorServices services;
        services.defaults = defaults.get();
        // Unless a test passes its own geocoder, one is pointed at the scripted server's "/geo"
        // path.
        if (!geocoder) {
            geocoder = std::make_shared<ProfileGeocoder>(nullptr, server.url(QStringLiteral("/geo")));
            // The scripted server answers every request: the timeout is only a net.
            geocoder->setTransferTimeout(testsupport::kEventNetMs);
        }
        services.geocoder = geocoder;
        // The callbacks capture the fixture and read its fields when they run, not when the sheet
        // is built, so a path set after open() still counts.
        services.modelIdentifier = [this] { return modelIdentifier; };
        services.chooseAvatarFile = [this](QWidget *) { return avatarPath; };
        services.chooseExportFile = [this](QWidget *, const QString &name) {
            ++exportDialogs;
            // QCOMPARE returns from its enclosing function on failure; wrapped in this void
            // lambda, it can sit inside a callback that must return a path.
            [&] { QCOMPARE(name, QStringLiteral("knackmap-data-export.json")); }();
            return exportPath;
        };
        // The sheet is shown at once so that visibility checks, focus and grabs work.
        sheet = std::make_unique<ProfileEditorSheet>(state.get(), nullptr, services);
        sheet->show();
        return *sheet;
    }

    template <typename T>
    T *child(const QString &name) const
    {
        T *widget = sheet->findChild<T *>(name);
        // Logs the name before the caller dereferences the null pointer, so a renamed widget is
        // easy to spot.
        if (!widget)
            qWarning("no child %s", qPrintable(name));
        return widget;
    }

    void setDraft(const std::function<void(ProfileDraft &)> &change)
    {
        // Reads, changes and writes back the whole draft through the state, so an open sheet gets
        // the change the same way it gets its own edits.
        ProfileDraft draft = state->currentProfileDraft();
        change(draft);
        state->setCurrentProfileDraft(draft);
    }

    void scriptSave(int status = 200)
    {
        // Success answers with a profile named "Saved Name"; any other status is sent with the
        // message the failure rows expect to see.
        if (status == 200)
            reply("PUT", QStringLiteral("me/profile"), 200, profileJson(1, QStringLiteral("Saved Name")));
        else
            replyError("PUT", QStringLiteral("me/profile"), status, QStringLiteral("The server said no."));
    }

    // Runs the event loop until the condition holds (or the net runs out).
    static bool settle(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor(condition, testsupport::kEventNetMs);
    }
};

// Whether a widget draws anything in a strong red (a destructive button's text or icon).
bool showsRed(QWidget *widget)
{
    // Grabs the widget's rendering and accepts any single pixel with strong red and weak green and
    // blue, so the thin strokes of text are enough.
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 110 && c.blue() < 110)
                return true;
        }
    return false;
}

QString missingLocationWarningKey()
{
    // The defaults key that both the question dialog and the sheet's toggle read and write.
    return ProfileEditorSheet::kSuppressMissingMapLocationWarningKey;
}

} // namespace

class EditorSheetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Geocoder answers are cached across sheets, so clearing the cache before each test keeps one
    // test's reply from serving another's address.
    void init() { ProfileGeocoder::clearCache(); }

    void saveFlow_data()
    {
        QTest::addColumn<bool>("placed"); // the draft has a usable location
        QTest::addColumn<bool>("suppressed");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("shown"); // the action bar's text after a failed save
        QTest::addColumn<QString>("symbol");

        // The symbol shown beside a save error: a warning triangle normally, a wrench in
        // maintenance.
        const QString warning = QStringLiteral("exclamationmark.triangle.fill");
        // Rows: a placed draft saves and closes, a 500 shows the server's text, a 503 adds the
        // "Maintenance: " prefix, and a missing location asks first unless the question was
        // suppressed.
        QTest::newRow("placed, saved") << true << false << 200 << false << true << QString() << QString();
        QTest::newRow("placed, server refuses")
            << true << false << 500 << false << false << QStringLiteral("The server said no.") << warning;
        QTest::newRow("placed, maintenance")
            << true << false << 503 << false << false << QStringLiteral("Maintenance: The server said no.")
            << QStringLiteral("wrench.and.screwdriver");
        QTest::newRow("no location: asks first")
            << false << false << 200 << true << false << QString() << QString();
        QTest::newRow("no location, not asked again")
            << false << true << 200 << false << true << QString() << QString();
    }
    void saveFlow()
    {
        QFETCH(bool, placed);
        QFETCH(bool, suppressed);
        QFETCH(int, status);
        QFETCH(bool, asks);
        QFETCH(bool, closes);
        QFETCH(QString, shown);
        QFETCH(QString, symbol);

        EditorFixture f;
        // The suppression flag is written before the sheet opens so the sheet starts from it.
        f.defaults->setBoolean(missingLocationWarningKey(), suppressed);
        f.scriptSave(status);
        f.setDraft([&](ProfileDraft &d) {
            // Markup in the name is plain data and must reach the server unchanged.
            d.displayName = QStringLiteral("Ada <b>L</b>");
            if (!placed) {
                // The point 0, 0 counts as no location, as the rules test shows.
                d.latitude = 0;
                d.longitude = 0;
            }
        });
        ProfileEditorSheet &sheet = f.open();
        QSignalSpy finished(&sheet, &QDialog::finished);
        f.child<QPushButton>(QStringLiteral("updateProfileButton"))->click();

        QCOMPARE(bool(sheet.missingLocationDialog()), asks);
        if (asks) {
            QCOMPARE(sheet.missingLocationDialog()->text(), QStringLiteral("Update without a map location?"));
            // While the question is open, nothing has been sent.
            QCOMPARE(f.server.requests().size(), 0);
            return;
        }
        // The wait ends once the PUT has arrived and the save has settled one way or the other:
        // sheet closed, error set or maintenance entered.
        QVERIFY(EditorFixture::settle([&] {
            return f.server.count("PUT", f.path(QStringLiteral("me/profile"))) == 1 &&
                   (finished.size() == 1 || f.state->errorMessage() || f.state->isMaintenance());
        }));
        QCOMPARE(f.requestsTo(QStringLiteral("me/profile"))
                     .first()
                     .jsonObject()
                     .value(QStringLiteral("display_name")),
                 QStringLiteral("Ada <b>L</b>"));
        QCOMPARE(finished.size(), closes ? 1 : 0);
        // A successful save closes the sheet; a failed one keeps it open with the error visible in
        // the action bar.
        QCOMPARE(sheet.isVisible(), !closes);
        auto *error = f.child<knackmap::profile::SymbolLabel>(QStringLiteral("errorMessage"));
        QCOMPARE(error->isVisibleTo(&sheet), !closes);
        if (closes)
            return;
        QCOMPARE(error->text(), shown);
        QCOMPARE(error->symbol(), symbol);
        // A failed save leaves the member's draft in place.
        QCOMPARE(f.state->currentProfileDraft().displayName, QStringLiteral("Ada <b>L</b>"));

        // The draft stays for a later save, which goes through once the server takes it.
        f.scriptSave(200);
        f.child<QPushButton>(QStringLiteral("updateProfileButton"))->click();
        QVERIFY(EditorFixture::settle([&] { return finished.size() == 1; }));
        QCOMPARE(f.requestsTo(QStringLiteral("me/profile"))
                     .last()
                     .jsonObject()
                     .value(QStringLiteral("display_name")),
                 QStringLiteral("Ada <b>L</b>"));
        // The maintenance state from a 503 ends with the next successful save.
        QVERIFY(!f.state->isMaintenance());
    }

    // Once the session has ended under the sheet, a save could only be refused: "Login" takes the place of
    // "Update Profile", closes the sheet and hands over to the sign-in, the draft kept for the member.
    void sessionEndedUnderTheSheet()
    {
        EditorFixture f;
        // A 401 answer to the save ends the session.
        f.replyError("PUT", QStringLiteral("me/profile"), 401);
        f.setDraft([](ProfileDraft &d) { d.headline = QStringLiteral("Typed"); });
        ProfileEditorSheet &sheet = f.open();
        int signIns = 0;
        // The callback checks that the hand-over happens only after the sheet is hidden.
        sheet.onSignIn = [&] {
            ++signIns;
            QVERIFY(!sheet.isVisible());
        };
        auto *update = f.child<QPushButton>(QStringLiteral("updateProfileButton"));
        auto *login = f.child<QPushButton>(QStringLiteral("signInButton"));
        // Before the failure only "Update Profile" shows, and it is the default button that takes
        // Return.
        QVERIFY(update->isVisible() && update->isDefault());
        QVERIFY(!login->isVisible());

        update->click();
        QVERIFY(EditorFixture::settle([&] { return !f.state->isSignedIn(); }));
        QVERIFY(sheet.isVisible());
        QVERIFY(!update->isVisible());
        // After the session ends, "Login" takes its place and also becomes the default.
        QVERIFY(login->isVisible() && login->isDefault());
        QCOMPARE(f.child<knackmap::profile::SymbolLabel>(QStringLiteral("errorMessage"))->text(),
                 QStringLiteral("Your session has expired. Please sign in again."));

        login->click();
        QCOMPARE(signIns, 1);
        // Signing in again and reloading the profile finds the kept draft, so the typed headline
        // survives the detour.
        f.signIn();
        f.state->setMyProfile(makeProfile(1, QStringLiteral("Ada Lovelace")));
        QVERIFY(f.state->hasKeptProfileDraft());
    }

    void missingLocationDialogButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("saves");
        QTest::addColumn<bool>("suppressedAfter");
        // Cancel sends nothing; both other buttons save, and only the last one sets the flag.
        QTest::newRow("cancel") << QStringLiteral("cancel") << false << false;
        QTest::newRow("update anyway") << QStringLiteral("updateAnyway") << true << false;
        QTest::newRow("don't ask again") << QStringLiteral("dontAskAgainAndUpdate") << true << true;
    }
    void missingLocationDialogButtons()
    {
        QFETCH(QString, button);
        QFETCH(bool, saves);
        QFETCH(bool, suppressedAfter);

        EditorFixture f;
        f.scriptSave(500); // the flag stays set even when the save fails
        f.setDraft([](ProfileDraft &d) {
            // The coordinates the rules treat as a default place, with no city or country and a
            // street of only whitespace, make the warning apply.
            d.latitude = 37.3349;
            d.longitude = -122.009;
            d.city.clear();
            d.country.clear();
            d.streetAddress = QStringLiteral("  \n");
        });
        ProfileEditorSheet &sheet = f.open();
        QVERIFY(sheet.shouldWarnAboutMissingMapLocation());
        // The hint in the sheet shows as soon as it opens, before any save is tried.
        QVERIFY(!f.child<QWidget>(QStringLiteral("missingLocationHint"))->isHidden());
        sheet.updateProfileAction();
        QMessageBox *dialog = sheet.missingLocationDialog();
        QVERIFY(dialog);
        dialog->findChild<QPushButton *>(button)->click();
        // Every button closes the dialog; waiting for the error then shows that the save ran and
        // failed.
        QVERIFY(EditorFixture::settle([&] { return !sheet.missingLocationDialog(); }));
        if (saves)
            QVERIFY(EditorFixture::settle([&] { return f.state->errorMessage().has_value(); }));
        QCOMPARE(f.server.count("PUT", f.path(QStringLiteral("me/profile"))), saves ? 1 : 0);
        QCOMPARE(f.defaults->boolean(missingLocationWarningKey()), suppressedAfter);
        // The sheet's checkbox mirrors the setting the dialog wrote.
        QCOMPARE(f.child<QCheckBox>(QStringLiteral("dontAskAgain"))->isChecked(), suppressedAfter);
        // The failing save keeps the sheet open in every row.
        QVERIFY(sheet.isVisible());
    }

    void dontAskAgainToggleFollowsTheSetting()
    {
        EditorFixture f;
        f.setDraft([](ProfileDraft &d) { d.latitude = d.longitude = 0; });
        f.open();
        auto *toggle = f.child<QCheckBox>(QStringLiteral("dontAskAgain"));
        // Clicking the checkbox writes the setting straight away, without a save.
        toggle->click();
        QVERIFY(f.defaults->boolean(missingLocationWarningKey()));
        // The hint stays: the setting only stops the question.
        QVERIFY(!f.child<QWidget>(QStringLiteral("missingLocationHint"))->isHidden());
        // A change made to the setting elsewhere clears the checkbox again, so the two stay in
        // step.
        f.defaults->setBoolean(missingLocationWarningKey(), false);
        QVERIFY(!toggle->isChecked());
    }

    void prefillsThisMac_data()
    {
        QTest::addColumn<std::optional<QString>>("identifier");
        QTest::addColumn<QString>("mainBefore");
        QTest::addColumn<QString>("macsBefore");
        QTest::addColumn<QString>("mainAfter");
        QTest::addColumn<QString>("macsAfter");

        const QString studio = QStringLiteral("Mac Studio (M1 Max, 2022)");
        // With no identifier, or one outside the catalog, the draft is left as it was.
        QTest::newRow("no identifier") << std::optional<QString>() << QString() << QStringLiteral("a\n\nb")
                                       << QString() << QStringLiteral("a\n\nb");
        QTest::newRow("unknown model") << std::optional<QString>(QStringLiteral("Toaster1,1")) << QString()
                                       << QStringLiteral("a\n\nb") << QString() << QStringLiteral("a\n\nb");
        // A known model fills a blank main computer with its catalog name and is appended to the
        // Mac list, with existing entries rewritten and the blank line dropped.
        QTest::newRow("known model, empty main")
            << std::optional<QString>(QStringLiteral("Mac13,1")) << QStringLiteral("  ")
            << QStringLiteral("Mac13,2\n\nOld Box") << studio
            << QStringLiteral("Mac Studio (M1 Ultra, 2022)\nOld Box\n") + studio;
        // When the Mac list already holds this model in any case, both it and a main computer that
        // is set stay byte for byte.
        QTest::newRow("known model already listed")
            << std::optional<QString>(QStringLiteral("Mac13,1")) << QStringLiteral("My PowerBook")
            << QStringLiteral("mac studio (m1 max, 2022)\n\n") << QStringLiteral("My PowerBook")
            << QStringLiteral("mac studio (m1 max, 2022)\n\n");
    }
    void prefillsThisMac()
    {
        QFETCH(std::optional<QString>, identifier);
        QFETCH(QString, mainBefore);
        QFETCH(QString, macsBefore);
        QFETCH(QString, mainAfter);
        QFETCH(QString, macsAfter);
        EditorFixture f;
        // Set before open(), because the prefill happens when the sheet opens.
        f.modelIdentifier = identifier;
        f.setDraft([&](ProfileDraft &d) {
            d.mainComputer = mainBefore;
            d.macComputers = macsBefore;
        });
        f.open();
        // Rows without a catalog model expect the main computer unchanged; the unknown row is the
        // one whose identifier starts with 'T'.
        if (!identifier || identifier->startsWith(u'T'))
            mainAfter = mainBefore;
        QCOMPARE(f.state->currentProfileDraft().mainComputer, mainAfter);
        QCOMPARE(f.state->currentProfileDraft().macComputers, macsAfter);
    }

    void tokenEditorsWriteTheDraft()
    {
        EditorFixture f;
        f.setDraft([](ProfileDraft &d) {
            d.spokenLanguages = QStringLiteral("English, english ,,French,");
            d.skills = {TradeloomSkill{3, QStringLiteral("Photography"), SkillLevel::Expert}};
        });
        f.open();
        auto *languages = f.child<LanguageTokenEditor>(QStringLiteral("languages"));
        // The editor shows the cleaned token list while the draft still holds the raw text.
        QCOMPARE(languages->listView()->tokens(), (QStringList{"English", "French"}));
        QMenu *menu = languages->addMenu();
        // The menu is filled when it is about to show, so emitting the signal builds its 18
        // actions.
        Q_EMIT menu->aboutToShow();
        QCOMPARE(menu->actions().size(), 18);
        // Choosing a language that is already listed writes nothing, so even the messy text stays
        // as it was.
        menu->actions().at(2)->trigger(); // French: already listed
        QCOMPARE(f.state->currentProfileDraft().spokenLanguages,
                 QStringLiteral("English, english ,,French,"));
        // Removing English also drops its repeat and the blanks, leaving the normal form of the
        // rest.
        languages->listView()->removeButton(0)->click();
        QCOMPARE(f.state->currentProfileDraft().spokenLanguages, QStringLiteral("French"));

        auto *skills = f.child<SkillTokenEditor>(QStringLiteral("skills"));
        skills->pendingField()->setText(QStringLiteral("  "));
        // A blank name disables Add, and Return does not add it either.
        QVERIFY(!skills->addButton()->isEnabled());
        QTest::keyClick(skills->pendingField(), Qt::Key_Return);
        QCOMPARE(f.state->currentProfileDraft().skills.size(), 1);
        // A name already listed in another case adds nothing but still empties the field.
        skills->pendingField()->setText(QStringLiteral(" photography "));
        QTest::keyClick(skills->pendingField(), Qt::Key_Return);
        QCOMPARE(f.state->currentProfileDraft().skills.size(), 1);
        QVERIFY(skills->pendingField()->text().isEmpty());
        QTest::keyClicks(skills->pendingField(), QStringLiteral("Swift"));
        skills->addButton()->click();
        // The new skill takes id 4, one above the existing 3, at Working.
        QCOMPARE(f.state->currentProfileDraft().skills.last(),
                 (TradeloomSkill{4, QStringLiteral("Swift"), SkillLevel::Working}));
        QVERIFY(f.sheet->isVisible()); // Return in the field did not press "Update Profile"
        // Nothing was saved: no request reached the server.
        QCOMPARE(f.server.requests().size(), 0);
    }

    // The directory's skills carry a check mark when the profile lists them, whatever their case and
    // surrounding spaces, among many skills listed in any order; the others carry none.
    void knownSkillsMarkWhatTheProfileLists()
    {
        EditorFixture f;
        f.setDraft([](ProfileDraft &d) {
            // 500 skills with ids from 500 down to 1, each named after i * 7 % 503; since 503 is
            // prime and 7 is below it, no two names repeat.
            for (int i = 500; i > 0; --i)
                d.skills.append(
                    TradeloomSkill{i, QStringLiteral("Skill %1").arg(i * 7 % 503), SkillLevel::Working});
            d.skills.append(TradeloomSkill{501, QStringLiteral("rust"), SkillLevel::Working});
            d.skills.append(TradeloomSkill{502, QStringLiteral("Go"), SkillLevel::Working});
        });
        ProfileEditorSheet &sheet = f.open();
        // Directory names with odd case and spacing; the bare "Skill" checks that a prefix of
        // listed names is not a match.
        const QStringList known{QStringLiteral("Rust"),      QStringLiteral("Swift"),
                                QStringLiteral(" GO "),      QStringLiteral("skill 14"),
                                QStringLiteral("Skill 489"), QStringLiteral("Skill")};
        QList<TradeloomSkill> database;
        for (qsizetype i = 0; i < known.size(); ++i)
            database.append(TradeloomSkill{i + 1, known.at(i), SkillLevel::Expert});
        f.state->setDatabaseSkills(database);
        sheet.openKnownSkills();
        knackmap::profile::SearchableListPopup *popup = sheet.knownSkillsPopup();
        QMap<QString, bool> marks;
        for (int row = 0; row < popup->listView()->model()->rowCount(); ++row) {
            const QModelIndex index = popup->listView()->model()->index(row, 0);
            // Rows are keyed by their trimmed text, so " GO " is read as "GO".
            marks.insert(index.data().toString().trimmed(), index.data(popup->MarkedRole).toBool());
        }
        // 14 is 2 * 7 % 503; 489 is 501 * 7 % 503, beyond the skills listed.
        QCOMPARE(marks, (QMap<QString, bool>{{"Rust", true},
                                             {"Swift", false},
                                             {"GO", true},
                                             {"skill 14", true},
                                             {"Skill 489", false},
                                             {"Skill", false}}));
        // A skill removed from the profile loses its mark.
        f.setDraft(
            [](ProfileDraft &d) { d.skills.removeIf([](const TradeloomSkill &s) { return s.id == 501; }); });
        // Row 0 is "Rust", marked only through the profile's "rust"; its mark follows the draft
        // while the popup stays open.
        QVERIFY(!popup->listView()->model()->index(0, 0).data(popup->MarkedRole).toBool());
    }

    void knownSkillsAndMainMacMenus()
    {
        EditorFixture f;
        f.setDraft([](ProfileDraft &d) { d.mainComputer = QStringLiteral("My Hackintosh"); });
        ProfileEditorSheet &sheet = f.open();
        knackmap::profile::SearchableListPopup *known = sheet.knownSkillsPopup();
        f.child<QPushButton>(QStringLiteral("addKnownSkill"))->click();
        QVERIFY(known->isVisible());
        // An empty directory opens with only the empty label.
        QVERIFY(known->emptyLabel()->isVisible());
        QCOMPARE(known->emptyLabel()->text(), QStringLiteral("No skills yet"));
        known->close();
        f.state->setDatabaseSkills({TradeloomSkill{9, QStringLiteral("Rust"), SkillLevel::Expert},
                                    TradeloomSkill{10, QStringLiteral("Swift"), SkillLevel::Expert}});
        sheet.openKnownSkills();
        QCOMPARE(known->shownItems(), (QStringList{"Rust", "Swift"}));
        known->searchField()->setText(QStringLiteral("rus"));
        // Return in the search field adds the first shown match; the empty profile gives it id 1
        // at Working.
        QTest::keyClick(known->searchField(), Qt::Key_Return);
        QCOMPARE(f.state->currentProfileDraft().skills,
                 (QList<TradeloomSkill>{TradeloomSkill{1, QStringLiteral("Rust"), SkillLevel::Working}}));
        QVERIFY(
            known->listView()->model()->index(0, 0).data(known->MarkedRole).toBool()); // now in the profile

        QMenu *macs = sheet.mainComputerMenu();
        Q_EMIT macs->aboutToShow();
        // The menu lists "Not Set", then the current custom entry, then a submenu.
        QCOMPARE(macs->actions().at(0)->text(), QStringLiteral("Not Set"));
        QCOMPARE(macs->actions().at(1)->text(), QStringLiteral("My Hackintosh"));
        QVERIFY(macs->actions().at(2)->menu());
        QCOMPARE(f.child<QPushButton>(QStringLiteral("mainComputer"))->text(),
                 QStringLiteral("My Hackintosh"));
        macs->actions().at(0)->trigger();
        // The button's text follows the draft when "Not Set" is chosen.
        QCOMPARE(f.child<QPushButton>(QStringLiteral("mainComputer"))->text(), QStringLiteral("Not Set"));
    }

    void socialLinkRows()
    {
        EditorFixture f;
        ProfileEditorSheet &sheet = f.open();
        sheet.addSocialLink();
        sheet.addSocialLink();
        auto links = f.state->currentProfileDraft().socialLinks;
        QCOMPARE(links.size(), 2);
        // Each new link gets its own id, even before anything is typed into it.
        QVERIFY(links.at(0).id != links.at(1).id);
        const auto rows = sheet.findChildren<QWidget *>(QStringLiteral("socialLinkRow"));
        QCOMPARE(rows.size(), 2);
        QTest::keyClicks(rows.at(1)->findChild<QLineEdit *>(QStringLiteral("linkTitle")),
                         QStringLiteral("Blog"));
        // Removing the first row keeps the title typed into the second, so each row stays tied to
        // its own link.
        rows.at(0)->findChild<QAbstractButton *>(QStringLiteral("removeLink"))->click();
        links = f.state->currentProfileDraft().socialLinks;
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().title, QStringLiteral("Blog"));
    }

    void pinColourAndSymbol()
    {
        EditorFixture f;
        f.setDraft([](ProfileDraft &d) { d.pinColorHex = QStringLiteral("#2563eb"); });
        ProfileEditorSheet &sheet = f.open();
        const auto swatches = sheet.findChildren<QAbstractButton *>(QStringLiteral("pinColor"));
        QCOMPARE(swatches.size(), 12);
        for (const auto *swatch : swatches)
            QVERIFY(!swatch->property("selected").toBool()); // lower-case digits match no cell
        // The seventh swatch stores "#EF4444" in the palette's capitals and is then marked
        // selected.
        swatches.at(6)->click();
        QCOMPARE(f.state->currentProfileDraft().pinColorHex, QStringLiteral("#EF4444"));
        QVERIFY(swatches.at(6)->property("selected").toBool());

        auto *picker = f.child<PinSymbolPicker>(QStringLiteral("pinSymbolPicker"));
        // The caption is the readable name of the current symbol, the library's first entry.
        QCOMPARE(picker->captionText(), QStringLiteral("Person Crop Circle"));
        PinSymbolPickerSheet *symbols = picker->browse();
        QCOMPARE(symbols->searchField()->placeholderText(), QStringLiteral("Search icons"));
        // All eight columns fit: no sideways scrolling.
        QVERIFY(QTest::qWaitForWindowExposed(symbols, testsupport::kEventNetMs));
        auto *scroll = symbols->findChild<QScrollArea *>();
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        // Each cell's right edge, mapped into the viewport, must lie inside it.
        for (const auto *cell : symbols->cells())
            QVERIFY(cell->mapTo(scroll->viewport(), QPoint(cell->width(), 0)).x() <=
                    scroll->viewport()->width());
        QCOMPARE(symbols->shownCategoryTitles().size(), 10);
        QCOMPARE(symbols->cells().size(), 144);
        // The first cell is selected because it matches the current symbol.
        QCOMPARE(symbols->cells().first()->isSelected(), true);
        symbols->searchField()->setText(QStringLiteral("video"));
        // A search hides the category headings and shows both listings of the same name.
        QCOMPARE(symbols->cells().size(), 2);
        QVERIFY(symbols->shownCategoryTitles().isEmpty());
        // Picking a cell writes the name and updates the caption, then the sheet closes on its
        // own, which is awaited.
        symbols->cells().at(1)->click();
        QCOMPARE(f.state->currentProfileDraft().pinSymbolName, QStringLiteral("video.fill"));
        QCOMPARE(picker->captionText(), QStringLiteral("Video"));
        QVERIFY(EditorFixture::settle([&] { return !picker->openSheet(); }));

        symbols = picker->browse();
        // Rejecting the sheet keeps the earlier choice.
        symbols->reject();
        QCOMPARE(f.state->currentProfileDraft().pinSymbolName, QStringLiteral("video.fill"));
    }

    void geocodesIntoTheDraft()
    {
        EditorFixture f;
        // The scripted place sends its coordinates as strings, along with a city and a country.
        f.server.script(
            "GET", QStringLiteral("/geo/search"),
            ScriptedReply::json(
                200, R"([{"lat":"48.8566","lon":"2.3522","address":{"city":"Paris","country":"France"}}])"));
        f.setDraft([](ProfileDraft &d) {
            d.streetAddress = QStringLiteral("1 Rue de Rivoli");
            d.city = QStringLiteral("My Paris");
            d.country.clear();
        });
        ProfileEditorSheet &sheet = f.open();
        sheet.setSelectedSection(ProfileEditorSection::Map);
        // Making the sheet the active window lets focus and key presses reach its buttons.
        QApplication::setActiveWindow(&sheet);
        auto *geocode = f.child<QPushButton>(QStringLiteral("geocodeButton"));
        geocode->setFocus();
        // Space on the focused button starts geocoding, and the button stays disabled until it
        // ends.
        QTest::keyClick(geocode, Qt::Key_Space);
        QVERIFY(sheet.isGeocoding());
        QVERIFY(!geocode->isEnabled());
        QVERIFY(EditorFixture::settle([&] { return !sheet.isGeocoding(); }));
        // The keyboard is back on Geocode, not left on the first colour swatch.
        QCOMPARE(QApplication::focusWidget(), geocode);
        const ProfileDraft draft = f.state->currentProfileDraft();
        QCOMPARE(draft.latitude, 48.8566);
        QCOMPARE(draft.longitude, 2.3522);
        // The city the member typed is kept; only the empty country is filled from the result.
        QCOMPARE(draft.city, QStringLiteral("My Paris"));
        QCOMPARE(draft.country, QStringLiteral("France"));
        QCOMPARE(sheet.geocodeMessage(),
                 std::optional<QString>(QStringLiteral("Located at 48.85660, 2.35220")));
        // The field shows the latitude in the locale's shortest form, while the message uses five
        // fixed decimals.
        QCOMPARE(f.child<QLineEdit>(QStringLiteral("latitude"))->text(),
                 QLocale().toString(48.8566, 'g', QLocale::FloatingPointShortest));

        f.setDraft([](ProfileDraft &d) { d.streetAddress = d.city = d.country = QString(); });
        // With no address parts the sheet says so and leaves the earlier coordinates alone.
        QCoro::waitFor(sheet.geocodeAddress());
        QCOMPARE(sheet.geocodeMessage(), std::optional<QString>(QStringLiteral(
                                             "Enter a street address, city, or country to geocode.")));
        QCOMPARE(f.state->currentProfileDraft().latitude, 48.8566);
    }

    void coordinateFieldsTakeLocaleNumbers()
    {
        EditorFixture f;
        ProfileEditorSheet &sheet = f.open();
        auto *latitude = f.child<QLineEdit>(QStringLiteral("latitude"));
        latitude->setFocus();
        latitude->selectAll();
        // Typed in the locale's own number format, decimal separator included.
        QTest::keyClicks(latitude, QLocale().toString(12.5));
        Q_EMIT latitude->editingFinished();
        QCOMPARE(f.state->currentProfileDraft().latitude, 12.5);
        // Text that is not a number keeps the old value and writes it back into the field.
        latitude->setText(QStringLiteral("north"));
        Q_EMIT latitude->editingFinished();
        QCOMPARE(f.state->currentProfileDraft().latitude, 12.5);
        QCOMPARE(latitude->text(), QLocale().toString(12.5));
        Q_UNUSED(sheet);
    }

    void bioIsCutAfterAnEdit()
    {
        EditorFixture f;
        f.setDraft([](ProfileDraft &d) { d.bio = QString(2100, u'x'); });
        ProfileEditorSheet &sheet = f.open();
        auto *counter = sheet.findChild<QLabel *>(QStringLiteral("bioCounter"));
        // An over-long bio loaded from the profile shows its real count and is kept whole until
        // edited.
        QCOMPARE(counter->text(), QStringLiteral("2100 / 2000"));
        QCOMPARE(f.state->currentProfileDraft().bio.size(), 2100); // kept until edited
        auto *bio = sheet.findChild<QPlainTextEdit *>(QStringLiteral("bio"));
        bio->moveCursor(QTextCursor::End);
        // One typed character past the end triggers the cut: the first 2000 characters are kept
        // and the typed "y" beyond them is dropped.
        QTest::keyClicks(bio, QStringLiteral("y"));
        QCOMPARE(f.state->currentProfileDraft().bio, QString(2000, u'x'));
        QCOMPARE(counter->text(), QStringLiteral("2000 / 2000"));
    }

    void avatarImport_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("pictureSize"); // as stored in the file
        QTest::addColumn<int>("orientation");   // EXIF numbering: 1 upright, 6 turn 90° clockwise
        QTest::addColumn<QSize>("uploadedSize");
        QTest::addColumn<QPoint>("markQuarter"); // where the red top-left quarter ends up (0 or 1 each)
        // The longest side is capped at 1024, so 3000x1500 becomes 1024x512, while a small picture
        // keeps its size.
        QTest::newRow("small picture kept at its size")
            << "png" << QSize(300, 200) << 1 << QSize(300, 200) << QPoint(0, 0);
        QTest::newRow("large picture scaled down")
            << "png" << QSize(3000, 1500) << 1 << QSize(1024, 512) << QPoint(0, 0);
        // Orientation 6 turns the picture clockwise and swaps width and height, moving the red
        // quarter to the top right.
        QTest::newRow("phone photo turned upright")
            << "jpeg" << QSize(400, 200) << 6 << QSize(200, 400) << QPoint(1, 0);
        // Orientation 8 moves the quarter to the bottom left, and 2400x1200 turned is 1200x2400,
        // which scales to 512x1024.
        QTest::newRow("large phone photo turned and scaled")
            << "jpeg" << QSize(2400, 1200) << 8 << QSize(512, 1024) << QPoint(0, 1);
        QTest::newRow("HEIC photo") << "heic" << QSize(320, 240) << 1 << QSize(320, 240) << QPoint(0, 0);
        QTest::newRow("HEIC photo turned upright")
            << "heic" << QSize(320, 240) << 6 << QSize(240, 320) << QPoint(1, 0);
        QTest::newRow("large HEIC photo scaled down")
            << "heic" << QSize(1280, 640) << 1 << QSize(1024, 512) << QPoint(0, 0);
    }
    void avatarImport()
    {
        QFETCH(QString, format);
        QFETCH(QSize, pictureSize);
        QFETCH(int, orientation);
        QFETCH(QSize, uploadedSize);
        QFETCH(QPoint, markQuarter);
        EditorFixture f;
        // Transparent (PNG) or white, with the top-left quarter red, so that the turn can be seen.
        QImage picture(pictureSize, QImage::Format_ARGB32);
        // PNG keeps transparency so that flattening onto white can be checked; the other formats
        // start white.
        picture.fill(format == QStringLiteral("png") ? QColor(Qt::transparent) : QColor(Qt::white));
        {
            QPainter painter(&picture);
            painter.fillRect(QRect(QPoint(0, 0), pictureSize / 2), QColor(220, 30, 30));
        }
        QByteArray file;
        if (format == QStringLiteral("png"))
            file = testsupport::pngBytes(picture);
        else if (format == QStringLiteral("jpeg"))
            file = testsupport::jpegBytes(picture, quint16(orientation));
        else
            file = testsupport::heicBytes(picture, orientation);
        QVERIFY(!file.isEmpty());
        // The name says nothing: the content decides how the file is read.
        f.avatarPath = f.dir.filePath(QStringLiteral("picture"));
        QFile out(f.avatarPath);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        out.close();
        // The upload's answer, then the profile fetch scripted to follow it.
        f.reply("POST", QStringLiteral("me/avatar"), 200,
                QJsonObject{{QStringLiteral("avatar_url"), QStringLiteral("https://img.example/a.jpg")}});
        f.reply("GET", QStringLiteral("me/profile"), 200, profileJson(1, QStringLiteral("Ada Lovelace")));
        // An earlier error, which must be cleared when the photo is chosen.
        f.state->setErrorMessage(QStringLiteral("old trouble"));
        ProfileEditorSheet &sheet = f.open();

        f.child<QPushButton>(QStringLiteral("choosePhoto"))->click();
        QVERIFY(!f.state->errorMessage()); // cleared before the chooser opened
        QVERIFY(EditorFixture::settle([&] { return sheet.avatarUploadMessage().has_value(); }));
        QCOMPARE(*sheet.avatarUploadMessage(), QStringLiteral("Photo updated."));

        const QJsonObject body = f.requestsTo(QStringLiteral("me/avatar")).first().jsonObject();
        // Every format is uploaded as a JPEG with the "jpg" extension, base64 in the JSON body.
        QCOMPARE(body.value(QStringLiteral("file_extension")).toString(), QStringLiteral("jpg"));
        const QByteArray jpeg =
            QByteArray::fromBase64(body.value(QStringLiteral("image_data")).toString().toLatin1());
        // A JPEG stream begins with the start-of-image marker followed by another marker byte.
        QVERIFY(jpeg.startsWith("\xFF\xD8\xFF"));
        QImage uploaded;
        QVERIFY(uploaded.loadFromData(jpeg, "JPEG"));
        QCOMPARE(uploaded.size(), uploadedSize);
        // Upright: the red quarter sits where the member saw it, the rest is white (transparent parts
        // are flattened onto white, not black).
        for (int qx = 0; qx < 2; ++qx) {
            for (int qy = 0; qy < 2; ++qy) {
                // Samples the centre of each quarter; with a width of 200 and qx 1, x = 200 * 3 /
                // 4 = 150.
                const QColor sample(uploaded.pixel(uploaded.width() * (2 * qx + 1) / 4,
                                                   uploaded.height() * (2 * qy + 1) / 4));
                const bool red = sample.red() > 180 && sample.green() < 90 && sample.blue() < 90;
                const bool white = qGray(sample.rgb()) > 235;
                QVERIFY2(
                    QPoint(qx, qy) == markQuarter ? red : white,
                    qPrintable(QStringLiteral("quarter %1,%2 is %3").arg(qx).arg(qy).arg(sample.name())));
            }
        }
    }

    void avatarImportFailures()
    {
        EditorFixture f;
        ProfileEditorSheet &sheet = f.open();
        f.avatarPath.clear(); // cancelled
        sheet.chooseAvatar();
        // A cancelled chooser is not an error.
        QVERIFY(!f.state->errorMessage());
        // A file with a picture's name that holds only text.
        f.avatarPath = f.dir.filePath(QStringLiteral("notes.png"));
        QFile file(f.avatarPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is not a picture");
        file.close();
        sheet.chooseAvatar();
        // The decode runs in the background, so the test waits for it to end before reading the
        // error.
        QVERIFY(EditorFixture::settle([&] { return !sheet.isPreparingAvatar(); }));
        QCOMPARE(f.state->errorMessage(), std::optional<QString>(QStringLiteral(
                                              "Could not read the selected photo. Try a JPEG or PNG file.")));
        // Nothing is uploaded for a file that cannot be read.
        QCOMPARE(f.server.requests().size(), 0);
        QCOMPARE(f.child<knackmap::profile::SymbolLabel>(QStringLiteral("errorMessage"))->text(),
                 QStringLiteral("Could not read the selected photo. Try a JPEG or PNG file."));
    }

    void photoDecodesOffTheWindowAndIsDroppedWithTheSheet()
    {
        EditorFixture f;
        f.avatarPath = f.dir.filePath(QStringLiteral("picture.png"));
        QFile file(f.avatarPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A 2000 by 2000 picture, decoded in the background pool.
        file.write(testsupport::pngBytes(QSize(2000, 2000), Qt::darkCyan));
        file.close();
        f.open().chooseAvatar();
        // Decoding runs off the GUI thread; the sheet shows that it is busy and takes no second photo.
        QVERIFY(f.sheet->isPreparingAvatar());
        QVERIFY(!f.child<QPushButton>(QStringLiteral("choosePhoto"))->isEnabled());
        QVERIFY(f.child<QWidget>(QStringLiteral("avatarBusy"))->isVisible());
        f.sheet.reset(); // the member closed the editor while the photo was decoded
        // Waits for the background decode to finish after the sheet is gone.
        Concurrency::backgroundPool().waitForDone();
        // The decoded photo reaches the GUI thread as an event posted before the decoding ended; a round
        // trip delivers it, and an upload it started would be sent ahead of the round trip's request.
        f.roundTrip();
        // Only the round trip's own request was sent, so the dropped sheet left no upload behind.
        QCOMPARE(f.calls(), QStringList{QStringLiteral("GET skills")});
        // Nor did the dropped decode report an error to the state.
        QVERIFY(!f.state->errorMessage());
    }

    void avatarRowFollowsTheSession()
    {
        EditorFixture f;
        ProfileEditorSheet &sheet = f.open();
        auto *choose = f.child<QPushButton>(QStringLiteral("choosePhoto"));
        QVERIFY(choose->isEnabled());
        QVERIFY(sheet.findChild<QWidget *>(QStringLiteral("avatar")));
        f.state->signOut();
        // Signing out disables the chooser and removes the avatar widget.
        QVERIFY(!choose->isEnabled());
        QVERIFY(!sheet.findChild<QWidget *>(QStringLiteral("avatar")));
    }

    void failedUploadShowsTheReasonTwice()
    {
        EditorFixture f;
        QImage picture(40, 40, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        f.avatarPath = f.dir.filePath(QStringLiteral("picture.jpg"));
        QVERIFY(picture.save(f.avatarPath, "JPEG"));
        f.replyError("POST", QStringLiteral("me/avatar"), 413, QStringLiteral("Picture too large."));
        ProfileEditorSheet &sheet = f.open();
        sheet.chooseAvatar();
        QVERIFY(EditorFixture::settle([&] { return sheet.avatarUploadMessage().has_value(); }));
        // The server's reason shows beside the photo and also as the sheet's error.
        QCOMPARE(*sheet.avatarUploadMessage(), QStringLiteral("Picture too large."));
        QCOMPARE(f.state->errorMessage(), std::optional<QString>(QStringLiteral("Picture too large.")));
        QCOMPARE(f.child<QLabel>(QStringLiteral("avatarUploadMessage"))->text(),
                 QStringLiteral("Picture too large."));
    }

    void exportsData_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("chooses");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("isError");
        // The chooser opens only after a successful fetch; cancelling it leaves no message at all.
        QTest::newRow("saved") << 200 << true << QStringLiteral("Data export saved.") << false;
        QTest::newRow("chooser cancelled") << 200 << false << QString() << false;
        QTest::newRow("server refuses") << 500 << true << QStringLiteral("Export is down.") << true;
    }
    void exportsData()
    {
        QFETCH(int, status);
        QFETCH(bool, chooses);
        QFETCH(QString, message);
        QFETCH(bool, isError);
        EditorFixture f;
        // Odd spacing, so the check can see that the bytes are saved as received, not reformatted.
        const QByteArray exported("{ \"profile\" : {\"b\":1},\n  \"a\": [ ] }\n");
        if (status == 200)
            f.server.script("GET", f.path(QStringLiteral("me/export")), ScriptedReply::json(200, exported));
        else
            f.replyError("GET", QStringLiteral("me/export"), status, QStringLiteral("Export is down."));
        const QString target = f.dir.filePath(QStringLiteral("mine.json"));
        f.exportPath = chooses ? target : QString();
        ProfileEditorSheet &sheet = f.open();

        QCoro::waitFor(sheet.exportData());
        QCOMPARE(f.exportDialogs, status == 200 ? 1 : 0);
        // Export outcomes go to the data rights area, not to the global error.
        QCOMPARE(sheet.dataRightsMessage().value_or(QString()), message);
        QCOMPARE(sheet.dataRightsMessageIsError(), isError);
        QVERIFY(!f.state->errorMessage());
        QCOMPARE(QFile::exists(target), status == 200 && chooses);
        if (QFile::exists(target)) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), exported);
        }
        // Nothing else was written beside the chosen file.
        QCOMPARE(QDir(f.dir.path()).entryList({QStringLiteral("*.json")}, QDir::Files).size(),
                 status == 200 && chooses ? 1 : 0);
    }

    void exportToAnUnwritablePlaceReportsIt()
    {
        EditorFixture f;
        f.server.script("GET", f.path(QStringLiteral("me/export")), ScriptedReply::json(200, "{}"));
        // The folder does not exist, so writing there fails.
        f.exportPath = f.dir.filePath(QStringLiteral("missing-folder/out.json"));
        ProfileEditorSheet &sheet = f.open();
        QCoro::waitFor(sheet.exportData());
        QVERIFY(sheet.dataRightsMessageIsError());
        // The failure shows as an error with some text.
        QVERIFY(!sheet.dataRightsMessage().value_or(QString()).isEmpty());
    }

    void messageColourAfterAnErrorThenSuccess_data()
    {
        QTest::addColumn<QString>("area");
        QTest::newRow("password") << QStringLiteral("passwordMessage");
        QTest::newRow("data export") << QStringLiteral("dataRightsMessage");
    }
    void messageColourAfterAnErrorThenSuccess()
    {
        QFETCH(QString, area);
        EditorFixture f;
        f.replyStatus("POST", QStringLiteral("me/password"));
        // Two replies in order: the first export attempt gets a 500 and the second a 200.
        f.server.script("GET", f.path(QStringLiteral("me/export")),
                        QList<ScriptedReply>{ScriptedReply::text(500, QByteArray()),
                                             ScriptedReply::json(200, QByteArray("{}"))});
        f.exportPath = f.dir.filePath(QStringLiteral("mine.json"));
        ProfileEditorSheet &sheet = f.open();
        auto *label = f.child<QLabel>(area);
        const auto attempt = [&](bool succeeds) {
            if (area == QStringLiteral("passwordMessage")) {
                f.child<QLineEdit>(QStringLiteral("currentPassword"))
                    ->setText(QStringLiteral("old password 1"));
                f.child<QLineEdit>(QStringLiteral("newPassword"))
                    ->setText(succeeds ? QStringLiteral("new password 12") : QStringLiteral("short"));
                QCoro::waitFor(sheet.changePassword());
            } else {
                QCoro::waitFor(sheet.exportData());
            }
        };
        attempt(false);
        // After the error the label is drawn in the style's red.
        QCOMPARE(label->palette().color(QPalette::WindowText), knackmap::profile::style::systemRed());
        attempt(true);
        QVERIFY(!label->text().isEmpty());
        // The success text is the sheet's secondary grey, not a paler red left from the error.
        QCOMPARE(label->palette().color(QPalette::WindowText),
                 knackmap::profile::style::secondaryText(sheet.palette()));
    }

    void changesPassword_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("changed") << QStringLiteral("old password 1") << QStringLiteral("new password 12")
                                 << 200 << QStringLiteral("Password changed. Other devices were signed out.")
                                 << false << true;
        // "short pass!" has 11 characters, one under the 12 the message asks for, and its fields
        // keep their text.
        QTest::newRow("too short") << QStringLiteral("old password 1") << QStringLiteral("short pass!") << 200
                                   << QStringLiteral("New password must be at least 12 characters.") << true
                                   << false;
        QTest::newRow("server refuses")
            << QStringLiteral("old password 1") << QStringLiteral("new password 12") << 400
            << QStringLiteral("Current password is wrong.") << true << false;
    }
    void changesPassword()
    {
        QFETCH(QString, current);
        QFETCH(QString, replacement);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, isError);
        QFETCH(bool, cleared);
        EditorFixture f;
        if (status == 200)
            f.replyStatus("POST", QStringLiteral("me/password"));
        else
            f.replyError("POST", QStringLiteral("me/password"), status,
                         QStringLiteral("Current password is wrong."));
        ProfileEditorSheet &sheet = f.open();
        auto *button = f.child<QPushButton>(QStringLiteral("changePassword"));
        auto *currentField = f.child<QLineEdit>(QStringLiteral("currentPassword"));
        auto *newField = f.child<QLineEdit>(QStringLiteral("newPassword"));
        // The button needs text in both fields.
        QVERIFY(!button->isEnabled());
        currentField->setText(current);
        QVERIFY(!button->isEnabled());
        newField->setText(QStringLiteral(" "));
        QVERIFY(button->isEnabled()); // spaces count as text
        newField->setText(replacement);
        QCoro::waitFor(sheet.changePassword());
        // Outcomes show in the password area only; the sheet's global error stays hidden.
        QCOMPARE(sheet.passwordMessage().value_or(QString()), message);
        QCOMPARE(sheet.passwordMessageIsError(), isError);
        QVERIFY(!f.state->errorMessage());
        QVERIFY(
            !f.child<knackmap::profile::SymbolLabel>(QStringLiteral("errorMessage"))->isVisibleTo(&sheet));
        // Both fields are emptied only after a change that succeeded.
        QCOMPARE(currentField->text().isEmpty(), cleared);
        QCOMPARE(newField->text().isEmpty(), cleared);
    }

    void deletesAccountAfterConfirmation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("closes");
        QTest::newRow("deleted") << 200 << true;
        QTest::newRow("wrong password") << 403 << false;
    }
    void deletesAccountAfterConfirmation()
    {
        QFETCH(int, status);
        QFETCH(bool, closes);
        EditorFixture f;
        if (status == 200)
            f.replyStatus("POST", QStringLiteral("me/delete"));
        else
            f.replyError("POST", QStringLiteral("me/delete"), status, QStringLiteral("Wrong password."));
        ProfileEditorSheet &sheet = f.open();
        QSignalSpy finished(&sheet, &QDialog::finished);
        sheet.setSelectedSection(ProfileEditorSection::Account);

        f.child<QPushButton>(QStringLiteral("deleteAccount"))->click();
        QDialog *alert = sheet.deleteAccountDialog();
        QVERIFY(alert && alert->isVisible());
        auto *password = alert->findChild<QLineEdit *>(QStringLiteral("deletePassword"));
        auto *confirm = alert->findChild<QPushButton *>(QStringLiteral("confirmDelete"));
        QVERIFY(password->text().isEmpty());
        QVERIFY(!confirm->isEnabled());
        QVERIFY(!showsRed(confirm)); // a disabled destructive button looks disabled
        QTest::keyClicks(password, QStringLiteral("x"));
        QVERIFY(confirm->isEnabled());
        QVERIFY(showsRed(confirm));
        // Cancel closes the dialog without sending anything.
        alert->findChild<QPushButton *>(QStringLiteral("cancelDelete"))->click();
        QVERIFY(EditorFixture::settle([&] { return !sheet.deleteAccountDialog(); }));
        QCOMPARE(f.server.requests().size(), 0);

        f.child<QPushButton>(QStringLiteral("deleteAccount"))->click();
        alert = sheet.deleteAccountDialog();
        // Reopening starts with an empty password, not the one typed before.
        QVERIFY(alert->findChild<QLineEdit *>(QStringLiteral("deletePassword"))->text().isEmpty());
        QTest::keyClicks(alert->findChild<QLineEdit *>(QStringLiteral("deletePassword")),
                         QStringLiteral("my secret"));
        auto *deleteButton = f.child<QPushButton>(QStringLiteral("deleteAccount"));
        // The sheet's own delete button is red while it is enabled.
        QVERIFY(showsRed(deleteButton));
        alert->findChild<QPushButton *>(QStringLiteral("confirmDelete"))->click();
        // While deleting, the button is disabled and loses its red.
        QVERIFY(sheet.isDeletingAccount() && !deleteButton->isEnabled());
        QVERIFY(!showsRed(deleteButton));
        QVERIFY(EditorFixture::settle([&] { return !sheet.isDeletingAccount(); }));
        QVERIFY(EditorFixture::settle(
            [&] { return f.server.requests().size() == 1 && !sheet.isDeletingAccount(); }));
        // The typed password is sent in the request body.
        QCOMPARE(
            f.requestsTo(QStringLiteral("me/delete")).first().jsonObject().value(QStringLiteral("password")),
            QStringLiteral("my secret"));
        // Success closes the sheet and signs out; a 403 keeps both, shows the reason under data
        // rights and leaves no dialog.
        QCOMPARE(finished.size(), closes ? 1 : 0);
        QCOMPARE(f.state->isSignedIn(), !closes);
        if (!closes) {
            QCOMPARE(sheet.dataRightsMessage(), std::optional<QString>(QStringLiteral("Wrong password.")));
            QVERIFY(sheet.dataRightsMessageIsError());
            QVERIFY(!sheet.deleteAccountDialog());
        }
    }

    void membersTextIsShownAsPlainText()
    {
        EditorFixture f;
        // Markup placed in an error, in the languages and in the main computer.
        f.state->setErrorMessage(QStringLiteral("<img src=x>broken"));
        f.setDraft([](ProfileDraft &d) {
            d.spokenLanguages = QStringLiteral("<b>Bold</b>");
            d.mainComputer = QStringLiteral("Mac & <i>Cheese</i>");
        });
        ProfileEditorSheet &sheet = f.open();
        for (const QLabel *label : sheet.findChildren<QLabel *>()) {
            // Every label whose text could be read as rich text must use plain format.
            if (!label->text().isEmpty() && Qt::mightBeRichText(label->text()))
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        // The ampersand is doubled so the button shows it literally instead of using it as a
        // mnemonic.
        QCOMPARE(f.child<QPushButton>(QStringLiteral("mainComputer"))->text(),
                 QStringLiteral("Mac && <i>Cheese</i>"));
    }

    void rendersEverySection()
    {
        // A profile that fills every section, so each snapshot has content.
        EditorFixture f(QJsonObject{
            {QStringLiteral("city"), QStringLiteral("Berlin")},
            {QStringLiteral("country"), QStringLiteral("Germany")},
            {QStringLiteral("headline"), QStringLiteral("Mac developer and photographer")},
            {QStringLiteral("spoken_languages"), QJsonArray{"English", "German"}},
            {QStringLiteral("mac_computers"), QJsonArray{"Mac13,1", "My Hackintosh"}},
            {QStringLiteral("apple_devices"), QJsonArray{"iPhone7", "Vision Thing"}},
            {QStringLiteral("main_computer"), QStringLiteral("Mac13,1")},
            {QStringLiteral("bio"), QStringLiteral("I build tools for photographers.")},
            {QStringLiteral("website"), QStringLiteral("https://ada.example")},
            {QStringLiteral("skills"),
             QJsonArray{QJsonObject{{"id", 1}, {"name", "Swift"}, {"level", "expert"}},
                        QJsonObject{{"id", 2}, {"name", "Photography"}, {"level", "working"}}}},
            {QStringLiteral("social_links"),
             QJsonArray{QJsonObject{{"id", 1}, {"title", "Blog"}, {"url", "https://blog.example"}}}}});
        f.state->setErrorMessage(QStringLiteral("The server said no."));
        ProfileEditorSheet &sheet = f.open();
        // A fixed size keeps the snapshots comparable.
        sheet.resize(720, 660);
        QDir().mkpath(QStringLiteral(KNACKMAP_SNAPSHOT_DIR));
        const ProfileEditorSection sections[] = {
            ProfileEditorSection::Profile, ProfileEditorSection::Skills, ProfileEditorSection::SocialLinks,
            ProfileEditorSection::ILife,   ProfileEditorSection::Map,    ProfileEditorSection::Account};
        for (ProfileEditorSection section : sections) {
            sheet.setSelectedSection(section);
            // Lets the section switch finish its layout before the grab.
            QCoreApplication::processEvents();
            const QImage image = sheet.grab().toImage();
            QCOMPARE(image.size(), QSize(720, 660));
            // One picture per section, named after its lower-case title.
            QVERIFY(image.save(QStringLiteral(KNACKMAP_SNAPSHOT_DIR "/editor-%1.png")
                                   .arg(ProfileEditorSheet::sectionTitle(section).toLower())));
        }
        PinSymbolPickerSheet *symbols = f.child<PinSymbolPicker>(QStringLiteral("pinSymbolPicker"))->browse();
        symbols->resize(560, 600);
        QCoreApplication::processEvents();
        QVERIFY(symbols->grab().toImage().save(QStringLiteral(KNACKMAP_SNAPSHOT_DIR "/editor-symbols.png")));
        symbols->reject();
        // Opens the delete confirmation directly so it gets its own snapshot.
        sheet.confirmAccountDeletion();
        QCoreApplication::processEvents();
        QVERIFY(sheet.deleteAccountDialog()->grab().toImage().save(
            QStringLiteral(KNACKMAP_SNAPSHOT_DIR "/editor-delete.png")));
    }
};

QTEST_MAIN(EditorSheetTest)
#include "tst_editorsheet.moc"
