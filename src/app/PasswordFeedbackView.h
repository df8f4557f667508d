#pragma once

#include <QWidget>

#include "app/PasswordFeedback.h"

class QLabel;
class QProgressBar;

// The "Password security" panel: strength label and bar, and a three-row checklist.
class PasswordFeedbackView : public QWidget
{
    Q_OBJECT

public:
    explicit PasswordFeedbackView(QWidget *parent = nullptr);

    void setFeedback(const PasswordFeedback &feedback);
    const PasswordFeedback &feedback() const { return m_feedback; }
    QString strengthText() const;
    // Whether each checklist row is met, in order.
    QList<bool> checklist() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PasswordFeedback m_feedback;
    QLabel *m_strength = nullptr;
    QProgressBar *m_bar = nullptr;
    QList<QLabel *> m_rowIcons;
    QList<bool> m_met;
};

// The "Terms and Safety" section with the rules, links and the required agreement.
class QCheckBox;
class TermsAcceptanceSection : public QWidget
{
    Q_OBJECT

public:
    explicit TermsAcceptanceSection(QWidget *parent = nullptr);

    bool hasAcceptedTerms() const;
    void setHasAcceptedTerms(bool accepted);
    QCheckBox *toggle() const { return m_toggle; }

    static QUrl termsURL();
    static QUrl guidelinesURL();
    static QUrl supportMailURL();

Q_SIGNALS:
    void hasAcceptedTermsChanged(bool accepted);

private:
    QCheckBox *m_toggle = nullptr;
};
