#pragma once

#include <QWidget>

// The number of matching profiles in a small capsule.
class ProfileCountBadge : public QWidget
{
    Q_OBJECT

public:
    explicit ProfileCountBadge(QWidget *parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);
    QString text() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
};
