#pragma once

#include <QJsonObject>
#include <QString>

// Avatar upload body: the picture's bytes in Base64 and its file extension.
struct AvatarUploadPayload
{
    QString imageData;
    QString fileExtension;

    QJsonObject toJson() const
    {
        return QJsonObject{{QStringLiteral("file_extension"), fileExtension},
                           {QStringLiteral("image_data"), imageData}};
    }

    bool operator==(const AvatarUploadPayload &) const = default;
};
