#include "platform/HardwareModel.h"

#include <QFile>

QString hardwareModelIdentifier()
{
    // Linux exposes the DMI product name; it plays the part of the machine's model identifier.
    QFile file(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256)).trimmed();
}
