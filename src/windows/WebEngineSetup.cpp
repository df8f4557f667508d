/*
 * Implements the root-only sandbox switch: prepareWebEngine reads the current Chromium flag
 * variable, passes it through withNoSandboxFlag and writes the result back.
 */
#include "windows/WebEngineSetup.h"

#include <QList>
#include <QtGlobal>

#include "platform/ProcessPrivileges.h"

namespace knackmap::windows {

void prepareWebEngine()
{
    if (!knackmap::platform::isRunningAsRoot())
        return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withNoSandboxFlag(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

QByteArray withNoSandboxFlag(const QByteArray &flags)
{
    const QByteArray noSandbox = QByteArrayLiteral("--no-sandbox");
    QByteArray result = flags.trimmed();
    // The trimmed flags are split on single spaces, so only a whole --no-sandbox token counts;
    // "--a --no-sandbox " comes back as "--a --no-sandbox", with nothing appended.
    if (result.split(' ').contains(noSandbox))
        return result;
    if (!result.isEmpty())
        result.append(' ');
    result.append(noSandbox);
    return result;
}

} // namespace knackmap::windows
