#include <QApplication>

#include "KnackmapConfig.h"
#include "app/TradeloomApp.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(knackmap::config::kApplicationName));
    QApplication::setOrganizationName(QString::fromUtf8(knackmap::config::kOrganizationName));
    QApplication::setOrganizationDomain(QStringLiteral("harnwick.com"));
    QApplication::setApplicationVersion(QString::fromUtf8(knackmap::config::kVersion));
    QApplication::setDesktopFileName(QString::fromUtf8(knackmap::config::kBundleIdentifier));

    TradeloomApp app;
    app.launch();
    return application.exec();
}
