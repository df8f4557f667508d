#pragma once

#include <memory>

#include "crash/CrashReporter.h"

class QMessageBox;

// The alert that tells the member what became of an uncaught-exception report.
class CrashAlert
{
public:
    CrashAlert() = delete;

    // Installs the crash reporter with this alert as its presenter. The application calls this once at
    // start-up, on the main thread, after creating the QApplication and setting its names.
    static void installCrashReporter();

    // The configured alert: warning icon, "Application Error", the outcome's text, one "OK" button.
    static std::unique_ptr<QMessageBox> create(CrashReporterUploadOutcome outcome, bool reportSaved);
    // Shows the alert modally; returns when the member has closed it.
    static void show(CrashReporterUploadOutcome outcome, bool reportSaved);
};
