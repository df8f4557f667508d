#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

#include "model/JsonCoding.h"

// Test JSON is written with ' in place of " so that it reads well in ordinary string literals (moc
// misreads raw string literals). No test text needs a real apostrophe.
inline QByteArray jsonText(const char *relaxed)
{
    return QByteArray(relaxed).replace('\'', '"');
}

// Parses test JSON; the text must be valid.
inline QJsonValue parseJson(const char *relaxed)
{
    const QByteArray text = jsonText(relaxed);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s: %s", qPrintable(error.errorString()), text.constData());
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
