/*
 * Table-driven Qt tests pin down the sign-in and registration rules. PasswordFeedback, built from
 * a password and a confirmation, is checked for its strength score, label, length rule and match.
 * RegistrationRules::firstBlocker is checked for the one blocker it reports, and the birth-year
 * list is checked against the current year. Each slot reads its _data twin's rows through QFETCH,
 * so a new case is a new row.
 */
#include <QTest>

#include "app/PasswordFeedback.h"
#include "app/RegisterSheet.h"

// Registers the inputs struct with Qt's metatype system, which QTest::addColumn and QFETCH need to
// carry it in a row.
Q_DECLARE_METATYPE(RegistrationInputs)

class TestSignInRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows fit one point each for twelve or more user-perceived characters, a lowercase
    // letter, an uppercase letter, a digit and any other character, with non-Latin letters and
    // digits classed by Unicode. Abcdefgh1!xy earns all five. The labels seen are Weak for 0 or 1,
    // Fair for 2, Good for 4 and Strong for 5.
    void passwordStrength_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("strength");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("length");
        QTest::newRow("empty") << QString() << 0 << "Weak" << false;
        QTest::newRow("twelve lowercase") << "abcdefghijkl" << 2 << "Fair" << true;
        QTest::newRow("eleven mixed") << "Abcdefgh1!x" << 4 << "Good" << false;
        QTest::newRow("twelve mixed") << "Abcdefgh1!xy" << 5 << "Strong" << true;
        QTest::newRow("spaces") << "   " << 1 << "Weak" << false;
        QTest::newRow("twelve spaces") << QString(12, QLatin1Char(' ')) << 2 << "Fair" << true;
        QTest::newRow("accented capital") << QString::fromUtf8("Élan") << 2 << "Fair" << false;
        QTest::newRow("cyrillic letters") << QString::fromUtf8("Жук") << 2 << "Fair" << false;
        QTest::newRow("arabic-indic digit") << QString::fromUtf8("\u0663") << 1 << "Weak" << false;
        // Eleven letters plus one accent mark on the last: still eleven user-perceived characters.
        QTest::newRow("combining mark") << QString::fromUtf8("abcdefghije\u0301") << 1 << "Weak" << false;
        // Ten letters and a man and a woman joined by a zero-width joiner make 15 code units but
        // eleven characters, so the length rule fails.
        QTest::newRow("emoji counts once")
            << QString::fromUtf8("abcdefghij\U0001F468\u200D\U0001F469") << 2 << "Fair" << false;
    }

    void passwordStrength()
    {
        QFETCH(QString, password);
        QFETCH(int, strength);
        QFETCH(QString, label);
        QFETCH(bool, length);
        const PasswordFeedback feedback{password, QString()};
        QCOMPARE(feedback.strength(), strength);
        QCOMPARE(feedback.meetsLength(), length);
        QCOMPARE(feedback.strengthLabel(), label);
    }

    void confirmation_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("matches");
        // Two empty strings do not match, so an empty confirmation never confirms; the case row
        // shows that the comparison is case-sensitive.
        QTest::newRow("both empty") << QString() << QString() << false;
        QTest::newRow("equal") << "secret"
                               << "secret" << true;
        QTest::newRow("case differs") << "Secret"
                                      << "secret" << false;
    }

    void confirmation()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(bool, matches);
        QCOMPARE((PasswordFeedback{password, confirmation}.confirmationMatches()), matches);
    }

    void registrationBlocker_data()
    {
        QTest::addColumn<RegistrationInputs>("inputs");
        QTest::addColumn<int>("blocker");

        // A baseline that passes every rule: the birth year sits exactly on the latest eligible
        // one, and padding and an uppercase domain are accepted.
        RegistrationInputs valid;
        valid.latestEligibleBirthYear = 2008;
        valid.birthYear = 2008;
        valid.displayName = QStringLiteral("  Alice  ");
        valid.email = QStringLiteral(" alice@example.COM ");
        valid.password = QStringLiteral("correct horse");
        valid.confirmation = valid.password;
        valid.hasAcceptedTerms = true;
        QTest::newRow("valid") << valid << int(RegistrationBlocker::None);

        // Builds a copy of the baseline changed only by change, so the expected blocker is the one
        // that change trips.
        auto with = [&](auto change) {
            RegistrationInputs copy = valid;
            change(copy);
            return copy;
        };
        // Loading wins over the unaccepted terms: only the first failing rule is reported.
        QTest::newRow("loading first") << with([](auto &i) {
            i.isLoading = true;
            i.hasAcceptedTerms = false;
        }) << int(RegistrationBlocker::Loading);
        QTest::newRow("fifth account")
            << with([](auto &i) { i.accountCount = 5; }) << int(RegistrationBlocker::AccountLimit);
        QTest::newRow("fourth account")
            << with([](auto &i) { i.accountCount = 4; }) << int(RegistrationBlocker::None);
        QTest::newRow("no year") << with([](auto &i) { i.birthYear.reset(); })
                                 << int(RegistrationBlocker::NoBirthYear);
        // One year past the latest eligible year is too young, while the baseline's exact year
        // passes.
        QTest::newRow("seventeen") << with([](auto &i) { i.birthYear = 2009; })
                                   << int(RegistrationBlocker::TooYoung);
        // Eight code units, but four letters once trimmed, against the baseline's five that pass.
        QTest::newRow("short name padded")
            << with([](auto &i) { i.displayName = QStringLiteral("  Anna \n"); })
            << int(RegistrationBlocker::DisplayNameTooShort);
        QTest::newRow("one-letter tld") << with([](auto &i) { i.email = QStringLiteral("a@b.c"); })
                                        << int(RegistrationBlocker::InvalidEmail);
        QTest::newRow("short password") << with([](auto &i) {
            i.password = QStringLiteral("short");
            i.confirmation = i.password;
        }) << int(RegistrationBlocker::PasswordTooShort);
        QTest::newRow("no confirmation")
            << with([](auto &i) { i.confirmation.clear(); }) << int(RegistrationBlocker::ConfirmationEmpty);
        QTest::newRow("confirmation case")
            << with([](auto &i) { i.confirmation = QStringLiteral("Correct horse"); })
            << int(RegistrationBlocker::ConfirmationMismatch);
        QTest::newRow("terms") << with([](auto &i) { i.hasAcceptedTerms = false; })
                               << int(RegistrationBlocker::TermsNotAccepted);
    }

    void registrationBlocker()
    {
        QFETCH(RegistrationInputs, inputs);
        QFETCH(int, blocker);
        QCOMPARE(int(RegistrationRules::firstBlocker(inputs)), blocker);
    }

    // Checks only the size and the ends: 121 years, from the current year down to 120 years before
    // it, and a cut-off eighteen years back.
    void birthYears()
    {
        const QList<int> &years = RegistrationRules::birthYears();
        QCOMPARE(years.size(), 121);
        QCOMPARE(years.first(), RegistrationRules::currentYear());
        QCOMPARE(years.last(), RegistrationRules::currentYear() - 120);
        QCOMPARE(RegistrationRules::latestEligibleBirthYear(), RegistrationRules::currentYear() - 18);
    }
};

QTEST_MAIN(TestSignInRules)
#include "tst_signinrules.moc"
