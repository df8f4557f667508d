#pragma once

#include <functional>

#include <QDialog>

class QLineEdit;
class QPushButton;

// Names a new saved search.
class SaveSearchSheet : public QDialog
{
    Q_OBJECT

public:
    explicit SaveSearchSheet(QWidget *parent = nullptr);

    std::function<void()> onSave;
    std::function<void()> onCancel;

    QString name() const;
    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }

protected:
    void reject() override;

private:
    QLineEdit *m_name = nullptr;
    QPushButton *m_save = nullptr;
};
