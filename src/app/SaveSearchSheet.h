#pragma once

#include <functional>

#include <QDialog>

class QLineEdit;
class QPushButton;

// Names a new saved search. It owns no state: the host keeps the name and closes it through finish().
class SaveSearchSheet : public QDialog
{
    Q_OBJECT

public:
    explicit SaveSearchSheet(QWidget *parent = nullptr);

    std::function<void()> onSave;
    std::function<void()> onCancel;

    QString name() const;
    void setName(const QString &name);
    void finish();

    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void nameChanged(const QString &name);

public Q_SLOTS:
    // Escape and the window's close button count as Cancel.
    void reject() override;

private:
    void updateSaveButton();

    QLineEdit *m_name = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_finishing = false;
};
