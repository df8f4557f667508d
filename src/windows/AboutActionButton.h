#pragma once

#include <QPushButton>

namespace knackmap::windows {

// The About window's full-width secondary button: rounded, faint border, dimmed while held.
class AboutActionButton : public QPushButton
{
    Q_OBJECT

public:
    explicit AboutActionButton(const QString &title, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace knackmap::windows
