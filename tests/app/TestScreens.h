#pragma once

#include <QFile>
#include <QTemporaryDir>

// Call from a test's initMain(), before the application object exists: the offscreen platform then has
// two screens, a large primary one (1920 x 1200) and, to its right, one named "small" as small as a
// 1600 x 1000 display at scale 2 (800 x 500), instead of its single default screen.
inline void useTestScreens()
{
    static QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(R"({"screens": [
            {"name": "large", "x": 0, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96, "dpr": 1},
            {"name": "small", "x": 1920, "y": 0, "width": 800, "height": 500, "logicalDpi": 96, "dpr": 1}
        ]})");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
}
