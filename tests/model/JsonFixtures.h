#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

#include "model/JsonCoding.h"

// Parses JSON written in a test; the text must be valid. (moc misreads raw string literals, so test
// classes only declare their slots and define them after the class.)
inline QJsonValue parseJson(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s: %s", qPrintable(error.errorString()), text);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Runs a decoder and reports whether it threw DecodingError; the error is kept for further checks.
template <typename Decode>
bool failsToDecode(Decode decode, DecodingError *caught = nullptr)
{
    try {
        decode();
    } catch (const DecodingError &error) {
        if (caught)
            *caught = error;
        return true;
    }
    return false;
}
