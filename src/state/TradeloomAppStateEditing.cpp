// Editing, saving and the avatar of the member's own profile.
#include <cmath>

#include <QPointer>
#include <QSet>

#include "api/TradeloomAPIClient.h"
#include "model/AppleDeviceCatalog.h"
#include "model/JsonCoding.h"
#include "model/MacModelCatalog.h"
#include "platform/TextTools.h"
#include "state/TradeloomAppState.h"

namespace {

// Builds the member's own profile from the editing draft, saves it and uploads the avatar.
// beginEditingProfile fills the draft from the own profile, rebasing an edit kept from an expired
// session when the same owner is signed in again. endEditingProfile keeps the draft when the
// session expired during editing. saveProfile converts the draft through profileFromDraft, whose
// list parsing uses splitTrimmed and uniqueCaseInsensitive. m_profileEditing holds the owner and
// the base draft that kept edits are compared with and rebased from. Saving and uploading go
// through attemptCall and, on success, clear error and maintenance state.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Splits at every separator, trims the pieces and drops the empty ones.
template <typename IsSeparator>
QStringList splitTrimmed(const QString &text, IsSeparator isSeparator)
{
    QStringList items;
    qsizetype start = 0;
    // The loop runs to i == size so that the last piece is flushed. With a comma separator, "a,
    // ,b" gives "a", " ", "b", trimmed to "a", "", "b", and returns ["a", "b"].
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text.at(i))) {
            // Trimmed as TextTools::trimmed does, copied once.
            const QStringView piece = QStringView(text).sliced(start, i - start).trimmed();
            if (!piece.isEmpty())
                items.append(piece.size() == text.size() ? text : piece.toString());
            start = i + 1;
        }
    }
    return items;
}

} // namespace

// Splits at LF, VT, FF, CR, NEL, line separator and paragraph separator. CR LF leaves an empty
// piece between the two, which is dropped.
QStringList TradeloomAppState::parseListText(const QString &text)
{
    return splitTrimmed(text, isLineBreak);
}

QStringList TradeloomAppState::parseCommaSeparatedList(const QString &text)
{
    return splitTrimmed(text, [](QChar c) { return c == u','; });
}

// Keeps the first spelling of each item whose lowercased NFC form has not been seen, in order. For
// example, ["MacBook", "macbook"] gives ["MacBook"].
QStringList TradeloomAppState::uniqueCaseInsensitive(const QStringList &items)
{
    QStringList result;
    result.reserve(items.size());
    QSet<QString> seen;
    seen.reserve(items.size());
    for (const QString &item : items) {
        const QString key = TextTools::localizedLowercase(item).normalized(QString::NormalizationForm_C);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(item);
    }
    return result;
}

// Without an own profile, clears editing, the draft and the original coordinates. A kept edit is
// used only while signed in and is removed once restored, so it applies at most once;
// m_profileDraftRestored records that this happened.
void TradeloomAppState::beginEditingProfile()
{
    m_profileDraftRestored = false;
    if (!m_myProfile) {
        m_profileEditing.reset();
        setCurrentProfileDraft(ProfileDraft{});
        setOriginalEditingCoordinates(std::nullopt);
        return;
    }
    const ProfileDraft fromProfile(*m_myProfile);
    ProfileDraft draft = fromProfile;
    const auto kept = m_session ? m_keptProfileEdits.find(m_myProfile->id) : m_keptProfileEdits.end();
    if (kept != m_keptProfileEdits.end()) {
        // What the member changed, over whatever the profile holds now; the edit lives in the editor again.
        draft = kept->edit.rebased(kept->base, fromProfile);
        m_keptProfileEdits.erase(kept);
        m_profileDraftRestored = true;
    }
    // The base is the profile as it stands, not the rebased draft, so keepProfileEdit later
    // compares against current values and sessionExpired starts false.
    m_profileEditing = ProfileEditing{m_myProfile->id, fromProfile, false};
    setCurrentProfileDraft(draft);
    setOriginalEditingCoordinates(GeoCoordinate{m_myProfile->latitude, m_myProfile->longitude});
}

// Always ends with no editing and the restored flag cleared.
void TradeloomAppState::endEditingProfile()
{
    if (m_profileEditing && m_profileEditing->sessionExpired) {
        // Whatever was typed after the session ended counts too. The next member to edit starts afresh.
        keepProfileEdit();
        setCurrentProfileDraft(ProfileDraft{});
    }
    m_profileEditing.reset();
    m_profileDraftRestored = false;
}

bool TradeloomAppState::hasKeptProfileDraft() const
{
    return m_session && m_myProfile && m_keptProfileEdits.contains(m_myProfile->id);
}

// Stores only a draft that differs from its base, keyed by owner. Inserting again for the same
// owner replaces the earlier edit.
void TradeloomAppState::keepProfileEdit()
{
    if (!m_profileEditing || m_currentProfileDraft.sameValues(m_profileEditing->base))
        return;
    m_keptProfileEdits.insert(m_profileEditing->ownerID,
                              KeptProfileEdit{m_profileEditing->base, m_currentProfileDraft});
}

// Starts from the own profile, so fields the draft lacks keep their values, and an empty display
// name becomes the default. Links without a title or a parsable URL, and skills with blank names,
// are dropped. Mac and device entries take the catalog's friendly name when they match and are
// then deduplicated, so two spellings of one model collapse into one.
TradeloomProfile TradeloomAppState::profileFromDraft(const ProfileDraft &draft,
                                                     const TradeloomProfile &own) const
{
    TradeloomProfile profile = own;
    profile.displayName = draft.displayName.isEmpty() ? tr("New Knackmap User") : draft.displayName;
    profile.headline = draft.headline;
    profile.bio = draft.bio;
    profile.streetAddress = draft.streetAddress;
    profile.city = draft.city;
    profile.country = draft.country;
    profile.latitude = draft.latitude;
    profile.longitude = draft.longitude;
    profile.isVisibleOnMap = draft.isVisibleOnMap;
    profile.accountType = draft.accountType;
    profile.mapVisibility = draft.mapVisibility;
    profile.locationPrecision = draft.locationPrecision;
    profile.pinColorHex = draft.pinColorHex;
    profile.pinSymbolName = draft.pinSymbolName;

    const QString website = TextTools::trimmed(draft.website);
    // A website that is blank or fails json::parseUrl is stored as no website.
    profile.website = website.isEmpty() ? std::nullopt : json::parseUrl(website);
    profile.publicEmail =
        draft.publicEmail.isEmpty() ? std::nullopt : std::optional<QString>(draft.publicEmail);

    // Built in one block: appending to the list copies it, so link by link would be quadratic.
    SocialLinkList::Builder links;
    for (const SocialLinkDraft &link : draft.socialLinks) {
        const QString title = TextTools::trimmed(link.title);
        const std::optional<QUrl> url = json::parseUrl(TextTools::trimmed(link.url));
        if (title.isEmpty() || !url)
            continue;
        links.append(SocialLink{0, title, *url});
    }
    profile.socialLinks = links.take();

    profile.skills.clear();
    for (TradeloomSkill skill : draft.skills) {
        skill.name = TextTools::trimmed(skill.name);
        if (!skill.name.isEmpty())
            profile.skills.append(skill);
    }

    profile.spokenLanguages = parseCommaSeparatedList(draft.spokenLanguages);

    QStringList macs;
    for (const QString &item : parseListText(draft.macComputers)) {
        const auto model = MacModelCatalog::match(item);
        macs.append(model ? model->friendlyName : item);
    }
    profile.macComputers = uniqueCaseInsensitive(macs);

    const QString mainComputer = TextTools::trimmed(draft.mainComputer);
    const auto mainModel = MacModelCatalog::match(mainComputer);
    profile.mainComputer = mainModel ? mainModel->friendlyName : mainComputer;
    profile.mainOSVersion = draft.mainOSVersion;

    QStringList devices;
    for (const QString &item : parseListText(draft.appleDevices)) {
        const auto device = AppleDeviceCatalog::match(item);
        devices.append(device ? device->friendlyName : item);
    }
    profile.appleDevices = uniqueCaseInsensitive(devices);
    return profile;
}

QCoro::Task<bool> TradeloomAppState::saveProfile()
{
    // Signed out or without a loaded profile there is nothing to save; an error is set and nothing
    // is sent.
    if (!m_session) {
        setErrorMessage(tr("Please sign in before editing your profile."));
        co_return false;
    }
    if (!m_myProfile) {
        setErrorMessage(tr("Could not load your profile."));
        co_return false;
    }
    const TradeloomSession session = *m_session;
    // Copied before the await, so the request uses the draft as it was when saving began.
    const ProfileDraft draft = m_currentProfileDraft;
    const TradeloomProfile record = profileFromDraft(draft, *m_myProfile);
    // Coordinates are sent only when the pin moved since editing began; NaN never equals anything.
    const bool sendsCoordinates = !m_originalEditingCoordinates ||
                                  !(m_originalEditingCoordinates->latitude == draft.latitude) ||
                                  !(m_originalEditingCoordinates->longitude == draft.longitude);

    auto attempt = attemptCall(m_apiClient->updateMyProfile(record, sendsCoordinates, session));
    const std::optional<TradeloomProfile> saved = co_await std::move(attempt);
    if (!saved)
        co_return false;
    setMyProfile(saved);
    setCurrentProfileDraft(ProfileDraft(*saved));
    // The base moves to the saved values, so a later expired session keeps only edits made after
    // this save.
    if (m_profileEditing && m_profileEditing->ownerID == saved->id)
        m_profileEditing->base = m_currentProfileDraft;
    // The saved pin becomes the new origin, so saving again without moving it sends no
    // coordinates.
    setOriginalEditingCoordinates(GeoCoordinate{saved->latitude, saved->longitude});
    upsertProfile(*saved);
    // The server took the profile: an earlier failure no longer holds.
    setErrorMessage(std::nullopt);
    setIsMaintenance(false);
    setMaintenanceMessage(std::nullopt);
    co_return true;
}

QCoro::Task<bool> TradeloomAppState::uploadAvatar(QByteArray imageData)
{
    if (!requireSession())
        co_return false;
    const TradeloomSession session = *m_session;
    auto attempt = attemptCall(applyAvatarUpload(std::move(imageData), session));
    const auto outcome = co_await std::move(attempt);
    if (!outcome)
        co_return false;
    setErrorMessage(std::nullopt);
    setIsMaintenance(false);
    setMaintenanceMessage(std::nullopt);
    co_return true;
}

// An upload failure propagates out of this coroutine to the caller's attemptCall; only a failed
// reload is swallowed.
QCoro::Task<> TradeloomAppState::applyAvatarUpload(QByteArray imageData, TradeloomSession session)
{
    QPointer<TradeloomAppState> self(this);
    auto uploading = m_apiClient->uploadAvatar(imageData, session);
    co_await std::move(uploading);
    if (!self || !self->alive())
        co_return;
    std::optional<TradeloomProfile> reloaded;
    try {
        auto pending = m_apiClient->fetchMyProfile(session);
        reloaded = co_await std::move(pending);
    } catch (...) {
        // The picture is stored; a failed reload only leaves the old profile showing.
    }
    // The profile is replaced only when the reload succeeded and the state still exists.
    if (!self || !self->alive() || !reloaded)
        co_return;
    setMyProfile(*reloaded);
    upsertProfile(*reloaded);
}
