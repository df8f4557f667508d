#include "windows/AssistantModule.h"

#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QPluginLoader>

#include "KnackmapConfig.h"
#include "windows/AssistantInterface.h"

// Qt's setter for the context that every OpenGL user of the process shares; the web engine declares it
// the same way.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace knackmap::windows {

namespace {

struct ModuleState
{
    std::optional<QStringList> searchPaths;
    QPluginLoader *loader = nullptr;
    AssistantInterface *instance = nullptr;
    QString error;
};

ModuleState &state()
{
    static ModuleState moduleState;
    return moduleState;
}

} // namespace

QStringList AssistantModule::searchPaths()
{
    if (state().searchPaths)
        return *state().searchPaths;
    const QString executableDir = QCoreApplication::applicationDirPath();
    return {executableDir,
            QDir::cleanPath(executableDir + u'/' +
                            QString::fromUtf8(knackmap::config::kAssistantModuleDirFromExecutable))};
}

void AssistantModule::setSearchPaths(const QStringList &paths)
{
    state().searchPaths = paths;
}

bool AssistantModule::isLoaded()
{
    return state().instance != nullptr;
}

QString AssistantModule::errorString()
{
    return state().error;
}

AssistantInterface *AssistantModule::instance()
{
    ModuleState &module = state();
    if (module.instance)
        return module.instance;

    QString path;
    const QString fileName = QString::fromUtf8(knackmap::config::kAssistantModuleFile);
    for (const QString &folder : searchPaths()) {
        const QFileInfo candidate(QDir(folder), fileName);
        if (candidate.isFile()) {
            path = candidate.absoluteFilePath();
            break;
        }
    }
    if (path.isEmpty()) {
        module.error = QStringLiteral("%1 not found in %2").arg(fileName, searchPaths().join(u", "));
        return nullptr;
    }

    // The web engine draws through an OpenGL context shared with the application. Applications that link
    // the engine get it while the application object is made; made here, it costs nothing at start-up.
    if (!QOpenGLContext::globalShareContext()) {
        auto *shared = new QOpenGLContext(qApp);
        shared->create();
        qt_gl_set_global_share_context(shared);
    }
    // The engine describes its graphics set-up on every start; QT_LOGGING_RULES can still ask for it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // Never unloaded: the window and its page live as long as the process.
    auto *loader = new QPluginLoader(path, qApp);
    auto *assistant = qobject_cast<AssistantInterface *>(loader->instance());
    if (!assistant) {
        module.error = loader->errorString();
        delete loader;
        return nullptr;
    }
    module.loader = loader;
    module.instance = assistant;
    module.error.clear();
    return assistant;
}

} // namespace knackmap::windows
