/*
 * Builds the registration form and keeps it in step with TradeloomAppState. Typed text goes into
 * the state's login draft through writeDraft, and state changes come back through syncFromState.
 * Both end in updateControls, which reads every input into RegistrationInputs, shows or hides the
 * hints, and enables Register only when RegistrationRules::firstBlocker finds nothing in the way.
 * submit checks the same rules again before it awaits the state's registration, and it calls
 * onRegistered only on success.
 */
#include "app/RegisterSheet.h"

#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/AuthenticationFormParts.h"
#include "app/PasswordFeedbackView.h"
#include "platform/TextTools.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/ProfileStyle.h"
#include "profile/SymbolLabel.h"
#include "state/TradeloomAppState.h"

using knackmap::profile::SymbolLabel;
namespace style = knackmap::profile::style;

namespace RegistrationRules {

int currentYear()
{
    // Fixed at the first call, so every later call in the process gives the same year, even after
    // the calendar year changes.
    static const int year = QDate::currentDate().year();
    return year;
}

int latestEligibleBirthYear()
{
    // Anyone born in this year or earlier meets the age rule; choosing one year later fails it.
    static const int year = currentYear() - 18;
    return year;
}

const QList<int> &birthYears()
{
    // Built once, newest first: 121 years, from the current year back to 120 years before it.
    static const QList<int> years = [] {
        QList<int> list;
        const int oldest = currentYear() - 120;
        for (int year = currentYear(); year >= oldest; --year)
            list << year;
        return list;
    }();
    return years;
}

bool isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Spaces at either end are trimmed before matching, so a trailing space never fails the check.
    return pattern.match(TextTools::trimmed(email)).hasMatch();
}

// Returns the first rule that fails, in this fixed order, so only one blocker is reported at a
// time; a load in progress outranks all the others.
RegistrationBlocker firstBlocker(const RegistrationInputs &inputs)
{
    if (inputs.isLoading)
        return RegistrationBlocker::Loading;
    // Equivalent to accountCount >= kAccountLimit, the same test that shows the limit notice.
    if (inputs.accountCount > kAccountLimit - 1)
        return RegistrationBlocker::AccountLimit;
    if (!inputs.birthYear)
        return RegistrationBlocker::NoBirthYear;
    if (*inputs.birthYear > inputs.latestEligibleBirthYear)
        return RegistrationBlocker::TooYoung;
    // Measured on the trimmed name, so spaces at either end do not count toward the five.
    if (TextTools::graphemeCount(TextTools::trimmed(inputs.displayName)) < 5)
        return RegistrationBlocker::DisplayNameTooShort;
    if (!isValidEmail(inputs.email))
        return RegistrationBlocker::InvalidEmail;
    // The password is not trimmed, so its spaces count toward the twelve.
    if (TextTools::graphemeCount(inputs.password) < 12)
        return RegistrationBlocker::PasswordTooShort;
    // An empty confirmation is reported separately from a mismatch.
    if (inputs.confirmation.isEmpty())
        return RegistrationBlocker::ConfirmationEmpty;
    if (inputs.confirmation != inputs.password)
        return RegistrationBlocker::ConfirmationMismatch;
    if (!inputs.hasAcceptedTerms)
        return RegistrationBlocker::TermsNotAccepted;
    return RegistrationBlocker::None;
}

} // namespace RegistrationRules

namespace {
QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    // One and a half points smaller than the label's own font.
    font.setPointSizeF(font.pointSizeF() - 1.5);
    label->setFont(font);
    return label;
}

SymbolLabel *symbolLabel(const QString &symbol, const QString &text, const QColor &color)
{
    auto *label = new SymbolLabel(symbol, text, style::font(style::TextStyle::Caption));
    label->setColor(color);
    return label;
}

// A hint that comes and goes as the member types keeps its line while hidden, so that the fields below
// it stay where the pointer found them. The form layout drops hidden rows whatever their size policy, so
// the hint sits in a holder that is always shown.
QWidget *holdingSpaceWhenHidden(QWidget *hint)
{
    QSizePolicy policy = hint->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    hint->setSizePolicy(policy);
    // The holder is made without a parent; addRow gives it one.
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(hint);
    return holder;
}
} // namespace

RegisterSheet::RegisterSheet(TradeloomAppState *appState, QWidget *parent)
    : QWidget(parent), m_appState(appState)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *form = new QWidget;
    auto *formLayout = new QVBoxLayout(form);
    auto *account = new QGroupBox(tr("Knackmap Account"));
    auto *fields = new QFormLayout(account);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    auto *intro = captionLabel(tr("Create a FREE account to network with other Mac users"), account);
    intro->setForegroundRole(QPalette::PlaceholderText);
    fields->addRow(intro);

    m_birthYear = new QComboBox;
    m_birthYear->addItem(tr("Select year"));
    // The first item, "Select year", carries no data, which selectedBirthYear reads as no year
    // chosen.
    for (const int year : RegistrationRules::birthYears())
        m_birthYear->addItem(QString::number(year), year);
    fields->addRow(tr("Born in"), m_birthYear);

    m_ageWarning =
        symbolLabel(QStringLiteral("exclamationmark.circle"),
                    tr("You must be at least 18 years old to register."), QColor(0xFF, 0x3B, 0x30));
    fields->addRow(holdingSpaceWhenHidden(m_ageWarning));
    m_limitNotice = symbolLabel(QStringLiteral("lock.circle"),
                                tr("This computer has reached the account creation limit."),
                                palette().color(QPalette::PlaceholderText));
    // Decided by the accounts made before the form opened: it does not come and go while the member types,
    // so it holds no empty line for the many who never see it.
    fields->addRow(m_limitNotice);

    m_displayName = new QLineEdit;
    fields->addRow(tr("Display name"), m_displayName);
    m_email = new QLineEdit;
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    fields->addRow(tr("Email"), m_email);
    m_emailHint = symbolLabel(QString(), QString(), palette().color(QPalette::PlaceholderText));
    fields->addRow(holdingSpaceWhenHidden(m_emailHint));
    m_password = new QLineEdit;
    m_password->setEchoMode(QLineEdit::Password);
    fields->addRow(tr("Password"), m_password);
    m_confirmation = new QLineEdit;
    m_confirmation->setEchoMode(QLineEdit::Password);
    fields->addRow(tr("Confirm password"), m_confirmation);
    m_feedback = new PasswordFeedbackView;
    fields->addRow(m_feedback);
    auto *footer =
        captionLabel(tr("Display name must be at least 5 characters. Passwords must be at least 12 "
                        "characters."),
                     account);
    footer->setForegroundRole(QPalette::PlaceholderText);
    fields->addRow(footer);
    formLayout->addWidget(account);

    m_terms = new TermsAcceptanceSection;
    connect(m_terms, &TermsAcceptanceSection::hasAcceptedTermsChanged, this, [this](bool accepted) {
        // The controls update before the change is passed on, so listeners already see the new
        // enabled state of Register.
        updateControls();
        Q_EMIT hasAcceptedTermsChanged(accepted);
    });
    formLayout->addWidget(m_terms);
    formLayout->addStretch(1);
    // The form scrolls when the screen is too short for it (a small screen, a large scale); the buttons
    // below stay in view.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("registrationForm"));
    scroll->setAccessibleName(tr("Registration"));
    // Tab reaches the fields and scrolls to them; the form itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area's size hint follows the form, so the sheet can open at the form's full size
    // when the screen has room.
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);

    m_errorBanner = AuthenticationFormParts::makeErrorBanner();
    m_busy = AuthenticationFormParts::makeBusyIndicator();
    m_progressText = captionLabel(QString(), this);
    m_progressText->setWordWrap(false);
    m_progressText->setForegroundRole(QPalette::PlaceholderText);
    m_progressText->setTextFormat(Qt::PlainText);
    m_progressText->hide();
    m_cancel = new QPushButton(tr("Cancel"));
    // Register is the default button, and Cancel is kept from becoming the default when it has
    // focus.
    m_cancel->setAutoDefault(false);
    m_register = new QPushButton(tr("Register Now"));
    m_register->setDefault(true);
    outer->addLayout(AuthenticationFormParts::makeButtonBar(m_errorBanner, m_busy, {m_cancel, m_register},
                                                            m_progressText));

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
    connect(m_register, &QPushButton::clicked, this, [this] { submit(); });
    connect(m_birthYear, &QComboBox::currentIndexChanged, this, &RegisterSheet::updateControls);
    // textEdited fires only on the member's typing and not on setText, so when syncFromState fills
    // the fields, the draft is not written back.
    for (QLineEdit *edit : {m_displayName, m_email, m_password, m_confirmation})
        connect(edit, &QLineEdit::textEdited, this, &RegisterSheet::writeDraft);

    if (appState) {
        connect(appState, &TradeloomAppState::loginDraftChanged, this, &RegisterSheet::syncFromState);
        connect(appState, &TradeloomAppState::errorMessageChanged, this, &RegisterSheet::syncFromState);
        connect(appState, &TradeloomAppState::isLoadingChanged, this, &RegisterSheet::updateControls);
        connect(appState, &TradeloomAppState::registrationStepChanged, this, &RegisterSheet::updateControls);
    }
    // Fills the fields from the current draft and sets the first state of every hint and of the
    // buttons.
    syncFromState();
}

void RegisterSheet::setHasAcceptedTerms(bool accepted)
{
    m_terms->setHasAcceptedTerms(accepted);
}

bool RegisterSheet::hasAcceptedTerms() const
{
    return m_terms->hasAcceptedTerms();
}

std::optional<int> RegisterSheet::selectedBirthYear() const
{
    const QVariant year = m_birthYear->currentData();
    // The placeholder item holds no data, so it reads as no year.
    return year.isValid() ? std::optional<int>(year.toInt()) : std::nullopt;
}

void RegisterSheet::setSelectedBirthYear(std::optional<int> year)
{
    // A year that is not in the list makes findData return -1, which falls back to the
    // placeholder.
    m_birthYear->setCurrentIndex(year ? std::max(0, m_birthYear->findData(*year)) : 0);
}

RegistrationInputs RegisterSheet::inputs() const
{
    RegistrationInputs inputs;
    // With no app state, the form counts as idle with no accounts.
    inputs.isLoading = m_appState && m_appState->isLoading();
    inputs.accountCount = m_appState ? m_appState->accountCount() : 0;
    inputs.birthYear = selectedBirthYear();
    inputs.latestEligibleBirthYear = RegistrationRules::latestEligibleBirthYear();
    inputs.displayName = m_displayName->text();
    inputs.email = m_email->text();
    inputs.password = m_password->text();
    inputs.confirmation = m_confirmation->text();
    inputs.hasAcceptedTerms = hasAcceptedTerms();
    return inputs;
}

void RegisterSheet::syncFromState()
{
    if (!m_appState)
        return;
    const LoginDraft draft = m_appState->loginDraft();
    // A field is set only when its text differs, so a field that already matches keeps its cursor
    // and selection.
    const auto setText = [](QLineEdit *edit, const QString &text) {
        if (edit->text() != text)
            edit->setText(text);
    };
    setText(m_displayName, draft.displayName);
    setText(m_email, draft.email);
    setText(m_password, draft.password);
    setText(m_confirmation, draft.confirmPassword);
    AuthenticationFormParts::setErrorBannerText(m_errorBanner, m_appState->errorMessage());
    updateControls();
}

void RegisterSheet::writeDraft()
{
    if (!m_appState)
        return;
    // Starts from the stored draft so that its other fields survive; only the four typed fields
    // are replaced.
    LoginDraft draft = m_appState->loginDraft();
    draft.displayName = m_displayName->text();
    draft.email = m_email->text();
    draft.password = m_password->text();
    draft.confirmPassword = m_confirmation->text();
    m_appState->setLoginDraft(draft);
    updateControls();
}

void RegisterSheet::updateControls()
{
    const RegistrationInputs current = inputs();
    // Shown only when a chosen year is later than the latest eligible one: if the current year is
    // Y, choosing Y − 17 shows it and Y − 18 does not.
    m_ageWarning->setVisible(current.birthYear && *current.birthYear > current.latestEligibleBirthYear);
    m_limitNotice->setVisible(current.accountCount >= RegistrationRules::kAccountLimit);

    const QString trimmedEmail = TextTools::trimmed(current.email);
    // Hidden while the field is empty or holds only spaces.
    m_emailHint->setVisible(!trimmedEmail.isEmpty());
    const bool valid = RegistrationRules::isValidEmail(current.email);
    m_emailHint->setSymbol(valid ? QStringLiteral("checkmark.circle.fill")
                                 : QStringLiteral("exclamationmark.circle"));
    m_emailHint->setText(valid ? tr("Valid email address") : tr("Enter a valid email address"));
    m_emailHint->setColor(valid ? QColor(0x34, 0xC7, 0x59) : palette().color(QPalette::PlaceholderText));
    m_feedback->setFeedback(PasswordFeedback{current.password, current.confirmation});
    // The proof of work runs off the GUI thread; the sheet stays responsive and says what keeps it busy.
    m_busy->setVisible(current.isLoading);
    QString step;
    // The step text is filled only while loading; otherwise it stays empty and the label hides.
    if (current.isLoading && m_appState) {
        switch (m_appState->registrationStep()) {
        case TradeloomAppState::RegistrationStep::CheckingComputer:
            step = tr("Checking this computer\u2026");
            break;
        case TradeloomAppState::RegistrationStep::CreatingAccount:
            step = tr("Creating your account\u2026");
            break;
        case TradeloomAppState::RegistrationStep::None:
            break;
        }
    }
    m_progressText->setText(step);
    m_progressText->setVisible(!step.isEmpty());
    // Register is enabled under exactly the rules that submit checks again.
    m_register->setEnabled(RegistrationRules::firstBlocker(current) == RegistrationBlocker::None);
}

QCoro::Task<> RegisterSheet::submit()
{
    // The coroutine may resume after the sheet or the state has been destroyed; the guarded
    // pointers let it check before it touches either.
    const QPointer<RegisterSheet> self(this);
    const QPointer<TradeloomAppState> state = m_appState;
    // The rules are checked again when submitting, rather than relying on the button's enabled
    // state.
    if (!state || RegistrationRules::firstBlocker(inputs()) != RegistrationBlocker::None)
        co_return;
    const bool registered = co_await state->registerAccount();
    // The sheet may have been closed while the registration ran.
    if (!self || !registered)
        co_return;
    // A failed registration returns before this point, so the sheet stays open.
    if (self->onRegistered)
        self->onRegistered();
}
