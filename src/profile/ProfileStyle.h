#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

// Text styles and colours shared by the profile views, scaled from the desktop's base font so that the
// views follow the user's font settings.
namespace knackmap::profile::style {

enum class TextStyle
{
    Title2,
    Title3,
    Headline,
    Body,
    Callout,
    Subheadline,
    Caption,
    Caption2
};

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);

// The named colours of the account types, badges and destructive actions.
QColor systemBlue();
QColor systemTeal();
QColor systemPurple();
QColor systemIndigo();
QColor systemOrange();
QColor systemGreen();
QColor systemRed();

QColor primaryText(const QPalette &palette);
QColor secondaryText(const QPalette &palette);
QColor quaternaryFill(const QPalette &palette); // chip backgrounds
QColor separator(const QPalette &palette);
QColor accent(const QPalette &palette);
QColor link(const QPalette &palette);

// Red text for a button that destroys something, only while it can be pressed: disabled, it looks
// like every other disabled button.
void markDestructive(QWidget *button);

// "&" doubled so a member-supplied text shows as typed in a button, action or menu item.
QString escapeMnemonic(const QString &text);

// A tooltip that shows `text` literally, even when it looks like markup; of a long text, its beginning.
QString plainToolTip(const QString &text);

} // namespace knackmap::profile::style
