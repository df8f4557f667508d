#include "app/KnackmapMain.h"

#include <algorithm>

#include <QApplication>
#include <QImageReader>

#include "KnackmapConfig.h"
#include "app/KnackmapStyle.h"
#include "app/TradeloomApp.h"
#include "platform/EnglishPluralTranslator.h"
#include "platform/HeapRelease.h"
#include "platform/gui/RemoteImageLoader.h"
#include "profile/editor/AvatarImport.h"
#include "windows/WebEngineSetup.h"

int knackmapMain(int argc, char *argv[])
{
    // The assistant's web engine reads its switches from the environment, set before any thread starts.
    knackmap::windows::prepareWebEngine();
    HeapRelease::keepLargeBlocksApart();
    HeapRelease::keepFewArenas();
    // Qt's image allocation limit is one setting for the whole process: set here, once, before any
    // decoder runs, to what the largest of them may take. Each keeps to its own budget by checking a
    // picture's size before reading it.
    QImageReader::setAllocationLimit(
        std::max(knackmap::editor::kAvatarAllocationLimitMB,
                 knackmap::platform::RemoteImageLoader::Limits().allocationLimitMB));
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(knackmap::config::kApplicationName));
    QApplication::setOrganizationName(QString::fromUtf8(knackmap::config::kOrganizationName));
    QApplication::setOrganizationDomain(QStringLiteral("harnwick.com"));
    QApplication::setApplicationVersion(QString::fromUtf8(knackmap::config::kVersion));
    QApplication::setDesktopFileName(QString::fromUtf8(knackmap::config::kBundleIdentifier));

    // The texts are written in English; their counted forms come from this translator.
    EnglishPluralTranslator::install();
    QApplication::setStyle(new KnackmapStyle);
    TradeloomApp app;
    app.launch();
    return application.exec();
}
