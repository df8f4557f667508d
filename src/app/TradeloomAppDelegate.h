#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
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

    // Runs before the first window exists: the crash reporter is installed here.
    void applicationWillFinishLaunching();
    bool applicationSupportsSecureRestorableState() const { return true; }
    // Starts watching for windows that become active.
    void applicationDidFinishLaunching();
    // Minimum size on every activation; the first-run size once per installation.
    void configureMainWindow(QWidget *window);

    // Installed by main(); kept as a hook so tests can run the delegate without a crash reporter.
    std::function<void()> installCrashReporter;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_observing = false;
};
