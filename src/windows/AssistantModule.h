#pragma once

#include <QString>
#include <QStringList>

namespace knackmap::windows {

class AssistantInterface;

// Loads the assistant's module the first time the assistant is asked for. The web engine it brings (a
// large library and an OpenGL context shared with it) then costs nothing at start-up.
class AssistantModule
{
public:
    // The loaded module, loading it on the first call; nothing when it cannot be found or loaded
    // (errorString() says why). Once loaded it stays for the life of the process.
    static AssistantInterface *instance();
    static bool isLoaded();
    static QString errorString();

    // Folders searched for the module file, in order: the executable's own, then the library folder of
    // an installation. Tests put the build's folder first.
    static QStringList searchPaths();
    static void setSearchPaths(const QStringList &paths);
};

} // namespace knackmap::windows
