/*
 * Turns the shared text styles into fonts scaled from the application font, and supplies the
 * colours the profile views paint with, either as fixed system hues or as shades taken from the
 * widget's palette. The palette-based colours take the window text colour at a reduced alpha, so
 * they follow light and dark themes without separate values.
 */
#include "profile/ProfileStyle.h"

#include <QApplication>
#include <QFontInfo>
#include <QWidget>

#include "platform/TextTools.h"

namespace knackmap::profile::style {
namespace {

// Sizes of the text styles on a desktop whose body text is 13 pixels.
int referencePixels(TextStyle style)
{
    switch (style) {
    case TextStyle::Title2:
        return 17;
    case TextStyle::Title3:
        return 15;
    case TextStyle::Headline:
    case TextStyle::Body:
        return 13;
    case TextStyle::Callout:
        return 12;
    case TextStyle::Subheadline:
        return 11;
    case TextStyle::Caption:
    case TextStyle::Caption2:
        return 10;
    }
    // Reached only for a value outside the enumerators; it falls back to the body size.
    return 13;
}

} // namespace

QFont font(TextStyle style, QFont::Weight weight)
{
    QFont result = QApplication::font();
    // The base is never taken below 11 px, so a tiny desktop font does not shrink the styles
    // further.
    const int basePixels = std::max(11, QFontInfo(result).pixelSize());
    const double scale = basePixels / 13.0;
    // Example: a 16 px base gives a scale of about 1.23, so Title3 becomes 18 px and Caption 12
    // px. On an 11 px base, Caption works out to 8 and is raised to the 9 px floor.
    result.setPixelSize(std::max(9, int(std::lround(referencePixels(style) * scale))));
    // Headline differs from Body only in weight: asked for at Normal it comes out Bold, while any
    // other weight asked for is kept.
    result.setWeight(style == TextStyle::Headline && weight == QFont::Normal ? QFont::Bold : weight);
    return result;
}

QColor systemBlue()
{
    return QColor(0, 122, 255);
}
QColor systemTeal()
{
    return QColor(48, 176, 199);
}
QColor systemPurple()
{
    return QColor(175, 82, 222);
}
QColor systemIndigo()
{
    return QColor(88, 86, 214);
}
QColor systemOrange()
{
    return QColor(255, 149, 0);
}
QColor systemGreen()
{
    return QColor(40, 175, 70);
}
QColor systemRed()
{
    return QColor(255, 59, 48);
}

QColor primaryText(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondaryText(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

QColor quaternaryFill(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.08f);
    return color;
}

QColor separator(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.15f);
    return color;
}

QColor link(const QPalette &palette)
{
    // A window with lightness under 128 counts as dark and gets the lighter blue, so links stay
    // readable on either background.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    return dark ? QColor(90, 165, 255) : QColor(10, 100, 215);
}

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

void markDestructive(QWidget *button)
{
    QPalette palette = button->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, systemRed());
    button->setPalette(palette);
}

QString escapeMnemonic(const QString &text)
{
    QString escaped = text;
    // Qt reads a single & in a button or menu text as a shortcut marker; doubling it shows the
    // character instead.
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

QString plainToolTip(const QString &text)
{
    // An empty text gives an empty tooltip, so no tooltip is shown rather than an empty rich-text
    // box.
    if (text.isEmpty())
        return {};
    // Tooltips guess whether a text is markup; say it is, and escape it, so it shows literally.
    return QStringLiteral("<qt>") +
           TextTools::shownText(text).toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")) +
           QStringLiteral("</qt>");
}

} // namespace knackmap::profile::style
