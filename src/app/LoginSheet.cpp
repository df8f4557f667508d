/*
 * A window-modal dialog stacks three pages (the login form, the registration sheet and the
 * maintenance card) and updatePage picks one from the state's maintenance flag and m_mode. Each
 * edit in the fields writes the login draft into TradeloomAppState, and syncFromState copies the
 * draft, the error and the loading flag back. The terms choice is mirrored between the login and
 * registration pages through setHasAcceptedTerms. Every close other than accept cancels the
 * sign-in in done(), and each page change resizes the sheet to that page.
 */
#include "app/LoginSheet.h"

#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/AuthenticationFormParts.h"
#include "app/MaintenanceOverlay.h"
#include "app/PasswordFeedbackView.h"
#include "app/RegisterSheet.h"
#include "platform/gui/WindowFit.h"
#include "profile/ProfileStyle.h"
#include "profile/SymbolLabel.h"
#include "state/TradeloomAppState.h"

using knackmap::profile::SymbolLabel;
namespace style = knackmap::profile::style;

LoginSheet::LoginSheet(TradeloomAppState *appState, QWidget *parent) : QDialog(parent), m_appState(appState)
{
    setObjectName(QStringLiteral("loginSheet"));
    setWindowTitle(tr("Login"));
    setWindowModality(Qt::WindowModal);
    knackmap::platform::keepWithinScreen(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // Above both forms, since registering signs in as well.
    m_untilQuitNote = SymbolLabel::make(
        QStringLiteral("key.fill"),
        tr("This sign-in lasts until you quit Knackmap. No keyring (Secret Service) is running to keep it, "
           "and Knackmap never writes it to a plain file."),
        style::font(style::TextStyle::Caption), 0, QColor(), QStringLiteral("signInLastsUntilQuitNote"),
        this);
    // Top and side margins only; the pages below bring their own spacing.
    m_untilQuitNote->setContentsMargins(16, 12, 16, 0);
    m_untilQuitNote->hide();
    layout->addWidget(m_untilQuitNote);

    m_pages = new QStackedWidget;
    m_loginPage = buildLoginPage();
    // Dismissing the card rejects the sheet, which through done() also cancels the sign-in.
    m_maintenance = new MaintenanceOverlay(appState, true);
    m_maintenance->dismiss = [this] { reject(); };
    m_register = new RegisterSheet(appState);
    m_register->onCancel = [this] { reject(); };
    // The callback is copied to a local before accept(), so it can still be called even if the
    // sheet itself is gone by then.
    m_register->onRegistered = [this] {
        // Close first, then let the presenter show what follows a registration.
        const std::function<void()> registered = onRegistered;
        accept();
        if (registered)
            registered();
    };
    // Both pages report terms changes here; setHasAcceptedTerms returns early on an unchanged
    // value, which stops the two pages echoing each other forever.
    connect(m_register, &RegisterSheet::hasAcceptedTermsChanged, this, &LoginSheet::setHasAcceptedTerms);
    m_pages->addWidget(m_loginPage);
    m_pages->addWidget(m_register);
    m_pages->addWidget(m_maintenance);
    layout->addWidget(m_pages);

    // With a null state the sheet shows the login page and never updates; syncFromState returns at
    // once.
    if (appState) {
        connect(appState, &TradeloomAppState::isMaintenanceChanged, this, &LoginSheet::updatePage);
        connect(appState, &TradeloomAppState::signInLastsUntilQuitChanged, this, &LoginSheet::updatePage);
        connect(appState, &TradeloomAppState::loginDraftChanged, this, &LoginSheet::syncFromState);
        connect(appState, &TradeloomAppState::errorMessageChanged, this, &LoginSheet::syncFromState);
        connect(appState, &TradeloomAppState::isLoadingChanged, this, &LoginSheet::syncFromState);
    }
    // Syncing comes first so the error banner is already shown or hidden when updatePage measures
    // the sheet.
    syncFromState();
    updatePage();
}

QWidget *LoginSheet::buildLoginPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *form = new QWidget;
    auto *formLayout = new QVBoxLayout(form);
    auto *group = new QGroupBox(tr("Login"));
    auto *fields = new QFormLayout(group);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto *caption = new QLabel(tr("Connect to your Knackmap account"));
    QFont captionFont = caption->font();
    // The caption is 1.5 points smaller than the default font.
    captionFont.setPointSizeF(captionFont.pointSizeF() - 1.5);
    caption->setFont(captionFont);
    caption->setForegroundRole(QPalette::PlaceholderText);
    fields->addRow(caption);
    m_email = new QLineEdit;
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    fields->addRow(tr("Email"), m_email);
    m_password = new QLineEdit;
    m_password->setEchoMode(QLineEdit::Password);
    fields->addRow(tr("Password"), m_password);
    formLayout->addWidget(group);
    m_terms = new TermsAcceptanceSection;
    connect(m_terms, &TermsAcceptanceSection::hasAcceptedTermsChanged, this,
            &LoginSheet::setHasAcceptedTerms);
    formLayout->addWidget(m_terms);
    formLayout->addStretch(1);
    layout->addWidget(form);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    m_errorBanner = AuthenticationFormParts::makeErrorBanner();
    m_busy = AuthenticationFormParts::makeBusyIndicator();
    m_createAccount = new QPushButton(tr("Create an account"));
    // Without auto-default, a focused Create or Cancel button does not take over Return, so Return
    // keeps going to Login.
    m_createAccount->setAutoDefault(false);
    auto *cancel = new QPushButton(tr("Cancel"));
    cancel->setAutoDefault(false);
    m_login = new QPushButton(tr("Login"));
    m_login->setDefault(true);
    layout->addLayout(
        AuthenticationFormParts::makeButtonBar(m_errorBanner, m_busy, {m_createAccount, cancel, m_login}));

    // A login error is cleared so that it does not carry over onto the registration form.
    connect(m_createAccount, &QPushButton::clicked, this, [this] {
        if (m_appState)
            m_appState->setErrorMessage(std::nullopt);
        setMode(AuthenticationMode::Register);
    });
    connect(cancel, &QPushButton::clicked, this, &LoginSheet::reject);
    connect(m_login, &QPushButton::clicked, this, [this] { submitLogin(); });
    // Only email and password are overwritten; the rest of the state's draft is kept. It is hooked
    // to textEdited, so the setText calls in syncFromState do not write back.
    const auto writeDraft = [this] {
        if (!m_appState)
            return;
        LoginDraft draft = m_appState->loginDraft();
        draft.email = m_email->text();
        draft.password = m_password->text();
        m_appState->setLoginDraft(draft);
    };
    connect(m_email, &QLineEdit::textEdited, this, writeDraft);
    connect(m_password, &QLineEdit::textEdited, this, writeDraft);
    return page;
}

void LoginSheet::setMode(AuthenticationMode mode)
{
    m_mode = mode;
    updatePage();
}

void LoginSheet::setHasAcceptedTerms(bool accepted)
{
    if (m_hasAcceptedTerms == accepted)
        return;
    m_hasAcceptedTerms = accepted;
    m_terms->setHasAcceptedTerms(accepted);
    m_register->setHasAcceptedTerms(accepted);
    syncFromState();
}

void LoginSheet::fitToContent()
{
    // Measured on the shown page: the stack itself answers for its tallest page.
    layout()->activate();
    // Measuring the stack itself would answer for its tallest page.
    QWidget *page = m_pages->currentWidget();
    // Wrapped labels can measure short inside nested groups; a little room to spare goes to the end.
    int wanted =
        std::max(page->heightForWidth(width()), page->sizeHint().height()) + 2 * fontMetrics().lineSpacing();
    if (!m_untilQuitNote->isHidden())
        wanted += std::max(m_untilQuitNote->heightForWidth(width()), m_untilQuitNote->sizeHint().height());
    if (const QScreen *available = screen())
        wanted = std::min(wanted, available->availableGeometry().height() - 80);
    resize(width(), wanted);
}

void LoginSheet::done(int result)
{
    // Cancel, Escape, closing the window and the maintenance card's dismiss all land here and
    // cancel the sign-in; only a successful accept skips it.
    if (result != QDialog::Accepted && m_appState)
        m_appState->cancelSignIn();
    QDialog::done(result);
}

bool LoginSheet::showsMaintenance() const
{
    return m_pages->currentWidget() == m_maintenance;
}

void LoginSheet::updatePage()
{
    QWidget *page = m_loginPage;
    // Maintenance overrides the mode: a Register choice is kept and returns once maintenance ends.
    if (m_appState && m_appState->isMaintenance())
        page = m_maintenance;
    else if (m_mode == AuthenticationMode::Register)
        page = m_register;
    // Only the shown page may ask for room, so the sheet takes the size of what it shows.
    for (int i = 0; i < m_pages->count(); ++i) {
        QWidget *candidate = m_pages->widget(i);
        // Ignored pages add nothing to the stack's size hint, so hidden pages cannot stretch the
        // sheet.
        const QSizePolicy::Policy policy = candidate == page ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        candidate->setSizePolicy(policy, policy);
    }
    m_pages->setCurrentWidget(page);
    // The note about the sign-in lasting until quit is never shown over the maintenance card.
    m_untilQuitNote->setVisible(page != m_maintenance && m_appState && m_appState->signInLastsUntilQuit());
    // One default button per sheet: the shown form's. The maintenance card's "Try Again" takes the role
    // when it shows (and when it gets the keyboard), so the form's button takes it back here.
    QPushButton *defaultButton = page == m_maintenance ? m_maintenance->tryAgainButton()
                                 : page == m_register  ? m_register->registerButton()
                                                       : m_login;
    // The other two buttons lose the default role before the chosen one takes it, so one default
    // button remains.
    for (QPushButton *button : {m_maintenance->tryAgainButton(), m_register->registerButton(), m_login})
        if (button != defaultButton)
            button->setDefault(false);
    defaultButton->setDefault(true);
    // The title follows the mode even while the maintenance card shows.
    setWindowTitle(m_mode == AuthenticationMode::Register ? tr("Create Account") : tr("Login"));
    fitToContent();
}

void LoginSheet::syncFromState()
{
    if (!m_appState)
        return;
    const LoginDraft draft = m_appState->loginDraft();
    // Comparing first keeps the cursor and selection in place when the draft only echoes back what
    // was just typed.
    if (m_email->text() != draft.email)
        m_email->setText(draft.email);
    if (m_password->text() != draft.password)
        m_password->setText(draft.password);
    AuthenticationFormParts::setErrorBannerText(m_errorBanner, m_appState->errorMessage());
    // Login is enabled only while no request runs and the terms are accepted.
    m_login->setEnabled(!m_appState->isLoading() && m_hasAcceptedTerms);
    m_busy->setVisible(m_appState->isLoading());
}

QCoro::Task<> LoginSheet::submitLogin()
{
    // Both pointers are guarded because the coroutine resumes after the await, when the sheet or
    // the state may already be deleted.
    const QPointer<LoginSheet> self(this);
    const QPointer<TradeloomAppState> state = m_appState;
    // Repeats the button's enabled check, since this can also run while a request is already under
    // way.
    if (!state || state->isLoading() || !m_hasAcceptedTerms)
        co_return;
    // If the sign-in fails, the sheet stays open.
    const bool signedIn = co_await state->login();
    // The sheet may have been closed while the sign-in ran.
    if (self && signedIn)
        self->accept();
}
