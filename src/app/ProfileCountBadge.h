#pragma once

#include <QTimer>
#include <QWidget>

// The number of matching profiles in a small capsule; while a new list is being made, a turning arc in
// place of the number, which would be out of date.
class ProfileCountBadge : public QWidget
{
    Q_OBJECT

public:
    explicit ProfileCountBadge(QWidget *parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);
    QString text() const;
    bool isUpdating() const { return m_updating; }
    void setUpdating(bool updating);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateAccessibleName();

    int m_count = 0;
    bool m_updating = false;
    int m_phase = 0;
    QTimer m_turn;
};
