// Sign-in, registration, password change, data export and account deletion.
#include <QPointer>
#include <QRegularExpression>

#include "api/TradeloomAPIClient.h"
#include "model/ChangePasswordPayload.h"
#include "model/DeleteAccountPayload.h"
#include "model/EmptyBody.h"
#include "model/RegistrationPayload.h"
#include "platform/TextTools.h"
#include "platform/UserDefaults.h"
#include "state/TradeloomAppState.h"

namespace {

// Runs the account flows of the app state. Sign-in and registration share a numbered attempt
// counter and a phase (Idle, Waiting, Completing). A coroutine resuming after a cancel or a newer
// attempt therefore sees that it no longer owns the sheet and stops. Each flow starts with
// beginSignInAttempt, checks isAwaitedSignIn or acceptSignIn after every await, and ends in
// finishSignInAttempt, which reports any caught exception and clears the loading flag.
// Registration adds a server challenge and a proof-of-work search whose stop source is kept so
// that cancelSignIn can end it. Password change, data export and account deletion need a session
// and run through attemptCall.
constexpr qsizetype kMinimumDisplayNameLength = 5;
// Compared with TextTools::graphemeCount for the registration password and the new password in
// changePassword.
constexpr qsizetype kMinimumPasswordLength = 12;

bool isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(email).hasMatch();
}

} // namespace

// Number of accounts created on this machine, read from user defaults, or 0 when nothing is stored
// yet. registerAccount compares it with kAccountLimitPerMachine and raises it once the server has
// created an account.
qint64 TradeloomAppState::accountCount() const
{
    return m_defaults->integer(kAccountCountKey, 0);
}

// Clears error and maintenance state and returns the new attempt's number. The pre-increment gives
// each call a number no earlier call had, so older coroutines compare unequal from then on.
quint64 TradeloomAppState::beginSignInAttempt()
{
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    setIsMaintenance(false);
    setMaintenanceMessage(std::nullopt);
    m_signInPhase = SignInPhase::Waiting;
    return ++m_signInAttempt;
}

// True only for the newest attempt while it is still waiting. After acceptSignIn or cancelSignIn
// it is false even for that number.
bool TradeloomAppState::isAwaitedSignIn(quint64 attempt) const
{
    return attempt == m_signInAttempt && m_signInPhase == SignInPhase::Waiting;
}

// Moves the awaited attempt from Waiting to Completing. cancelSignIn acts only on Waiting, so it
// can no longer interrupt the session setup that follows.
bool TradeloomAppState::acceptSignIn(quint64 attempt)
{
    if (!isAwaitedSignIn(attempt))
        return false;
    m_signInPhase = SignInPhase::Completing;
    return true;
}

// Once an attempt is Completing it cannot be cancelled and runs on to finishSignInAttempt.
void TradeloomAppState::cancelSignIn()
{
    if (m_signInPhase != SignInPhase::Waiting)
        return;
    // The attempt's coroutine finds another number when it resumes and ends without touching anything.
    ++m_signInAttempt;
    m_signInPhase = SignInPhase::Idle;
    // Stops a running proof-of-work search. registerAccount then finds the attempt no longer
    // awaited and never sends the registration.
    if (m_proofOfWorkStop)
        m_proofOfWorkStop->requestStop();
    m_proofOfWorkStop.reset();
    setRegistrationStep(RegistrationStep::None);
    setIsLoading(false);
}

// Emits registrationStepChanged only on a real change.
void TradeloomAppState::setRegistrationStep(RegistrationStep step)
{
    if (m_registrationStep == step)
        return;
    m_registrationStep = step;
    Q_EMIT registrationStepChanged();
}

// The draft is copied before the first await, so typing during the request does not change what
// was sent. Exceptions from the request or from completeSignIn are caught and passed to
// finishSignInAttempt.
QCoro::Task<bool> TradeloomAppState::login()
{
    const quint64 attempt = beginSignInAttempt();
    const QString email = m_loginDraft.email;
    const QString password = m_loginDraft.password;
    // Detects destruction of the state while suspended. Every resume checks it before touching
    // members.
    QPointer<TradeloomAppState> self(this);
    std::exception_ptr failure;
    try {
        auto signingIn = m_apiClient->login(email, password, true);
        const AuthResponse response = co_await std::move(signingIn);
        // A cancelled attempt returns false without an error, since cancelSignIn already cleared
        // loading.
        if (!self || !self->alive() || !acceptSignIn(attempt))
            co_return false;
        auto completing = completeSignIn(response.session);
        co_await std::move(completing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->alive())
        co_return false;
    co_return finishSignInAttempt(attempt, failure);
}

// Stores the session, then fetches the own profile, adds it to the list, selects it and awaits
// refresh. Exceptions propagate to the caller's catch, which is how a failed fetch fails the
// sign-in.
QCoro::Task<> TradeloomAppState::completeSignIn(TradeloomSession session)
{
    setSession(session);
    QPointer<TradeloomAppState> self(this);
    auto pending = m_apiClient->fetchMyProfile(session);
    const TradeloomProfile own = co_await std::move(pending);
    if (!self || !self->alive())
        co_return;
    setMyProfile(own);
    upsertProfile(own);
    setSelectedProfileID(own.id);
    co_await refresh();
}

QCoro::Task<bool> TradeloomAppState::registerAccount()
{
    const quint64 attempt = beginSignInAttempt();
    // Ends a refused attempt locally: the phase goes back to Idle, the message shows and loading
    // stops. No coroutine is waiting, so the attempt number stays.
    const auto refuse = [this](const QString &message) {
        m_signInPhase = SignInPhase::Idle;
        setErrorMessage(message);
        setIsLoading(false);
        return false;
    };
    if (accountCount() >= kAccountLimitPerMachine)
        co_return refuse(
            tr("This computer has reached the account creation limit. Please use an existing account or "
               "contact support."));
    const LoginDraft draft = m_loginDraft;
    const QString displayName = TextTools::trimmed(draft.displayName);
    // Counted on the trimmed name, so "  Ann  " is 3 graphemes and is refused.
    if (TextTools::graphemeCount(displayName) < kMinimumDisplayNameLength)
        co_return refuse(tr("Display name must be at least 5 characters."));
    const QString email = TextTools::trimmed(draft.email);
    if (!isValidEmail(email))
        co_return refuse(tr("Enter a valid email address."));
    // Checked before length, so a mismatch is reported even when both passwords are short.
    if (!TextTools::canonicallyEqual(draft.password, draft.confirmPassword))
        co_return refuse(tr("Passwords do not match."));
    if (TextTools::graphemeCount(draft.password) < kMinimumPasswordLength)
        co_return refuse(tr("Password must be at least 12 characters."));

    setRegistrationStep(RegistrationStep::CheckingComputer);
    QPointer<TradeloomAppState> self(this);
    std::exception_ptr failure;
    try {
        auto asking =
            m_apiClient->post<ChallengeResponse>(QStringLiteral("auth/challenge"), EmptyBody{}, std::nullopt);
        const ChallengeResponse challenge = co_await std::move(asking);
        // Cancelled while the challenge was being fetched: ends quietly, with no error.
        if (!self || !self->alive() || !isAwaitedSignIn(attempt))
            co_return false;
        // The search runs on worker threads; the window stays responsive, and a cancel stops it.
        const Concurrency::StopSource stop;
        // Kept so that cancelSignIn can stop the search.
        m_proofOfWorkStop = stop;
        auto solving = m_apiClient->solveProofOfWork(challenge.challenge, challenge.difficulty, stop.token());
        const std::optional<quint64> nonce = co_await std::move(solving);
        if (!self || !self->alive())
            co_return false;
        // Cleared only if it is still this search's source, since a newer attempt may have stored
        // its own.
        if (m_proofOfWorkStop == stop)
            m_proofOfWorkStop.reset();
        // Abandoned while searching: the registration is never sent.
        if (!nonce || !isAwaitedSignIn(attempt))
            co_return false;
        setRegistrationStep(RegistrationStep::CreatingAccount);
        RegistrationPayload payload;
        payload.email = email;
        payload.password = draft.password;
        payload.displayName = displayName;
        payload.challenge = challenge.challenge;
        // The server receives the found nonce as a decimal string.
        payload.nonce = QString::number(*nonce);
        payload.termsAccepted = true;
        payload.termsVersion = QString::fromLatin1(TradeloomAPIClient::kTermsVersion);
        APIRequest request =
            m_apiClient->makeRequest(QStringLiteral("auth/register"), QByteArrayLiteral("POST"),
                                     TradeloomAPIClient::makeJSONEncoder().encode(payload));
        auto registering = m_apiClient->sendDecoding<AuthResponse>(std::move(request), std::nullopt);
        const AuthResponse response = co_await std::move(registering);
        if (!self || !self->alive())
            co_return false;
        // The account exists from here on, whatever happens to the follow-up requests, so it counts, also
        // when the sheet was closed meanwhile; then nobody is signed in.
        m_defaults->setInteger(kAccountCountKey, accountCount() + 1);
        // Sheet closed after the account was created: counted, but nobody is signed in.
        if (!acceptSignIn(attempt))
            co_return false;
        auto completing = completeSignIn(response.session);
        co_await std::move(completing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->alive())
        co_return false;
    co_return finishSignInAttempt(attempt, failure);
}

QCoro::Task<bool> TradeloomAppState::changePassword(QString currentPassword, QString newPassword)
{
    // requireSession deals with the signed-out case itself; this only returns false.
    if (!requireSession())
        co_return false;
    if (TextTools::graphemeCount(newPassword) < kMinimumPasswordLength) {
        setErrorMessage(tr("New password must be at least 12 characters."));
        co_return false;
    }
    // Compared canonically, so differently encoded forms of the same text count as unchanged.
    if (TextTools::canonicallyEqual(newPassword, currentPassword)) {
        setErrorMessage(tr("New password must be different from the current password."));
        co_return false;
    }
    const TradeloomSession session = *m_session;
    auto attempt = attemptCall(m_apiClient->post<StatusResponse>(
        QStringLiteral("me/password"), ChangePasswordPayload{currentPassword, newPassword}, session));
    const auto outcome = co_await std::move(attempt);
    if (!outcome)
        co_return false;
    co_return true;
}

// Returns the exported bytes, or nullopt when signed out or when attemptCall reports a failure.
QCoro::Task<std::optional<QByteArray>> TradeloomAppState::exportData()
{
    if (!requireSession())
        co_return std::nullopt;
    const TradeloomSession session = *m_session;
    auto attempt = attemptCall(m_apiClient->exportMyData(session));
    const std::optional<QByteArray> data = co_await std::move(attempt);
    co_return data;
}

QCoro::Task<bool> TradeloomAppState::deleteAccount(QString password)
{
    if (!requireSession())
        co_return false;
    // Only emptiness is checked here; the server judges the password.
    if (password.isEmpty()) {
        setErrorMessage(tr("Enter your password to delete your account."));
        co_return false;
    }
    const TradeloomSession session = *m_session;
    auto attempt = attemptCall(m_apiClient->post<StatusResponse>(QStringLiteral("me/delete"),
                                                                 DeleteAccountPayload{password}, session));
    const auto outcome = co_await std::move(attempt);
    if (!outcome)
        co_return false;
    // Nothing of the account stays behind, not even an edit kept over an expired session.
    if (m_myProfile)
        m_keptProfileEdits.remove(m_myProfile->id);
    // The order clears editing, session and profile before the directory list, ending in the
    // AccountDeleted status with an empty draft and no error showing.
    m_profileEditing.reset();
    setSession(std::nullopt);
    setMyProfile(std::nullopt);
    setDirectoryStatus(DirectoryStatus::AccountDeleted);
    setProfiles({});
    setSelectedProfileID(std::nullopt);
    setLoginDraft(LoginDraft{});
    setCurrentProfileDraft(ProfileDraft{});
    setErrorMessage(std::nullopt);
    setIsMaintenance(false);
    setMaintenanceMessage(std::nullopt);
    co_return true;
}

// Returns true only for a successful, still-owned attempt. On success the login draft is cleared
// so the typed password does not linger.
bool TradeloomAppState::finishSignInAttempt(quint64 attempt, std::exception_ptr failure)
{
    // An abandoned attempt's failure concerns nobody any more, and its sheet is gone.
    if (attempt != m_signInAttempt || m_signInPhase == SignInPhase::Idle)
        return false;
    m_signInPhase = SignInPhase::Idle;
    setRegistrationStep(RegistrationStep::None);
    if (failure) {
        handleError(failure);
        setIsLoading(false);
        return false;
    }
    setLoginDraft(LoginDraft{});
    setIsLoading(false);
    return true;
}
