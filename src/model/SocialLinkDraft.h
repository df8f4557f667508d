#pragma once

#include <QString>
#include <QUuid>

// One editable social link of the profile editor; its id only tells rows apart and is never sent.
struct SocialLinkDraft
{
    QUuid id = QUuid::createUuid();
    QString title;
    QString url;

    bool operator==(const SocialLinkDraft &) const = default;
};
