/*
 * Presents crash-report outcomes as a modal warning box: installCrashReporter registers show as
 * the presenter before installing the reporter, and show builds the box through create.
 */
#include "crash/CrashAlert.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

void CrashAlert::installCrashReporter()
{
    CrashReporter::setAlertPresenter(&CrashAlert::show);
    CrashReporter::install();
}

std::unique_ptr<QMessageBox> CrashAlert::create(CrashReporterUploadOutcome outcome, bool reportSaved)
{
    auto box = std::make_unique<QMessageBox>();
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(CrashReporter::alertTitle());
    box->setText(CrashReporter::alertTitle());
    box->setInformativeText(CrashReporter::alertText(outcome, reportSaved));
    box->setTextFormat(Qt::PlainText);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    return box;
}

void CrashAlert::show(CrashReporterUploadOutcome outcome, bool reportSaved)
{
    // A message box needs a QApplication, so under a plain QCoreApplication, or with none, the
    // alert is skipped.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
        return;
    const std::unique_ptr<QMessageBox> box = create(outcome, reportSaved);
    box->activateWindow();
    box->raise();
    // exec blocks in a local event loop until the member closes the box; the unique_ptr destroys
    // it on return.
    box->exec();
}
