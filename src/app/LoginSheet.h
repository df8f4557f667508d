#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class MaintenanceOverlay;
class RegisterSheet;
class TermsAcceptanceSection;
class TradeloomAppState;

namespace knackmap::profile {
class SymbolLabel;
} // namespace knackmap::profile

// Signs a member in, or creates an account in its registration mode.
class LoginSheet : public QDialog
{
    Q_OBJECT

public:
    enum class AuthenticationMode
    {
        Login,
        Register
    };

    explicit LoginSheet(TradeloomAppState *appState, QWidget *parent = nullptr);

    // Runs after a successful registration, once the sheet has closed.
    std::function<void()> onRegistered;

    AuthenticationMode mode() const { return m_mode; }
    void setMode(AuthenticationMode mode);
    bool hasAcceptedTerms() const { return m_hasAcceptedTerms; }
    void setHasAcceptedTerms(bool accepted);

    QLineEdit *emailField() const { return m_email; }
    QLineEdit *passwordField() const { return m_password; }
    QPushButton *loginButton() const { return m_login; }
    QPushButton *createAccountButton() const { return m_createAccount; }
    knackmap::profile::SymbolLabel *errorBanner() const { return m_errorBanner; }
    RegisterSheet *registerSheet() const { return m_register; }
    MaintenanceOverlay *maintenanceOverlay() const { return m_maintenance; }
    TermsAcceptanceSection *terms() const { return m_terms; }
    QProgressBar *busyIndicator() const { return m_busy; }
    // Says that a sign-in made now ends when the application quits, and why; shown while no secret store
    // can keep it.
    knackmap::profile::SymbolLabel *signInLastsUntilQuitNote() const { return m_untilQuitNote; }
    bool showsMaintenance() const;
    // Takes the height its current page needs at its width.
    void fitToContent();
    // Closing the sheet any way but through a finished sign-in or registration abandons the one under way.
    void done(int result) override;

private:
    QWidget *buildLoginPage();
    void syncFromState();
    void updatePage();
    QCoro::Task<> submitLogin();

    QPointer<TradeloomAppState> m_appState;
    AuthenticationMode m_mode = AuthenticationMode::Login;
    bool m_hasAcceptedTerms = false;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_loginPage = nullptr;
    MaintenanceOverlay *m_maintenance = nullptr;
    RegisterSheet *m_register = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    TermsAcceptanceSection *m_terms = nullptr;
    knackmap::profile::SymbolLabel *m_errorBanner = nullptr;
    QPushButton *m_createAccount = nullptr;
    QPushButton *m_login = nullptr;
    QProgressBar *m_busy = nullptr;
    knackmap::profile::SymbolLabel *m_untilQuitNote = nullptr;
};
