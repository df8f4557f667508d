/*
 * Declares the advanced filters popup with its four fields, account type picker and apply button,
 * which the accessors expose. The app state is kept through a QPointer, so each handler checks it
 * for null, and m_syncing marks the popover's own write so the state's answer to it is ignored.
 */
#pragma once

#include <QFrame>
#include <QPointer>

class QComboBox;
class QLineEdit;
class QPushButton;
class TradeloomAppState;

// The advanced filters (iLife, language, place, account type), as a popover beside its button.
class AdvancedFiltersPopover : public QFrame
{
    Q_OBJECT

public:
    explicit AdvancedFiltersPopover(TradeloomAppState *appState, QWidget *parent = nullptr);

    void showBeside(QWidget *anchor);

    QLineEdit *iLifeField() const { return m_iLife; }
    QLineEdit *languageField() const { return m_language; }
    QLineEdit *cityField() const { return m_city; }
    QLineEdit *countryField() const { return m_country; }
    QComboBox *accountTypePicker() const { return m_accountType; }
    QPushButton *applyButton() const { return m_apply; }

private:
    void syncFromState();
    void writeFilters();

    QPointer<TradeloomAppState> m_appState;
    QLineEdit *m_iLife = nullptr;
    QLineEdit *m_language = nullptr;
    QLineEdit *m_city = nullptr;
    QLineEdit *m_country = nullptr;
    QComboBox *m_accountType = nullptr;
    QPushButton *m_apply = nullptr;
    bool m_syncing = false;
};
