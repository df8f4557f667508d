#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace knackmap::windows {

// Shown in the assistant window instead of what the web engine would show when the chat page cannot be
// had: its own error page when the page cannot be reached, or the body of an error answer (raw JSON as
// often as not). Says why the assistant is missing and offers to try again.
class AssistantOfflinePage : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantOfflinePage(QWidget *parent = nullptr);

    QPushButton *retryButton() const { return m_retry; }

    // The connection could not be made: the assistant needs one.
    void showOffline();
    // The chat page's server answered with an HTTP error status.
    void showUnavailable(int httpStatus);

Q_SIGNALS:
    void retryRequested();

private:
    void setContent(const QString &symbol, const QString &title, const QString &message);

    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_retry = nullptr;
};

} // namespace knackmap::windows
