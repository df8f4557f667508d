#pragma once

#include <QDialog>
#include <functional>

#include "model/ModerationReason.h"
#include "model/TradeloomProfile.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace knackmap::profile {

// The sheet in which a member picks a reason, and may add details, before a report or a block is
// sent. Every sheet starts with "Harassment or bullying" and no details. Submitting calls `onSubmit`
// with the reason and the details exactly as typed, then closes the sheet; nothing is checked.
class ModerationActionSheet : public QDialog
{
    Q_OBJECT

public:
    enum class Action
    {
        Report,
        Block
    };
    using Submit = std::function<void(ModerationReason reason, const QString &details)>;

    ModerationActionSheet(const TradeloomProfile &profile, Action action, Submit onSubmit,
                          QWidget *parent = nullptr);

    static QString titleText(Action action);
    static QString explanationText(Action action, const QString &displayName);
    static QString submitText(Action action);

    Action action() const { return m_action; }
    ModerationReason reason() const;
    QString details() const;

    QComboBox *reasonPicker() const { return m_reason; }
    QPlainTextEdit *detailsEditor() const { return m_details; }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void submit();

    TradeloomProfile m_profile;
    Action m_action;
    Submit m_onSubmit;
    QComboBox *m_reason;
    QPlainTextEdit *m_details;
    QPushButton *m_submit;
    QPushButton *m_cancel;
};

} // namespace knackmap::profile
