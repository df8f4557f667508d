#include "app/SaveSearchSheet.h"

#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SaveSearchSheet::SaveSearchSheet(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Saved Search"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(360);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    auto *group = new QGroupBox(tr("Saved Search"));
    auto *form = new QFormLayout(group);
    m_name = new QLineEdit;
    m_name->setPlaceholderText(tr("SwiftUI friends nearby"));
    form->addRow(tr("Name"), m_name);
    layout->addWidget(group);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addSpacing(8);
    layout->addWidget(divider);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(tr("Cancel"));
    cancel->setAutoDefault(false);
    m_save = new QPushButton(tr("Save"));
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->setContentsMargins(0, 10, 0, 0);
    layout->addLayout(buttons);

    const auto updateSave = [this] { m_save->setEnabled(!name().trimmed().isEmpty()); };
    connect(m_name, &QLineEdit::textChanged, this, updateSave);
    updateSave();
    connect(cancel, &QPushButton::clicked, this, &SaveSearchSheet::reject);
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (name().trimmed().isEmpty())
            return;
        if (onSave)
            onSave();
    });
}

QString SaveSearchSheet::name() const
{
    return m_name->text();
}

void SaveSearchSheet::reject()
{
    if (onCancel)
        onCancel();
    QDialog::reject();
}
