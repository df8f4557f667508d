#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class QJsonValue;

// One entry of the Mac-model catalog.
struct MacModel
{
    QString friendlyName;
    QString family;
    qint64 year = 0;
    QString chip;
    // Hardware model identifiers such as "Mac14,2".
    QStringList identifiers;
    QStringList aliases;

    static MacModel fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const MacModel &) const = default;
};

size_t qHash(const MacModel &model, size_t seed = 0) noexcept;

// The catalog file's form, also sent in the server's configuration.
struct MacModelCatalogPayload
{
    qint64 version = 0;
    QList<MacModel> models;

    static MacModelCatalogPayload fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const MacModelCatalogPayload &) const = default;
};
