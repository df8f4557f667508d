#pragma once

#include <functional>
#include <memory>

#include <QString>

class QMessageBox;
class QWidget;

namespace knackmap::windows {

// One of the two alerts that end a check for updates.
struct UpdateAlert
{
    enum class Style
    {
        informational,
        warning,
    };

    Style style = Style::informational;
    QString title;
    QString informativeText;

    bool operator==(const UpdateAlert &) const = default;

    // "No Updates Available"
    static UpdateAlert upToDate();
    // "Couldn't Check for Updates" with the failure's message
    static UpdateAlert checkFailed(const QString &message);
};

// Shows an alert and returns when the member has closed it.
using UpdateAlertPresenter = std::function<void(QWidget *parent, const UpdateAlert &alert)>;

// The configured message box: icon for the style, the title, the informative text as plain text, one "OK".
std::unique_ptr<QMessageBox> createUpdateAlertBox(QWidget *parent, const UpdateAlert &alert);
// The default presenter: runs the message box modally.
void runUpdateAlert(QWidget *parent, const UpdateAlert &alert);

} // namespace knackmap::windows
