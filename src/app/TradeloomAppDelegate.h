#pragma once

#include <functional>

#include <QObject>
#include <QString>

class QWidget;

// Application-level start-up hooks and the main window's size rules.
class TradeloomAppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit TradeloomAppDelegate(QObject *parent = nullptr);
    ~TradeloomAppDelegate() override;

    const QString didApplyMainWindowDefaultSizeKey;

    // Runs before the first window exists: installs the crash reporter once.
    void applicationWillFinishLaunching();
    bool applicationSupportsSecureRestorableState() const { return true; }
    // Starts watching for windows that become active.
    void applicationDidFinishLaunching();
    // Minimum size on every activation; the first-run size once per installation. Both are bounded by
    // roomOnScreen().
    void configureMainWindow(QWidget *window);
    // The first-run frame: 900 by 800 bounded by roomOnScreen(), centred on the window's screen.
    static void applyFirstRunFrame(QWidget *window);
    // The largest size the window can take on its screen's available area, its frame taken off.
    static QSize roomOnScreen(const QWidget *window);

    // The crash reporter's installer; tests replace it so that no handler is installed in the test process.
    std::function<void()> installCrashReporter;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_observing = false;
    bool m_crashReporterInstalled = false;
};
