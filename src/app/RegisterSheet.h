/*
 * Declares the registration rules as free functions over a plain snapshot of form values, and the
 * form widget that exposes each of its controls. RegistrationRules::firstBlocker takes a
 * RegistrationInputs and answers with one RegistrationBlocker, so "Register Now" has a single
 * reason to be off at any moment. The widget hands out its current values through inputs().
 * Submission runs as a coroutine, submit(), and the widget reports to its host through the
 * onRegistered and onCancel callbacks.
 */
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QProgressBar;
class QLabel;
class QLineEdit;
class QPushButton;
class PasswordFeedbackView;
class TermsAcceptanceSection;
class TradeloomAppState;

namespace knackmap::profile {
class SymbolLabel;
} // namespace knackmap::profile

// Why "Register Now" is disabled: the first rule that fails, in the order they are checked.
enum class RegistrationBlocker
{
    // No rule fails and registration may go ahead.
    None,
    Loading,
    AccountLimit,
    NoBirthYear,
    TooYoung,
    DisplayNameTooShort,
    InvalidEmail,
    PasswordTooShort,
    ConfirmationEmpty,
    ConfirmationMismatch,
    TermsNotAccepted,
};

// A copy of everything the rules read, so firstBlocker can be called without any widget.
struct RegistrationInputs
{
    bool isLoading = false;
    qint64 accountCount = 0;
    // Empty means no year has been picked, the same meaning selectedBirthYear() gives its
    // optional.
    std::optional<int> birthYear;
    int latestEligibleBirthYear = 0;
    QString displayName;
    QString email;
    QString password;
    QString confirmation;
    bool hasAcceptedTerms = false;
};

namespace RegistrationRules {
// The number of accounts the AccountLimit rule is measured against.
constexpr qint64 kAccountLimit = 5;
int currentYear();
int latestEligibleBirthYear();
// Newest first: this year down to 120 years ago.
const QList<int> &birthYears();
bool isValidEmail(const QString &email);
RegistrationBlocker firstBlocker(const RegistrationInputs &inputs);
} // namespace RegistrationRules

// The account-creation form shown inside the sign-in sheet.
class RegisterSheet : public QWidget
{
    Q_OBJECT

public:
    RegisterSheet(TradeloomAppState *appState, QWidget *parent = nullptr);

    // Empty std::function objects must not be called, so a host that sets neither callback gets no
    // notice.
    std::function<void()> onRegistered;
    std::function<void()> onCancel;

    void setHasAcceptedTerms(bool accepted);
    bool hasAcceptedTerms() const;

    // std::nullopt when the picker holds no year.
    std::optional<int> selectedBirthYear() const;
    void setSelectedBirthYear(std::optional<int> year);

    QComboBox *birthYearPicker() const { return m_birthYear; }
    knackmap::profile::SymbolLabel *ageWarning() const { return m_ageWarning; }
    knackmap::profile::SymbolLabel *limitNotice() const { return m_limitNotice; }
    knackmap::profile::SymbolLabel *emailHint() const { return m_emailHint; }
    knackmap::profile::SymbolLabel *errorBanner() const { return m_errorBanner; }
    QLineEdit *displayNameField() const { return m_displayName; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *passwordField() const { return m_password; }
    QLineEdit *confirmationField() const { return m_confirmation; }
    QPushButton *registerButton() const { return m_register; }
    QPushButton *cancelButton() const { return m_cancel; }
    QProgressBar *busyIndicator() const { return m_busy; }
    // What the registration under way is doing, beside the busy indicator.
    QLabel *progressText() const { return m_progressText; }
    TermsAcceptanceSection *terms() const { return m_terms; }
    RegistrationInputs inputs() const;

Q_SIGNALS:
    void hasAcceptedTermsChanged(bool accepted);

private:
    void syncFromState();
    void writeDraft();
    void updateControls();
    // A QCoro coroutine, so registration can await network work without blocking the event loop.
    QCoro::Task<> submit();

    // A QPointer becomes null once the app state is destroyed, so every use must test it first.
    QPointer<TradeloomAppState> m_appState;
    QComboBox *m_birthYear = nullptr;
    knackmap::profile::SymbolLabel *m_ageWarning = nullptr;
    knackmap::profile::SymbolLabel *m_limitNotice = nullptr;
    QLineEdit *m_displayName = nullptr;
    QLineEdit *m_email = nullptr;
    knackmap::profile::SymbolLabel *m_emailHint = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_confirmation = nullptr;
    PasswordFeedbackView *m_feedback = nullptr;
    TermsAcceptanceSection *m_terms = nullptr;
    knackmap::profile::SymbolLabel *m_errorBanner = nullptr;
    QPushButton *m_register = nullptr;
    QPushButton *m_cancel = nullptr;
    QProgressBar *m_busy = nullptr;
    QLabel *m_progressText = nullptr;
};
