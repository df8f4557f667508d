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

constexpr qsizetype kMinimumDisplayNameLength = 5;
constexpr qsizetype kMinimumPasswordLength = 12;

bool isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(email).hasMatch();
}

} // namespace

qint64 TradeloomAppState::accountCount() const
{
    return m_defaults->integer(kAccountCountKey, 0);
}

QCoro::Task<bool> TradeloomAppState::login()
{
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    setIsMaintenance(false);
    setMaintenanceMessage(std::nullopt);

    const QString email = m_loginDraft.email;
    const QString password = m_loginDraft.password;
    QPointer<TradeloomAppState> self(this);
    std::exception_ptr failure;
    try {
        auto signingIn = m_apiClient->login(email, password, true);
        const AuthResponse response = co_await std::move(signingIn);
        if (!self || !self->alive())
            co_return false;
        auto completing = completeSignIn(response.session);
        co_await std::move(completing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->alive())
        co_return false;
    co_return finishSignInAttempt(failure);
}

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
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    setIsMaintenance(false);
    setMaintenanceMessage(std::nullopt);

    const auto refuse = [this](const QString &message) {
        setErrorMessage(message);
        setIsLoading(false);
        return false;
    };
    if (accountCount() >= kAccountLimitPerMachine)
        co_return refuse(
            tr("This Mac has reached the account creation limit. Please use an existing account or "
               "contact support."));
    const LoginDraft draft = m_loginDraft;
    const QString displayName = TextTools::trimmed(draft.displayName);
    if (TextTools::graphemeCount(displayName) < kMinimumDisplayNameLength)
        co_return refuse(tr("Display name must be at least 5 characters."));
    const QString email = TextTools::trimmed(draft.email);
    if (!isValidEmail(email))
        co_return refuse(tr("Enter a valid email address."));
    if (!TextTools::canonicallyEqual(draft.password, draft.confirmPassword))
        co_return refuse(tr("Passwords do not match."));
    if (TextTools::graphemeCount(draft.password) < kMinimumPasswordLength)
        co_return refuse(tr("Password must be at least 12 characters."));

    QPointer<TradeloomAppState> self(this);
    std::exception_ptr failure;
    try {
        auto asking =
            m_apiClient->post<ChallengeResponse>(QStringLiteral("auth/challenge"), EmptyBody{}, std::nullopt);
        const ChallengeResponse challenge = co_await std::move(asking);
        if (!self || !self->alive())
            co_return false;
        // The search runs off the GUI thread; the window stays responsive meanwhile.
        auto solving = TradeloomAPIClient::solveProofOfWork(challenge.challenge, challenge.difficulty);
        const quint64 nonce = co_await std::move(solving);
        if (!self || !self->alive())
            co_return false;
        RegistrationPayload payload;
        payload.email = email;
        payload.password = draft.password;
        payload.displayName = displayName;
        payload.challenge = challenge.challenge;
        payload.nonce = QString::number(nonce);
        payload.termsAccepted = true;
        payload.termsVersion = QString::fromLatin1(TradeloomAPIClient::kTermsVersion);
        APIRequest request =
            m_apiClient->makeRequest(QStringLiteral("auth/register"), QByteArrayLiteral("POST"),
                                     TradeloomAPIClient::makeJSONEncoder().encode(payload));
        auto registering = m_apiClient->sendDecoding<AuthResponse>(std::move(request), std::nullopt);
        const AuthResponse response = co_await std::move(registering);
        if (!self || !self->alive())
            co_return false;
        // The account exists from here on, whatever happens to the follow-up requests, so it counts.
        m_defaults->setInteger(kAccountCountKey, accountCount() + 1);
        auto completing = completeSignIn(response.session);
        co_await std::move(completing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->alive())
        co_return false;
    co_return finishSignInAttempt(failure);
}

QCoro::Task<bool> TradeloomAppState::changePassword(QString currentPassword, QString newPassword)
{
    if (!requireSession())
        co_return false;
    if (TextTools::graphemeCount(newPassword) < kMinimumPasswordLength) {
        setErrorMessage(tr("New password must be at least 12 characters."));
        co_return false;
    }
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
    setSession(std::nullopt);
    setMyProfile(std::nullopt);
    setProfiles({});
    setSelectedProfileID(std::nullopt);
    setLoginDraft(LoginDraft{});
    setCurrentProfileDraft(ProfileDraft{});
    setErrorMessage(std::nullopt);
    setIsMaintenance(false);
    setMaintenanceMessage(std::nullopt);
    co_return true;
}

bool TradeloomAppState::finishSignInAttempt(std::exception_ptr failure)
{
    if (failure) {
        handleError(failure);
        setIsLoading(false);
        return false;
    }
    setLoginDraft(LoginDraft{});
    setIsLoading(false);
    return true;
}
