#pragma once

#include <QPushButton>

#include "model/FriendshipStatus.h"

namespace knackmap::profile {

// The full-width action button of the card and the inspector: a title and a symbol, centred, sharing
// the row's width with its neighbours.
class ProfileActionButton : public QPushButton
{
    Q_OBJECT

public:
    enum class Appearance
    {
        Bordered,
        Prominent
    };
    enum class Size
    {
        Regular,
        Large
    };

    ProfileActionButton(const QString &title, const QString &symbol, Appearance appearance,
                        QWidget *parent = nullptr);

    // The friendship button: titled and drawn after the status.
    static ProfileActionButton *friendship(FriendshipStatus status, Appearance appearance,
                                           QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    Appearance appearance() const { return m_appearance; }
    bool isDestructive() const { return m_destructive; }

    void setDestructive(bool destructive);
    void setControlSize(Size size);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyStyle();

    QString m_symbol;
    Appearance m_appearance;
    bool m_destructive = false;
    Size m_size = Size::Regular;
    QString m_sheet;
};

} // namespace knackmap::profile
