/*
 * Builds a window-modal naming dialog with one name field, a divider and Cancel and Save buttons,
 * and enables Save only while the name holds non-blank text. Neither button closes the dialog by
 * itself: Save calls the host's onSave, and Cancel, Escape and the close button go through
 * reject() to onCancel. The host closes the dialog with finish(), whose flag lets reject() fall
 * through to QDialog's own closing.
 */
#include "app/SaveSearchSheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/TextTools.h"
#include "platform/gui/WindowFit.h"

SaveSearchSheet::SaveSearchSheet(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("saveSearchSheet"));
    setWindowTitle(tr("Saved Search"));
    // Window-modal blocks only the parent window, not the rest of the application.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(360);
    knackmap::platform::keepWithinScreen(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *formArea = new QWidget;
    auto *formLayout = new QVBoxLayout(formArea);
    formLayout->setContentsMargins(16, 14, 16, 14);
    auto *group = new QGroupBox(tr("Saved Search"));
    auto *form = new QFormLayout(group);
    m_name = new QLineEdit;
    m_name->setPlaceholderText(tr("SwiftUI friends nearby"));
    form->addRow(tr("Name"), m_name);
    formLayout->addWidget(group);
    layout->addWidget(formArea);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    // The platform's button order, as in every other dialog.
    auto *buttons = new QDialogButtonBox;
    buttons->setContentsMargins(12, 10, 12, 10);
    m_cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    // Without this Cancel could become the default while it has focus, and Return would then
    // cancel instead of saving.
    m_cancel->setAutoDefault(false);
    m_save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    m_save->setDefault(true);
    layout->addWidget(buttons);

    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        updateSaveButton();
        Q_EMIT nameChanged(text);
    });
    // textChanged does not fire for the empty starting text, so Save is disabled here once by
    // hand.
    updateSaveButton();
    connect(m_cancel, &QPushButton::clicked, this, &SaveSearchSheet::reject);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Return reaches here through the default button; a blank name saves nothing.
        if (TextTools::isBlank(name()))
            return;
        if (onSave)
            onSave();
    });
}

QString SaveSearchSheet::name() const
{
    return m_name->text();
}

void SaveSearchSheet::setName(const QString &name)
{
    m_name->setText(name);
}

void SaveSearchSheet::finish()
{
    // Set before accept() so that any later reject() closes the dialog at once instead of asking
    // the host again.
    m_finishing = true;
    accept();
}

void SaveSearchSheet::updateSaveButton()
{
    m_save->setEnabled(!TextTools::isBlank(name()));
}

void SaveSearchSheet::reject()
{
    // With no onCancel the dialog closes as a plain QDialog would; otherwise it stays open until
    // the host acts, for example by calling finish().
    if (m_finishing || !onCancel) {
        QDialog::reject();
        return;
    }
    onCancel();
}
