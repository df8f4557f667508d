/*
 * Builds the card (ProfileMapPopoverView), the inspector (ProfileInspectorView) and
 * ModerationActionSheet from sample profiles, finds their parts by object name through the
 * inspection helpers, and clicks buttons or drives sheets and confirmation boxes. init() installs
 * an external-URL handler that records every address into m_opened and cleanup() removes it, so
 * each slot starts with an empty record and no link leaves the test. Recorder stands in for the
 * inspector's six callbacks and keeps what each received. Plural forms are installed before any
 * view builds counted text such as "5 Skills".
 */
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "SampleProfiles.h"
#include "ViewInspection.h"
#include "platform/EnglishPluralTranslator.h"
#include "platform/gui/ExternalUrl.h"
#include "profile/ModerationActionSheet.h"
#include "profile/ProfileActionButton.h"
#include "profile/ProfileDetailTags.h"
#include "profile/ProfileInspectorView.h"
#include "profile/ProfileMapPopoverView.h"
#include "profile/SymbolLabel.h"
#include "support/EventNet.h"

using namespace knackmap::profile;
using namespace inspection;
using Sheet = ModerationActionSheet;

// Lets these types serve as data-table columns read back with QFETCH.
Q_DECLARE_METATYPE(Sheet::Action)
Q_DECLARE_METATYPE(FriendshipStatus)
Q_DECLARE_METATYPE(ProfileActionButton::Appearance)

namespace {

// Records every inspector callback by profile id, with reason and details for reports and blocks,
// so a test can check which action fired and with what; a view must not call these lambdas after
// the recorder is gone, since each captures this.
struct Recorder
{
    QList<qint64> friendIds, moreIds, deleteIds, restoreIds;
    struct Moderation
    {
        qint64 id;
        ModerationReason reason;
        QString details;
    };
    QList<Moderation> reports, blocks;

    ProfileInspectorView::Actions inspectorActions()
    {
        // The order is friend, delete, restore, report, block and role change; the confirmation
        // tests show that confirming Hide reaches deleteIds and confirming Restore reaches
        // restoreIds, and the role-change callback fails the test if any control calls it.
        return {[this](const TradeloomProfile &p) { friendIds << p.id; },
                [this](const TradeloomProfile &p) { deleteIds << p.id; },
                [this](const TradeloomProfile &p) { restoreIds << p.id; },
                [this](const TradeloomProfile &p, ModerationReason r, const QString &d) {
                    reports << Moderation{p.id, r, d};
                },
                [this](const TradeloomProfile &p, ModerationReason r, const QString &d) {
                    blocks << Moderation{p.id, r, d};
                },
                [](const TradeloomProfile &, UserRole) { QFAIL("no control changes roles"); }};
    }
};

// Collects the title of every SectionView below root in findChildren order, which the section
// tests compare as a whole list.
QStringList sectionTitles(const QWidget *root)
{
    QStringList titles;
    for (const auto *section : root->findChildren<SectionView *>())
        titles << section->title();
    return titles;
}

} // namespace

class TestProfileViews : public QObject
{
    Q_OBJECT

    QList<QUrl> m_opened;

private Q_SLOTS:
    // The application's English plural forms, as the application installs them.
    void initTestCase() { EnglishPluralTranslator::install(); }

    // Each slot starts with an empty record and a handler that stores the address and returns
    // true, so the views see each open as successful.
    void init()
    {
        m_opened.clear();
        knackmap::platform::setExternalURLHandler([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }
    // Clears the handler so no later test keeps a lambda that captures this object.
    void cleanup() { knackmap::platform::setExternalURLHandler({}); }

    // --- The card ---------------------------------------------------------------------------------

    void cardShowsTheProfile()
    {
        // samples::complete() is the reference profile here: id 7, a Friends status, five skills,
        // a website, an e-mail address and three social links, as the checks below read it.
        const TradeloomProfile profile = samples::complete();
        ProfileMapPopoverView card(
            profile, true, false, [](const TradeloomProfile &) {}, [](const TradeloomProfile &) {});
        QCOMPARE(labelText(&card, QStringLiteral("displayName")), profile.displayName);
        QCOMPARE(labelText(&card, QStringLiteral("headline")), profile.headline);
        QCOMPARE(labelText(&card, QStringLiteral("bio")), profile.bio.toString());
        // The bio is limited to two lines and the name to one.
        QCOMPARE(named<ElidedLabel>(&card, QStringLiteral("bio"))->maxLines(), 2);
        QCOMPARE(named<ElidedLabel>(&card, QStringLiteral("displayName"))->maxLines(), 1);
        // Tags, then the first three skills in stored order.
        QCOMPARE(chipTitles(&card),
                 (QStringList{"Moderator", "Friend", "5 Skills", "Swift", "AppKit", "MDM"}));
        QCOMPARE(named<SymbolLabel>(&card, QStringLiteral("location"))->text(),
                 QStringLiteral("Gothenburg, Sweden"));
        // The placeholder label is absent, not just hidden, when the profile has details.
        QVERIFY(!named<ElidedLabel>(&card, QStringLiteral("noDetails")));
        // The card keeps a width of 360, and its size hint reports that width with its actual
        // height.
        QCOMPARE(card.width(), 360);
        QCOMPARE(card.sizeHint(), QSize(360, card.height()));
        // As high as the content needs at that width: no part is squeezed below what it needs, and the
        // last part ends at the card's bottom edge.
        card.layout()->activate();
        QWidget *last = nullptr;
        for (int i = 0; i < card.layout()->count(); ++i) {
            QWidget *part = card.layout()->itemAt(i)->widget();
            if (!part)
                continue;
            // Parts whose height depends on width are measured at the width they were given; the
            // others by their size hint.
            const int needed =
                part->hasHeightForWidth() ? part->heightForWidth(part->width()) : part->sizeHint().height();
            QVERIFY2(part->height() >= needed, qPrintable(part->objectName()));
            last = part;
        }
        QVERIFY(last);
        // bottom() is inclusive, so adding 1 gives the coordinate of the edge, which must equal
        // the card's height.
        QCOMPARE(last->geometry().bottom() + 1, card.height());
    }

    void cardWithoutActions()
    {
        // Signed out, no website, no "More..." callback: no divider and no action block at all.
        ProfileMapPopoverView card(samples::empty(), false, false, [](const TradeloomProfile &) {}, {});
        // Checks the card's own action flags as well as its children, so the computed rules and
        // the built widgets must agree.
        QVERIFY(!card.actions().any());
        QVERIFY(card.findChildren<Divider *>().isEmpty());
        QVERIFY(card.findChildren<QPushButton *>().isEmpty());
        // With no public details, a placeholder label takes their place and the headline and
        // location labels are not created.
        QCOMPARE(labelText(&card, QStringLiteral("noDetails")),
                 QStringLiteral("No public profile details yet."));
        QVERIFY(!named<ElidedLabel>(&card, QStringLiteral("headline")));
        QVERIFY(!named<SymbolLabel>(&card, QStringLiteral("location")));
        // The tags widget is still built, only hidden, since the empty profile yields no tags.
        QVERIFY(card.findChildren<ProfileDetailTags *>().first()->isHidden());
    }

    void cardWhitespaceTexts()
    {
        // Whitespace-only bio and headline, plus one skill so the profile still has a public
        // detail.
        TradeloomProfile profile = samples::empty();
        profile.bio = QStringLiteral("  \n ");
        profile.headline = QStringLiteral("   ");
        profile.skills = {samples::skill(1, QStringLiteral("Swift"))};
        // No callbacks are given here; the card is built from the profile and the two flags alone.
        ProfileMapPopoverView card(profile, false, false);
        QVERIFY(!named<ElidedLabel>(&card, QStringLiteral("bio")));
        QVERIFY(!named<ElidedLabel>(&card, QStringLiteral("noDetails")));
        QVERIFY(chipTitles(&card).contains(QStringLiteral("Swift")));
        // The headline is tested as stored, so blanks still show.
        QVERIFY(named<ElidedLabel>(&card, QStringLiteral("headline")));
    }

    // All three buttons act on click: the callbacks receive the profile, recorded as id 7, and the
    // website goes to the external-URL handler set in init().
    void cardActionsCallBack()
    {
        const TradeloomProfile profile = samples::complete();
        QList<qint64> friends, more;
        ProfileMapPopoverView card(
            profile, true, false, [&](const TradeloomProfile &p) { friends << p.id; },
            [&](const TradeloomProfile &p) { more << p.id; });
        auto *moreButton = named<QPushButton>(&card, QStringLiteral("moreButton"));
        auto *websiteButton = named<QPushButton>(&card, QStringLiteral("websiteButton"));
        auto *friendButton = named<QPushButton>(&card, QStringLiteral("friendButton"));
        QVERIFY(moreButton && websiteButton && friendButton);
        QCOMPARE(moreButton->text(), QStringLiteral("More..."));
        QCOMPARE(moreButton->toolTip(), QStringLiteral("Show profile details"));
        QCOMPARE(websiteButton->toolTip(), QStringLiteral("Open website"));
        // The label follows the complete sample's Friends status.
        QCOMPARE(friendButton->text(), QStringLiteral("Friends"));
        moreButton->click();
        friendButton->click();
        websiteButton->click();
        QCOMPARE(more, QList<qint64>{7});
        QCOMPARE(friends, QList<qint64>{7});
        QCOMPARE(m_opened, QList<QUrl>{*profile.website});
    }

    // Viewing one's own profile and being signed out each remove the friend button, even with a
    // friend callback given.
    void cardOwnProfileHasNoFriendButton()
    {
        ProfileMapPopoverView own(samples::complete(), true, true, [](const TradeloomProfile &) {}, {});
        QVERIFY(!named<QPushButton>(&own, QStringLiteral("friendButton")));
        ProfileMapPopoverView signedOut(samples::complete(), false, false, [](const TradeloomProfile &) {},
                                        {});
        QVERIFY(!named<QPushButton>(&signedOut, QStringLiteral("friendButton")));
    }

    // Each state sets the button's text, symbol and appearance; the prominent states, None and
    // PendingReceived, match isProminentFriendshipOnCard in the rules tests.
    void friendshipButton_data()
    {
        QTest::addColumn<FriendshipStatus>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<ProfileActionButton::Appearance>("appearance");
        using A = ProfileActionButton::Appearance;
        QTest::newRow("none") << FriendshipStatus::None << "Add Friend"
                              << "person.badge.plus" << A::Prominent;
        QTest::newRow("pending sent") << FriendshipStatus::PendingSent << "Pending..."
                                      << "clock" << A::Bordered;
        QTest::newRow("pending received") << FriendshipStatus::PendingReceived << "Respond"
                                          << "person.crop.circle.badge.questionmark" << A::Prominent;
        QTest::newRow("blocked") << FriendshipStatus::Blocked << "Blocked"
                                 << "hand.raised.fill" << A::Bordered;
    }
    void friendshipButton()
    {
        QFETCH(FriendshipStatus, status);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(ProfileActionButton::Appearance, appearance);
        TradeloomProfile profile = samples::empty();
        profile.friendshipStatus = status;
        ProfileMapPopoverView card(profile, true, false, [](const TradeloomProfile &) {}, {});
        auto *button = named<ProfileActionButton>(&card, QStringLiteral("friendButton"));
        QVERIFY(button);
        QCOMPARE(button->text(), title);
        QCOMPARE(button->symbol(), symbol);
        QCOMPARE(button->appearance(), appearance);
        // The tooltip is only required to contain the title.
        QCOMPARE(button->toolTip().contains(title), true);
        // The inspector always draws it prominent.
        ProfileInspectorView inspector(profile, UserRole::User, true, false,
                                       {[](const TradeloomProfile &) {}, {}, {}, {}, {}, {}});
        QCOMPARE(named<ProfileActionButton>(&inspector, QStringLiteral("friendButton"))->appearance(),
                 ProfileActionButton::Appearance::Prominent);
    }

    // The hostile sample's name, headline, bio and a skill contain markup, and each must come out
    // as the literal characters.
    void hostileTextStaysText()
    {
        const TradeloomProfile profile = samples::hostile();
        ProfileMapPopoverView card(
            profile, true, false, [](const TradeloomProfile &) {}, [](const TradeloomProfile &) {});
        ProfileInspectorView inspector(profile, UserRole::Admin, true, false, Recorder().inspectorActions());
        for (QWidget *view : QList<QWidget *>{&card, &inspector}) {
            QCOMPARE(labelText(view, QStringLiteral("displayName")), samples::kHostileName);
            QCOMPARE(labelText(view, QStringLiteral("headline")), profile.headline);
            // richTextProblem receives the view and a markup sample; an empty result means the
            // check passed, otherwise the result is the failure message.
            const QString problem = richTextProblem(view, QStringLiteral("<b>x</b>"));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        QCOMPARE(labelText(&inspector, QStringLiteral("bio")), profile.bio.toString());
        // A javascript: website gets no button on the card.
        QVERIFY(!named<QPushButton>(&card, QStringLiteral("websiteButton")));
        // The last chip is the hostile skill name, markup tags included.
        QCOMPARE(chipTitles(&card).last(), QStringLiteral("<u>Swift</u>"));
    }

    // --- The inspector ----------------------------------------------------------------------------

    void inspectorSections_data()
    {
        QTest::addColumn<int>("sample");
        QTest::addColumn<QStringList>("sections");
        // Sections appear in a fixed order and only when they have content, except Map, which is
        // present even for the empty profile.
        QTest::newRow("complete") << 0 << QStringList{"Bio", "Skills", "iLife", "Map", "Public Links"};
        QTest::newRow("empty: map only") << 1 << QStringList{"Map"};
        QTest::newRow("languages only") << 2 << QStringList{"iLife", "Map"};
    }
    void inspectorSections()
    {
        QFETCH(int, sample);
        QFETCH(QStringList, sections);
        // Index 2 here is the empty profile plus two spoken languages, not the hostile sample.
        TradeloomProfile profile = sample == 0 ? samples::complete() : samples::empty();
        if (sample == 2)
            profile.spokenLanguages = {QStringLiteral("English"), QStringLiteral("Welsh")};
        ProfileInspectorView inspector(profile, UserRole::User, false, false);
        QCOMPARE(sectionTitles(&inspector), sections);
        if (sample == 2) {
            auto *iLife = named<SectionView>(&inspector, QStringLiteral("iLifeSection"));
            // With only languages set, the iLife section holds a single symbol row, and the
            // languages line joins them with two spaces, like tokenLineText.
            QCOMPARE(iLife->findChildren<SymbolLabel *>().size(), 1);
            QCOMPARE(named<ProfileTokenLine>(&inspector, QStringLiteral("languages"))->text(),
                     QStringLiteral("English  Welsh"));
        }
    }

    // Rows come in a fixed order, moderation state, audience, precision, then location, each with
    // its own symbol.
    void inspectorMapSection()
    {
        TradeloomProfile profile = samples::complete();
        profile.moderationHidden = true;
        profile.mapVisibility = MapVisibility::Friends;
        ProfileInspectorView inspector(profile, UserRole::User, false, false);
        auto *map = named<SectionView>(&inspector, QStringLiteral("mapSection"));
        const QList<SymbolLabel *> rows = map->findChildren<SymbolLabel *>();
        QStringList texts, symbols;
        for (const SymbolLabel *row : rows) {
            texts << row->text();
            symbols << row->symbol();
        }
        QCOMPARE(texts,
                 (QStringList{"Hidden by moderation", "Friends Only", "Approximate", "Gothenburg, Sweden"}));
        QCOMPARE(symbols,
                 (QStringList{"eye.slash.fill", "person.2.fill", "location.slash", "mappin.circle"}));
        // The explanation follows visibility and precision only; the moderationHidden flag set
        // above does not change it.
        QCOMPARE(labelText(&inspector, QStringLiteral("mapExplanation")),
                 QStringLiteral("Only accepted friends can see an approximate area."));
    }

    void inspectorLinks()
    {
        ProfileInspectorView inspector(samples::complete(), UserRole::User, false, false);
        auto *website = named<LinkRow>(&inspector, QStringLiteral("websiteLink"));
        auto *email = named<LinkRow>(&inspector, QStringLiteral("emailLink"));
        // The website row shows the host alone, as websiteLinkText gives it.
        QCOMPARE(website->text(), QStringLiteral("lindqvist.example.org"));
        QCOMPARE(website->iconName(), QStringLiteral("globe"));
        // Shown as stored, linked trimmed.
        QCOMPARE(email->text(), QStringLiteral("  mara@lindqvist.example.org "));
        QCOMPARE(email->url()->toString(), QStringLiteral("mailto:mara@lindqvist.example.org"));
        // Social links share one object name and are found in display order; the first uses an
        // asset icon, the second a symbol.
        const QList<LinkRow *> social = inspector.findChildren<LinkRow *>(QStringLiteral("socialLink"));
        QCOMPARE(social.size(), 3);
        QCOMPARE(social.at(0)->iconName(), QStringLiteral("github"));
        QCOMPARE(social.at(0)->iconKind(), SymbolView::Kind::Asset);
        QCOMPARE(social.at(1)->iconName(), QStringLiteral("link"));
        QCOMPARE(social.at(1)->iconKind(), SymbolView::Kind::Symbol);
        QCOMPARE(social.at(2)->iconName(), QStringLiteral("youtube"));

        // activate() returns true once the handler accepts the address; a mouse click on a row
        // opens it as well, and m_opened must list the three in call order.
        QVERIFY(website->activate());
        QVERIFY(email->activate());
        QTest::mouseClick(social.at(0), Qt::LeftButton);
        QCOMPARE(m_opened, (QList<QUrl>{QUrl(QStringLiteral("https://lindqvist.example.org/about")),
                                        *email->url(), QUrl(QStringLiteral("https://github.com/mara"))}));
    }

    void inspectorRefusesOtherSchemes()
    {
        // The hostile sample's javascript: website is shown as text but cannot open, and clicking
        // its two social rows opens nothing.
        ProfileInspectorView inspector(samples::hostile(), UserRole::User, false, false);
        auto *website = named<LinkRow>(&inspector, QStringLiteral("websiteLink"));
        QCOMPARE(website->text(), QStringLiteral("javascript:alert(1)"));
        QVERIFY(!website->isOpenable());
        QVERIFY(!website->activate());
        const QList<LinkRow *> social = inspector.findChildren<LinkRow *>(QStringLiteral("socialLink"));
        QCOMPARE(social.size(), 2);
        // Markup in a link title is shown literally.
        QCOMPARE(social.at(0)->text(), QStringLiteral("<b>Files</b> & more"));
        for (LinkRow *row : social) {
            QVERIFY(!row->isOpenable());
            QTest::mouseClick(row, Qt::LeftButton);
        }
        // The e-mail's "?cc=" stays part of the address, never a header.
        auto *email = named<LinkRow>(&inspector, QStringLiteral("emailLink"));
        QVERIFY(email->url()->query().isEmpty());
        // No row of any kind reached the URL handler.
        QVERIFY(m_opened.isEmpty());
    }

    // Expected push buttons are listed by object name in findChildren order; since every
    // QPushButton is collected, each row also rules out any other button.
    void inspectorActionBar_data()
    {
        QTest::addColumn<UserRole>("role");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("moderated");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("signed out") << UserRole::User << false << false << false << QStringList{};
        QTest::newRow("member") << UserRole::User << true << false << false
                                << QStringList{"friendButton", "reportButton", "blockButton"};
        // A member viewing their own profile gets no buttons and so no action bar.
        QTest::newRow("own profile") << UserRole::User << true << true << false << QStringList{};
        QTest::newRow("moderator, own")
            << UserRole::Moderator << true << true << false << QStringList{"hideButton"};
        // An admin on a hidden profile gets restoreButton, placed after the member buttons.
        QTest::newRow("admin, moderated")
            << UserRole::Admin << true << false << true
            << QStringList{"friendButton", "reportButton", "blockButton", "restoreButton"};
    }
    void inspectorActionBar()
    {
        QFETCH(UserRole, role);
        QFETCH(bool, signedIn);
        QFETCH(bool, own);
        QFETCH(bool, moderated);
        QFETCH(QStringList, buttons);
        TradeloomProfile profile = samples::complete();
        profile.moderationHidden = moderated;
        Recorder recorder;
        ProfileInspectorView inspector(profile, role, signedIn, own, recorder.inspectorActions());
        QStringList shown;
        for (const QPushButton *button : inspector.findChildren<QPushButton *>())
            shown << button->objectName();
        QCOMPARE(shown, buttons);
        // The actionBar widget exists only when at least one button does.
        QCOMPARE(bool(named<QWidget>(&inspector, QStringLiteral("actionBar"))), !buttons.isEmpty());
    }

    // reasonIndex is cast straight to ModerationReason, so the picker's item order must match the
    // enum's order.
    void reportAndBlockSheets_data()
    {
        QTest::addColumn<Sheet::Action>("action");
        QTest::addColumn<bool>("submit");
        QTest::addColumn<int>("reasonIndex"); // -1: leave the default
        QTest::addColumn<QString>("details");
        QTest::newRow("report, defaults") << Sheet::Action::Report << true << -1 << QString();
        // Details are passed on exactly as typed, untrimmed and with markup, as the check on
        // sent.first().details requires.
        QTest::newRow("report, spam, untrimmed details")
            << Sheet::Action::Report << true << int(ModerationReason::Spam)
            << QStringLiteral("  see <b>bio</b>\n");
        QTest::newRow("report cancelled") << Sheet::Action::Report << false << -1 << QStringLiteral("x");
        QTest::newRow("block, defaults") << Sheet::Action::Block << true << -1 << QString();
        QTest::newRow("block, other")
            << Sheet::Action::Block << true << int(ModerationReason::Other) << QStringLiteral("spam & scams");
        QTest::newRow("block cancelled") << Sheet::Action::Block << false << -1 << QString();
    }
    // Clicks a button, checks which sheet the view reports, sets reason and details, submits or
    // cancels, waits for the sheet to go, then checks the recorder and that a reopened sheet
    // starts from Harassment and empty details.
    void reportAndBlockSheets()
    {
        QFETCH(Sheet::Action, action);
        QFETCH(bool, submit);
        QFETCH(int, reasonIndex);
        QFETCH(QString, details);
        Recorder recorder;
        ProfileInspectorView inspector(samples::complete(), UserRole::User, true, false,
                                       recorder.inspectorActions());
        inspector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&inspector, testsupport::kEventNetMs));
        const bool report = action == Sheet::Action::Report;
        named<QPushButton>(&inspector,
                           report ? QStringLiteral("reportButton") : QStringLiteral("blockButton"))
            ->click();
        QCOMPARE(inspector.isShowingReport(), report);
        QCOMPARE(inspector.isShowingBlock(), !report);
        // QPointer turns null once the sheet is destroyed, which the wait below relies on.
        QPointer<Sheet> sheet = inspector.openSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->action(), action);
        QCOMPARE(sheet->reason(), ModerationReason::Harassment);
        QCOMPARE(sheet->details(), QString());
        if (reasonIndex >= 0)
            sheet->reasonPicker()->setCurrentIndex(reasonIndex);
        sheet->detailsEditor()->setPlainText(details);
        (submit ? sheet->submitButton() : sheet->cancelButton())->click();
        // Polls until the sheet has been destroyed after submit or cancel, up to the shared
        // timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, testsupport::kEventNetMs);
        QVERIFY(!inspector.isShowingReport() && !inspector.isShowingBlock());

        const QList<Recorder::Moderation> &sent = report ? recorder.reports : recorder.blocks;
        // The other kind of request must never fire.
        QVERIFY((report ? recorder.blocks : recorder.reports).isEmpty());
        QCOMPARE(sent.size(), submit ? 1 : 0);
        if (submit) {
            QCOMPARE(sent.first().id, 7);
            // With no reason chosen, the default Harassment is sent.
            QCOMPARE(sent.first().reason,
                     reasonIndex >= 0 ? ModerationReason(reasonIndex) : ModerationReason::Harassment);
            QCOMPARE(sent.first().details, details);
        }

        // The next sheet starts from the defaults again.
        report ? inspector.showReportSheet() : inspector.showBlockSheet();
        QCOMPARE(inspector.openSheet()->reason(), ModerationReason::Harassment);
        QCOMPARE(inspector.openSheet()->details(), QString());
        // Rejecting closes the reopened sheet before the inspector goes out of scope.
        inspector.openSheet()->reject();
    }

    // moderationHidden picks the button: a hidden profile offers Restore to the admin, a visible
    // one Hide.
    void confirmations_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("hide, confirmed") << false << true;
        QTest::newRow("hide, cancelled") << false << false;
        QTest::newRow("restore, confirmed") << true << true;
        QTest::newRow("restore, cancelled") << true << false;
    }
    void confirmations()
    {
        QFETCH(bool, restore);
        QFETCH(bool, confirm);
        TradeloomProfile profile = samples::complete();
        profile.moderationHidden = restore;
        Recorder recorder;
        ProfileInspectorView inspector(profile, UserRole::Admin, true, false, recorder.inspectorActions());
        inspector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&inspector, testsupport::kEventNetMs));
        named<QPushButton>(&inspector,
                           restore ? QStringLiteral("restoreButton") : QStringLiteral("hideButton"))
            ->click();
        // Until the box is answered, the view reports which action is pending.
        QCOMPARE(inspector.isPendingRestore(), restore);
        QCOMPARE(inspector.isPendingDelete(), !restore);
        QPointer<QMessageBox> box = inspector.openConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), restore ? QStringLiteral("Restore this profile to the map?")
                                      : QStringLiteral("Hide this profile from the map?"));
        QCOMPARE(box->informativeText(),
                 restore ? QStringLiteral("The user's own visibility and privacy choices will be preserved.")
                         : QStringLiteral(
                               "The account remains in Knackmap. The user's own visibility settings are "
                               "preserved, but moderation will keep the profile off the map."));
        // The box's buttons are found by object name; confirm carries the action's own label,
        // cancel reads Cancel.
        auto *button = box->findChild<QPushButton *>(confirm ? QStringLiteral("confirmButton")
                                                             : QStringLiteral("cancelButton"));
        QCOMPARE(button->text(),
                 confirm ? (restore ? QStringLiteral("Restore Profile") : QStringLiteral("Hide Profile"))
                         : QStringLiteral("Cancel"));
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(!box, testsupport::kEventNetMs);
        QVERIFY(!inspector.isPendingDelete() && !inspector.isPendingRestore());
        // Only a confirmed action calls its callback, once, with id 7; cancelling calls neither.
        QCOMPARE(recorder.restoreIds, restore && confirm ? QList<qint64>{7} : QList<qint64>{});
        QCOMPARE(recorder.deleteIds, !restore && confirm ? QList<qint64>{7} : QList<qint64>{});
    }

    // --- The moderation sheet ---------------------------------------------------------------------

    void sheetTexts_data()
    {
        QTest::addColumn<Sheet::Action>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("submit");
        QTest::newRow("report")
            << Sheet::Action::Report << "Mara"
            << "Report Profile"
            << "Tell us why Mara's content or behavior needs review. Our moderation team reviews "
               "reports within 24 hours."
            << "Send Report";
        // The possessive is built as the name plus 's even when the name ends in s.
        QTest::newRow("report, name ending in s") << Sheet::Action::Report << "James"
                                                  << "Report Profile"
                                                  << "Tell us why James's content or behavior needs review. "
                                                     "Our moderation team reviews reports within 24 "
                                                     "hours."
                                                  << "Send Report";
        // A name with markup is inserted as is and must display as literal text.
        QTest::newRow("block, markup in the name")
            << Sheet::Action::Block << "<b>x</b>"
            << "Block User"
            << "Blocking immediately removes <b>x</b> from your map and search results. This also sends a "
               "moderation report for review."
            << "Block User";
    }
    // The sheet is 440 wide, lists eight reasons in this order and preselects Harassment;
    // richTextProblem with an empty sample string is expected to find nothing.
    void sheetTexts()
    {
        QFETCH(Sheet::Action, action);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, explanation);
        QFETCH(QString, submit);
        TradeloomProfile profile = samples::empty();
        profile.displayName = name;
        Sheet sheet(profile, action, {});
        QCOMPARE(labelText(&sheet, QStringLiteral("title")), title);
        QCOMPARE(labelText(&sheet, QStringLiteral("explanation")), explanation);
        QCOMPARE(sheet.submitButton()->text(), submit);
        QCOMPARE(sheet.width(), 440);
        QStringList reasons;
        for (int i = 0; i < sheet.reasonPicker()->count(); ++i)
            reasons << sheet.reasonPicker()->itemText(i);
        QCOMPARE(reasons, (QStringList{"Abusive behavior", "Harassment or bullying", "Hateful content",
                                       "Sexual content", "Threat or safety concern", "Spam or scam",
                                       "Impersonation", "Other"}));
        QCOMPARE(sheet.reasonPicker()->currentText(), QStringLiteral("Harassment or bullying"));
        QVERIFY(richTextProblem(&sheet, QString()).isEmpty());
    }

    // The submit button is the default, so Return pressed in the reason picker submits the default
    // reason and hides the sheet.
    void sheetReturnSubmits()
    {
        QList<ModerationReason> sent;
        Sheet sheet(samples::complete(), Sheet::Action::Report,
                    [&sent](ModerationReason reason, const QString &) { sent << reason; });
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet, testsupport::kEventNetMs));
        QVERIFY(sheet.submitButton()->isDefault());
        sheet.reasonPicker()->setFocus();
        QTest::keyClick(sheet.reasonPicker(), Qt::Key_Return);
        QCOMPARE(sent, QList<ModerationReason>{ModerationReason::Harassment});
        QVERIFY(!sheet.isVisible());
    }
};

// Supplies main() for these slots; the moc include is needed for the Q_OBJECT class declared in
// this file.
QTEST_MAIN(TestProfileViews)
#include "tst_profileviews.moc"
