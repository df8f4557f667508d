#pragma once

#include <QWidget>

class QPushButton;

namespace knackmap::windows {

// Shown in the assistant window instead of the web engine's own error page when the chat page cannot be
// reached: says that the assistant needs a connection and offers to try again.
class AssistantOfflinePage : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantOfflinePage(QWidget *parent = nullptr);

    QPushButton *retryButton() const { return m_retry; }

Q_SIGNALS:
    void retryRequested();

private:
    QPushButton *m_retry = nullptr;
};

} // namespace knackmap::windows
