#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace knackmap::platform {

// HEIF pictures (HEIC, the photo format of current phones), which Qt's image plugins do not read on
// Linux, decoded through libheif. Safe to use from any thread.
class HeifImageReader
{
public:
    // Whether the bytes begin like a HEIF file that libheif can decode (12 bytes are enough).
    static bool canRead(const QByteArray &head);

    // The primary picture, turned upright as its rotation and mirror boxes say. Nothing (and a reason in
    // errorString()) when it cannot be decoded or its pixels would take more than allocationLimitBytes.
    QImage read(const QByteArray &data, qint64 allocationLimitBytes);

    QString errorString() const { return m_error; }

private:
    QString m_error;
};

} // namespace knackmap::platform
