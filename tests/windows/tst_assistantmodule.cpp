#include <QtTest>

#include <QFile>
#include <QOpenGLContext>
#include <QTemporaryDir>

#include "windows/AssistantInterface.h"
#include "windows/AssistantModule.h"
#include "windows/AssistantNavigationPolicy.h"

using namespace knackmap::windows;

namespace {

// True when the process has the web engine's library mapped.
bool webEngineLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libQt6WebEngineCore");
}

} // namespace

// The application without the assistant's module linked in, as the executable is: the web engine comes
// only with the module, on first use.
class AssistantModuleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingOfTheEngineBeforeFirstUse();
    void aMissingModuleIsReported();
    void firstUseLoadsTheModuleOnce();
};

void AssistantModuleTest::nothingOfTheEngineBeforeFirstUse()
{
    QVERIFY(!webEngineLoaded());
    QVERIFY(!QOpenGLContext::globalShareContext());
    QVERIFY(!AssistantModule::isLoaded());
}

void AssistantModuleTest::aMissingModuleIsReported()
{
    QTemporaryDir empty;
    AssistantModule::setSearchPaths({empty.path()});
    QCOMPARE(AssistantModule::instance(), nullptr);
    QVERIFY(AssistantModule::errorString().contains(QStringLiteral("knackmap-assistant")));
    QVERIFY(!AssistantModule::isLoaded());
    QVERIFY(!webEngineLoaded());
}

void AssistantModuleTest::firstUseLoadsTheModuleOnce()
{
    QTemporaryDir empty;
    AssistantModule::setSearchPaths({empty.path(), QStringLiteral(KNACKMAP_ASSISTANT_MODULE_DIR)});
    AssistantInterface *assistant = AssistantModule::instance();
    QVERIFY2(assistant, qPrintable(AssistantModule::errorString()));
    QVERIFY(AssistantModule::isLoaded());
    QCOMPARE(AssistantModule::instance(), assistant);
    QVERIFY(webEngineLoaded());
    // The context the engine shares with the application came with it.
    QVERIFY(QOpenGLContext::globalShareContext());

    QWidget *window = assistant->window();
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    // A page that cannot load is enough: the window shows either way.
    assistant->show(QUrl(QStringLiteral("http://127.0.0.1:1/aichat")));
    QVERIFY(window->isVisible());
    QCOMPARE(assistant->window(), window);
    window->close();
}

QTEST_MAIN(AssistantModuleTest)
#include "tst_assistantmodule.moc"
