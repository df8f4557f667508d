/*
 * Supplies the two alerts that end an update check and turns an alert into a message box. The
 * style picks the icon, the title becomes the main text and the message becomes the informative
 * text, both shown as plain text.
 */
#include "windows/UpdateAlert.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>

namespace knackmap::windows {

UpdateAlert UpdateAlert::upToDate()
{
    // Translated in the "UpdateAlert" context at each call, so the text follows the language in
    // use at that moment.
    return {Style::informational, QCoreApplication::translate("UpdateAlert", "No Updates Available"),
            QCoreApplication::translate("UpdateAlert", "You are using the latest version of Knackmap.")};
}

UpdateAlert UpdateAlert::checkFailed(const QString &message)
{
    return {Style::warning, QCoreApplication::translate("UpdateAlert", "Couldn't Check for Updates"),
            message};
}

std::unique_ptr<QMessageBox> createUpdateAlertBox(QWidget *parent, const UpdateAlert &alert)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(alert.style == UpdateAlert::Style::warning ? QMessageBox::Warning
                                                            : QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.title);
    box->setInformativeText(alert.informativeText);
    // The failure text may carry words from the network layer; never let it be read as markup.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    return box;
}

void runUpdateAlert(QWidget *parent, const UpdateAlert &alert)
{
    const std::unique_ptr<QMessageBox> box = createUpdateAlertBox(parent, alert);
    // exec() blocks in a local event loop until the box is closed; the unique_ptr then deletes the
    // box, even though it has a parent.
    box->exec();
}

} // namespace knackmap::windows
