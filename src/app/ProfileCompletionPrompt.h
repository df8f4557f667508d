#pragma once

#include <functional>

#include <QFrame>

// Asks a newly registered member to fill in the profile; shown as a popover under "Edit Profile".
class ProfileCompletionPrompt : public QFrame
{
    Q_OBJECT

public:
    explicit ProfileCompletionPrompt(QWidget *parent = nullptr);

    std::function<void()> onEdit;
    std::function<void()> onDismiss;

    void showBelow(QWidget *anchor);
};
