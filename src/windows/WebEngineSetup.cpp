#include "windows/WebEngineSetup.h"

#include <QCoreApplication>
#include <QList>
#include <QtGlobal>

#include "platform/ProcessPrivileges.h"

namespace knackmap::windows {

void prepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!knackmap::platform::isRunningAsRoot())
        return;
    const QByteArray noSandbox = QByteArrayLiteral("--no-sandbox");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.split(' ').contains(noSandbox))
        return;
    if (!flags.isEmpty())
        flags.append(' ');
    flags.append(noSandbox);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace knackmap::windows
