#pragma once

#include <QJsonObject>

// The body of calls that need one but have nothing to say: {}.
struct EmptyBody
{
    QJsonObject toJson() const { return QJsonObject(); }

    bool operator==(const EmptyBody &) const = default;
};
