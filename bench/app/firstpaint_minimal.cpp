// The yardstick: the smallest Qt Widgets program that shows a window of Knackmap's first-run size.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setObjectName(QStringLiteral("mainWindow"));
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(900, 800);
    window.show();
    return application.exec();
}
