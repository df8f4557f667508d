/*
 * Drives the sign-in and registration sheets through real widget events and checks both the
 * widgets and the shared app state against the sample service. Each test builds an AppFixture,
 * then either opens a root window or builds a bare RegisterSheet over a state the fixture makes.
 * Replies from the service arrive asynchronously, so outcomes are polled with QTRY macros bounded
 * by testsupport::kEventNetMs instead of fixed sleeps. Fixture settings such as secret-store
 * availability, stored defaults, latency and difficulty are applied before the window or state is
 * created. Data-driven tests pair a _data method that declares columns and rows with a test that
 * QFETCHes them in the same order.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "AppFixture.h"
#include "app/LoginSheet.h"
#include "app/MaintenanceOverlay.h"
#include "app/PasswordFeedbackView.h"
#include "app/ProfileCompletionPrompt.h"
#include "app/RegisterSheet.h"
#include "app/TradeloomRootView.h"
#include "platform/Concurrency.h"
#include "profile/SymbolLabel.h"
#include "support/EventNet.h"

using knackmap::sample::testing::kMember;

// Sign-in and registration through the sheets, against the sample service.
class TestSignIn : public QObject
{
    Q_OBJECT

private:
    using Window = RootWindow;

    // The returned Window bundles the root view and the app state, and tests reach both through
    // it.
    static Window open(AppFixture &fixture) { return fixture.openRootWindow(); }

    // Clears all four fields first because QTest::keyClicks types at the cursor, so a second call
    // would append to the old text. Each value is then typed as keystrokes, in the order name,
    // email, password, confirmation, so the sheet's per-edit validation and hints run as they
    // would for a member.
    static void fillRegistration(RegisterSheet *sheet, const QString &name, const QString &email,
                                 const QString &password, const QString &confirmation)
    {
        for (QLineEdit *field : {sheet->displayNameField(), sheet->emailField(), sheet->passwordField(),
                                 sheet->confirmationField()})
            field->clear();
        QTest::keyClicks(sheet->displayNameField(), name);
        QTest::keyClicks(sheet->emailField(), email);
        QTest::keyClicks(sheet->passwordField(), password);
        QTest::keyClicks(sheet->confirmationField(), confirmation);
    }

private Q_SLOTS:
    // Takes one member through a wrong password, the right one, and logout. Before sign-in the
    // action reads Login, and the profile and friend-request actions are disabled.
    void signInFailsThenSucceeds()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Window window = open(fixture);
        TradeloomRootView &root = *window.root;
        QCOMPARE(root.signInAction()->text(), QStringLiteral("Login"));
        QVERIFY(!root.editProfileAction()->isEnabled());
        QVERIFY(!root.friendRequestsAction()->isEnabled());

        // An old error does not follow the member into the sheet.
        window.state->setErrorMessage(QStringLiteral("Earlier failure"));
        // Opening the sheet must clear the stale error set just above. Otherwise the sheet would
        // open with a banner from an earlier failure.
        root.signInAction()->trigger();
        LoginSheet *sheet = root.loginSheet();
        QVERIFY(sheet && root.showingLogin());
        QCOMPARE(window.state->errorMessage(), std::nullopt);
        QVERIFY(sheet->errorBanner()->isHidden());

        // Typing writes straight through to the state's login draft. Even with both fields filled,
        // Login stays disabled until the terms toggle is clicked.
        QTest::keyClicks(sheet->emailField(), QString::fromLatin1(kMember.email));
        QTest::keyClicks(sheet->passwordField(), QStringLiteral("not-the-password"));
        QCOMPARE(window.state->loginDraft().email, QString::fromLatin1(kMember.email));
        QVERIFY(!sheet->loginButton()->isEnabled());
        sheet->terms()->toggle()->click();
        QVERIFY(sheet->loginButton()->isEnabled());

        sheet->loginButton()->click();
        // Polls until loading has ended and an error is set. The sheet stays open, and its banner
        // shows exactly the state's message.
        QTRY_VERIFY_WITH_TIMEOUT(!window.state->isLoading() && window.state->errorMessage(),
                                 testsupport::kEventNetMs);
        QVERIFY(root.showingLogin());
        QVERIFY(!sheet->errorBanner()->isHidden());
        QCOMPARE(sheet->errorBanner()->text(), *window.state->errorMessage());
        QVERIFY(!window.state->isSignedIn());

        // The field must be cleared before typing, or the correct password would be appended to
        // the wrong one.
        sheet->passwordField()->clear();
        QTest::keyClicks(sheet->passwordField(), QString::fromLatin1(kMember.password));
        sheet->loginButton()->click();
        QVERIFY(!sheet->loginButton()->isEnabled()); // no second submission while it runs
        // Success closes the sheet. Edit Profile is polled separately below, so the test does not
        // assume it enables at the same moment the sheet closes.
        QTRY_VERIFY_WITH_TIMEOUT(!root.showingLogin(), testsupport::kEventNetMs);
        QVERIFY(window.state->isSignedIn());
        QCOMPARE(root.signInAction()->text(), QStringLiteral("Logout"));
        QTRY_VERIFY_WITH_TIMEOUT(root.editProfileAction()->isEnabled(), testsupport::kEventNetMs);
        QVERIFY(root.friendRequestsAction()->isEnabled());

        // Triggering the same action while signed in logs out at once, with no wait. The label
        // goes back to Login and profile editing is disabled again.
        root.signInAction()->trigger();
        QVERIFY(!window.state->isSignedIn());
        QCOMPARE(root.signInAction()->text(), QStringLiteral("Login"));
        QVERIFY(!root.editProfileAction()->isEnabled());
    }

    // Two rows cover the cases where a secret store is available and where it is not.
    void signInSaysWhenItLastsOnlyUntilQuit_data()
    {
        QTest::addColumn<bool>("keyring");
        QTest::newRow("with a keyring") << true;
        QTest::newRow("without a keyring") << false;
    }
    // Without a secret store the token is kept nowhere, and the member who comes back finds themselves
    // signed out; the sheet says so before they sign in or register.
    void signInSaysWhenItLastsOnlyUntilQuit()
    {
        // Availability is set before the window opens, and the state's until-quit flag is read
        // right after opening. The flag is true only when there is no keyring.
        QFETCH(bool, keyring);
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        fixture.secrets->setAvailable(keyring);
        Window window = open(fixture);
        QCOMPARE(window.state->signInLastsUntilQuit(), !keyring);
        window.root->toggleSignIn();
        LoginSheet *sheet = window.root->loginSheet();
        // Layout check in sheet coordinates: the note's bottom edge must lie above the email
        // field's top, and the Login button's bottom edge must not pass the sheet's height.
        knackmap::profile::SymbolLabel *note = sheet->signInLastsUntilQuitNote();
        QCOMPARE(note->isVisible(), !keyring);
        QVERIFY(note->text().contains(u"lasts until you quit"));
        // Both the note and the form fit in the sheet.
        QVERIFY(note->geometry().bottom() < sheet->emailField()->mapTo(sheet, QPoint(0, 0)).y());
        QVERIFY(sheet->loginButton()->mapTo(sheet, QPoint(0, sheet->loginButton()->height())).y() <=
                sheet->height());

        // The note keeps the same visibility in Register mode. setMode then returns to Login
        // directly, without going through a button.
        sheet->terms()->toggle()->click();
        sheet->createAccountButton()->click();
        QVERIFY(sheet->registerSheet()->isVisible());
        QCOMPARE(note->isVisible(), !keyring);
        sheet->setMode(LoginSheet::AuthenticationMode::Login);

        QTest::keyClicks(sheet->emailField(), QString::fromLatin1(kMember.email));
        QTest::keyClicks(sheet->passwordField(), QString::fromLatin1(kMember.password));
        sheet->loginButton()->click();
        // Also waits for the secret store to have no calls under way, so the entries check below
        // sees the final write. The session token is stored under kSessionTokenKey only when a
        // keyring exists.
        QTRY_VERIFY_WITH_TIMEOUT(!window.root->showingLogin() && fixture.secrets->callsUnderWay() == 0,
                                 testsupport::kEventNetMs);
        QVERIFY(window.state->isSignedIn());
        QCOMPARE(fixture.secrets->entries().contains(TradeloomAppState::kSessionTokenKey), keyring);
        QCOMPARE(window.state->signInLastsUntilQuit(), !keyring);
    }

    // The banner follows the state's error while the sheet is open, with no wait needed. Switching
    // to Register clears the error and carries over the terms flag. Cancel on the register form
    // closes the whole sheet, and reopening starts again in Login mode with terms unaccepted.
    void createAccountClearsTheBannerAndCancelClosesAll()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Window window = open(fixture);
        window.root->toggleSignIn();
        LoginSheet *sheet = window.root->loginSheet();
        window.state->setErrorMessage(QStringLiteral("Wrong password"));
        QVERIFY(!sheet->errorBanner()->isHidden());
        sheet->terms()->toggle()->click();
        sheet->createAccountButton()->click();
        QCOMPARE(sheet->mode(), LoginSheet::AuthenticationMode::Register);
        QCOMPARE(window.state->errorMessage(), std::nullopt);
        QVERIFY(sheet->registerSheet()->isVisible());
        QVERIFY(sheet->registerSheet()->hasAcceptedTerms()); // one flag for both forms

        sheet->registerSheet()->cancelButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.root->showingLogin(), testsupport::kEventNetMs);
        window.root->toggleSignIn();
        QCOMPARE(window.root->loginSheet()->mode(), LoginSheet::AuthenticationMode::Login);
        QVERIFY(!window.root->loginSheet()->hasAcceptedTerms());
    }

    // yearOffset is the number of years subtracted from the current year. accountCount is the
    // count already stored on this computer. The rows trace each rule. An offset of 17 disables
    // the button and shows the age warning, while 18 passes. A count of 4 still allows
    // registration, but 5 disables it and shows the limit notice. "  Ann " trims to three letters
    // and fails, while "  Alice  " trims to five and passes. "example.c" fails. A confirmation
    // that differs only in case fails.
    void registerButtonRules_data()
    {
        QTest::addColumn<int>("yearOffset"); // 0: no year selected
        QTest::addColumn<qint64>("accountCount");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("ageWarning");
        QTest::addColumn<bool>("limitNotice");
        // Every row uses this password. Only the confirmation column varies.
        const QString password = QStringLiteral("Correct horse 1!");
        QTest::newRow("valid at 18") << 18 << qint64(0) << "Alice"
                                     << "alice@example.com" << password << true << false << false;
        QTest::newRow("seventeen") << 17 << qint64(0) << "Alice"
                                   << "alice@example.com" << password << false << true << false;
        QTest::newRow("no year") << 0 << qint64(0) << "Alice"
                                 << "alice@example.com" << password << false << false << false;
        QTest::newRow("fourth account") << 30 << qint64(4) << "Alice"
                                        << "alice@example.com" << password << true << false << false;
        QTest::newRow("limit reached") << 30 << qint64(5) << "Alice"
                                       << "alice@example.com" << password << false << false << true;
        QTest::newRow("padded short name") << 30 << qint64(0) << "  Ann "
                                           << "alice@example.com" << password << false << false << false;
        QTest::newRow("padded name of five") << 30 << qint64(0) << "  Alice  "
                                             << "alice@example.com" << password << true << false << false;
        QTest::newRow("one-letter ending") << 30 << qint64(0) << "Alice"
                                           << "alice@example.c" << password << false << false << false;
        QTest::newRow("confirmation case") << 30 << qint64(0) << "Alice"
                                           << "alice@example.com"
                                           << "correct horse 1!" << false << false << false;
    }

    // Builds a RegisterSheet directly over a fresh state instead of going through the root window,
    // so only the form rules are involved.
    void registerButtonRules()
    {
        QFETCH(int, yearOffset);
        QFETCH(qint64, accountCount);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, confirmation);
        QFETCH(bool, enabled);
        QFETCH(bool, ageWarning);
        QFETCH(bool, limitNotice);

        AppFixture fixture;
        QVERIFY(fixture.isReady());
        // The stored count is written before makeState so that the new state reads it.
        fixture.defaults->setInteger(TradeloomAppState::kAccountCountKey, accountCount);
        auto state = fixture.makeState();
        RegisterSheet sheet(state.get());
        sheet.show();
        // Terms are accepted first so that each row tests the remaining rules alone. The final
        // step below withdraws them and expects the button disabled whatever the row.
        sheet.setHasAcceptedTerms(true);
        // An offset of 0 skips the selection, so no birth year is chosen.
        if (yearOffset)
            sheet.setSelectedBirthYear(RegistrationRules::currentYear() - yearOffset);
        fillRegistration(&sheet, name, email, QStringLiteral("Correct horse 1!"), confirmation);
        QCOMPARE(sheet.registerButton()->isEnabled(), enabled);
        QCOMPARE(sheet.ageWarning()->isVisible(), ageWarning);
        QCOMPARE(sheet.limitNotice()->isVisible(), limitNotice);
        if (limitNotice)
            QCOMPARE(sheet.limitNotice()->text(),
                     QStringLiteral("This computer has reached the account creation limit."));

        // The terms toggle is required as well.
        sheet.setHasAcceptedTerms(false);
        QVERIFY(!sheet.registerButton()->isEnabled());
    }

    void emailHint_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("hint");
        QTest::newRow("spaces") << "   " << false << QString();
        QTest::newRow("valid") << "a.b@mail.example.de" << true << "Valid email address";
        QTest::newRow("upper case") << " A.B@MAIL.DE " << true << "Valid email address";
        QTest::newRow("one letter after the dot") << "a@b.c" << true << "Enter a valid email address";
    }

    // The text is typed key by key so the hint updates as it would while a member types.
    void emailHint()
    {
        QFETCH(QString, email);
        QFETCH(bool, shown);
        QFETCH(QString, hint);
        AppFixture fixture;
        auto state = fixture.makeState();
        RegisterSheet sheet(state.get());
        sheet.show();
        QTest::keyClicks(sheet.emailField(), email);
        QCOMPARE(sheet.emailHint()->isVisible(), shown);
        if (shown)
            QCOMPARE(sheet.emailHint()->text(), hint);
    }

    // Hints come and go as the member types and chooses; the fields below them stay where the pointer
    // found them.
    void fieldsStayPutAsHintsChange_data()
    {
        // Each row changes the form in a way that can show or hide a hint or warning above a
        // field.
        QTest::addColumn<int>("yearOffset"); // 0: no year selected
        QTest::addColumn<QString>("email");
        QTest::newRow("first letter of the email") << 0 << "a";
        QTest::newRow("email not yet valid") << 0 << "alice@example.c";
        QTest::newRow("email valid") << 0 << "alice@example.com";
        QTest::newRow("email of spaces") << 0 << "   ";
        QTest::newRow("too young") << 17 << QString();
        QTest::newRow("old enough") << 30 << QString();
        QTest::newRow("too young, email valid") << 17 << "alice@example.com";
    }

    // Compares field rectangles before and after a change. Equal lists mean that no hint appearing
    // or disappearing moved any field.
    void fieldsStayPutAsHintsChange()
    {
        QFETCH(int, yearOffset);
        QFETCH(QString, email);
        AppFixture fixture;
        auto state = fixture.makeState();
        RegisterSheet sheet(state.get());
        // A fixed size and a wait for exposure give the widgets real geometry before anything is
        // measured.
        sheet.resize(520, 900);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet, testsupport::kEventNetMs));
        const QList<QWidget *> fields{sheet.birthYearPicker(), sheet.displayNameField(),  sheet.emailField(),
                                      sheet.passwordField(),   sheet.confirmationField(), sheet.terms()};
        // Flushes posted layout requests four times, because handling one round can post another
        // as nested layouts settle. It then records each field's rectangle in sheet coordinates.
        const auto places = [&] {
            // Layouts settle through posted requests; nothing here waits on a clock.
            for (int i = 0; i < 4; ++i)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QList<QRect> rects;
            for (QWidget *field : fields)
                rects << QRect(field->mapTo(&sheet, QPoint()), field->size());
            return rects;
        };
        const QList<QRect> before = places();

        if (yearOffset)
            sheet.setSelectedBirthYear(RegistrationRules::currentYear() - yearOffset);
        QTest::keyClicks(sheet.emailField(), email);
        // Among these rows only offset 17 shows the age warning. The email hint shows whenever the
        // trimmed text is non-empty, valid or not.
        QCOMPARE(sheet.ageWarning()->isVisible(), yearOffset == 17);
        QCOMPARE(sheet.emailHint()->isVisible(), !email.trimmed().isEmpty());
        QCOMPARE(places(), before);

        // And back to an empty form.
        sheet.setSelectedBirthYear(std::nullopt);
        sheet.emailField()->clear();
        QTest::keyClick(sheet.emailField(), Qt::Key_Backspace);
        QCOMPARE(places(), before);
    }

    void registrationSucceedsAndPromptsForTheProfile()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Window window = open(fixture);
        TradeloomRootView &root = *window.root;
        root.toggleSignIn();
        LoginSheet *login = root.loginSheet();
        // Create Account is clicked without the terms toggle. Terms are accepted later through
        // setHasAcceptedTerms.
        login->createAccountButton()->click();
        RegisterSheet *sheet = login->registerSheet();
        sheet->setSelectedBirthYear(RegistrationRules::currentYear() - 30);
        fillRegistration(sheet, QStringLiteral("Newcomer Nora"), QStringLiteral("nora@example.com"),
                         QStringLiteral("Sturdy passphrase 7!"), QStringLiteral("Sturdy passphrase 7!"));
        // The strength view is found as a child of the sheet. This passphrase must be rated
        // Strong, with all three checklist entries met.
        auto *feedback = sheet->findChild<PasswordFeedbackView *>();
        QVERIFY(feedback);
        QCOMPARE(feedback->strengthText(), QStringLiteral("Strong"));
        QCOMPARE(feedback->checklist(), (QList<bool>{true, true, true}));
        sheet->setHasAcceptedTerms(true);
        QVERIFY(sheet->registerButton()->isEnabled());

        // While the request runs, the button is disabled and the busy indicator shows.
        sheet->registerButton()->click();
        QVERIFY(!sheet->registerButton()->isEnabled());
        QVERIFY(sheet->busyIndicator()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!root.showingLogin(), testsupport::kEventNetMs);
        QVERIFY(window.state->isSignedIn());
        // The account count rises from 0 to 1, and the login draft's email is emptied after
        // registration.
        QCOMPARE(window.state->accountCount(), 1);
        QCOMPARE(window.state->loginDraft().email, QString());
        QVERIFY(root.showingProfileCompletionPrompt());

        // "Later" closes the prompt; its "Edit Profile" closes it and opens the editor.
        auto *later = root.completionPrompt()->findChild<QPushButton *>(QStringLiteral("later"));
        QVERIFY(later);
        later->click();
        QTRY_VERIFY_WITH_TIMEOUT(!root.showingProfileCompletionPrompt(), testsupport::kEventNetMs);
        // The prompt is reopened, and the test waits for the profile to load before Edit Profile.
        // The editor's draft is then compared with that loaded profile's display name.
        root.showProfileCompletionPrompt();
        QTRY_VERIFY_WITH_TIMEOUT(window.state->myProfile().has_value(), testsupport::kEventNetMs);
        root.completionPrompt()->findChild<QPushButton *>(QStringLiteral("editProfile"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!root.showingProfileCompletionPrompt(), testsupport::kEventNetMs);
        QVERIFY(root.showingProfileEditor());
        QCOMPARE(window.state->currentProfileDraft().displayName, window.state->myProfile()->displayName);
    }

    // While maintenance is set, the overlay replaces the form. Clearing the flag brings the form
    // back with the half-typed email kept.
    void maintenanceReplacesTheForm()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Window window = open(fixture);
        window.root->toggleSignIn();
        LoginSheet *sheet = window.root->loginSheet();
        QTest::keyClicks(sheet->emailField(), QStringLiteral("half@filled.example"));

        window.state->setIsMaintenance(true);
        QVERIFY(sheet->showsMaintenance());
        QVERIFY(sheet->maintenanceOverlay()->isVisible());
        window.state->setIsMaintenance(false);
        QVERIFY(!sheet->showsMaintenance());
        QCOMPARE(sheet->emailField()->text(), QStringLiteral("half@filled.example"));

        // The compact card's Cancel closes the sheet.
        window.state->setIsMaintenance(true);
        // The card's Cancel button is looked up by its object name.
        auto *cancel = sheet->maintenanceOverlay()->findChild<QPushButton *>(QStringLiteral("cancel"));
        QVERIFY(cancel);
        cancel->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.root->showingLogin(), testsupport::kEventNetMs);
    }

    void returnPressesTheShownFormsDefaultButton()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Window window = open(fixture);
        window.root->toggleSignIn();
        LoginSheet *sheet = window.root->loginSheet();
        QTest::keyClicks(sheet->emailField(), QString::fromLatin1(kMember.email));
        QTest::keyClicks(sheet->passwordField(), QString::fromLatin1(kMember.password));
        sheet->terms()->toggle()->click();
        // With the form filled and terms accepted, Login is the default button.
        QVERIFY(sheet->loginButton()->isDefault());

        // The compact maintenance card makes "Try Again" the default while it shows, and only then.
        window.state->setIsMaintenance(true);
        QVERIFY(sheet->maintenanceOverlay()->tryAgainButton()->isDefault());
        // The sheet is made active with focus on Try Again while the card shows. When maintenance
        // ends, the default must still move back to Login.
        QApplication::setActiveWindow(sheet);
        sheet->maintenanceOverlay()->tryAgainButton()->setFocus(); // where the keyboard goes
        window.state->setIsMaintenance(false);
        QVERIFY(sheet->loginButton()->isDefault());
        QVERIFY(!sheet->maintenanceOverlay()->tryAgainButton()->isDefault());

        // Return goes to the password field. The sign-in that follows shows that the default Login
        // button handled it.
        QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(window.state->isSignedIn() && !window.root->showingLogin(),
                                 testsupport::kEventNetMs);
    }

    // Toggling maintenance in Register mode must hand the default back to Register, not Login.
    void registrationKeepsItsDefaultButtonAfterMaintenance()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Window window = open(fixture);
        window.root->toggleSignIn();
        LoginSheet *sheet = window.root->loginSheet();
        sheet->createAccountButton()->click();
        window.state->setIsMaintenance(true);
        window.state->setIsMaintenance(false);
        QVERIFY(sheet->registerSheet()->registerButton()->isDefault());
        QVERIFY(!sheet->maintenanceOverlay()->tryAgainButton()->isDefault());
    }

    // A 300 ms service latency keeps the sign-in in flight while the sheet is rejected. The
    // QPointer turns null once the sheet is deleted.
    void sheetClosedWhileSigningIn()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        fixture.service().control("POST", QStringLiteral("latency"),
                                  QJsonObject{{QStringLiteral("ms"), 300}});
        Window window = open(fixture);
        window.root->toggleSignIn();
        QPointer<LoginSheet> sheet = window.root->loginSheet();
        QTest::keyClicks(sheet->emailField(), QString::fromLatin1(kMember.email));
        QTest::keyClicks(sheet->passwordField(), QString::fromLatin1(kMember.password));
        sheet->terms()->toggle()->click();
        sheet->loginButton()->click();
        QVERIFY(sheet->busyIndicator()->isVisible());
        sheet->reject();
        QTRY_VERIFY_WITH_TIMEOUT(sheet.isNull(), testsupport::kEventNetMs);
        // Closing the sheet ends loading at once, without waiting for the reply.
        QVERIFY(!window.state->isLoading());
        // The service answers the sign-in after its latency; the closed sheet's attempt ignores it.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.requests().contains(QStringLiteral("POST auth/login")),
                                 testsupport::kEventNetMs);
        // A request sent after it, with the same latency, is answered after it.
        fixture.roundTrip(*window.state);
        // The round trip sent after the login, with the same latency, shows up as GET skills. Once
        // it returns, the login reply has arrived and been dropped, leaving the member signed out
        // with no error.
        QVERIFY(!window.state->isSignedIn());
        QCOMPARE(window.state->errorMessage(), std::nullopt);
        QCOMPARE(fixture.requests(),
                 (QStringList{QStringLiteral("POST auth/login"), QStringLiteral("GET skills")}));
    }

    // The proof of work says what it does; Cancel, Escape, closing or quitting stop it before anything is
    // registered.
    void registrationStoppedWhileChecking_data()
    {
        // Each row names one way of stopping the proof-of-work search that follows Register.
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << QStringLiteral("cancel");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("window closed") << QStringLiteral("close");
        QTest::newRow("Quit") << QStringLiteral("quit");
    }

    void registrationStoppedWhileChecking()
    {
        QFETCH(QString, how);
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        // The service is set to ask for 60 bits, and the client's maximum is raised to 64 so that
        // challenge is within it. A search that large is still running when the test stops it.
        fixture.service().control("POST", QStringLiteral("difficulty"),
                                  QJsonObject{{QStringLiteral("bits"), 60}});
        Window window = open(fixture);
        window.state->apiClient().setMaximumDifficulty(64);
        // Startup loading is allowed to finish, and the request log is cleared, so only
        // registration's requests are counted.
        QTRY_VERIFY_WITH_TIMEOUT(!window.state->isLoading(), testsupport::kEventNetMs);
        fixture.clearRequests();
        window.root->toggleSignIn();
        QPointer<LoginSheet> login = window.root->loginSheet();
        login->createAccountButton()->click();
        RegisterSheet *sheet = login->registerSheet();
        sheet->setSelectedBirthYear(RegistrationRules::currentYear() - 30);
        fillRegistration(sheet, QStringLiteral("Patient Pia"), QStringLiteral("pia@example.com"),
                         QStringLiteral("Sturdy passphrase 7!"), QStringLiteral("Sturdy passphrase 7!"));
        sheet->setHasAcceptedTerms(true);
        sheet->registerButton()->click();

        // The search itself, not other work on the workers (the map's index).
        QTRY_VERIFY_WITH_TIMEOUT(window.state->isSolvingProofOfWork(), testsupport::kEventNetMs);
        QVERIFY(sheet->busyIndicator()->isVisible());
        QVERIFY(sheet->progressText()->isVisible());
        QCOMPARE(sheet->progressText()->text(), QStringLiteral("Checking this computer\u2026"));

        // Chooses the stop path for the row. Every path must delete the login sheet.
        if (how == u"cancel")
            sheet->cancelButton()->click();
        else if (how == u"escape")
            QTest::keyClick(login, Qt::Key_Escape);
        else if (how == u"close")
            login->close();
        else
            QApplication::closeAllWindows(); // what Quit does
        QTRY_VERIFY_WITH_TIMEOUT(login.isNull(), testsupport::kEventNetMs);
        QVERIFY(!window.state->isLoading());
        // Waiting for the background pool to finish confirms the search itself stopped, not only
        // the sheet.
        QVERIFY(Concurrency::backgroundPool().waitForDone(testsupport::kEventNetMs));
        // Only the challenge was requested. No registration was sent, so the account count stays
        // 0.
        QCOMPARE(fixture.requests(), QStringList{QStringLiteral("POST auth/challenge")});
        QVERIFY(!window.state->isSignedIn());
        QCOMPARE(window.state->accountCount(), 0);
    }
};

// QTEST_MAIN supplies main, creates the QApplication and runs each private slot. The moc include
// is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
