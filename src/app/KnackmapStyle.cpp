/*
 * Swaps three standard icons for symbol icons: the line edit's clear button and the toolbar's two
 * overflow buttons. Every other request goes to QProxyStyle unchanged.
 */
#include "app/KnackmapStyle.h"

#include <QWidget>

#include "platform/gui/SymbolIcon.h"

KnackmapStyle::KnackmapStyle() = default;

QIcon KnackmapStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                  const QWidget *widget) const
{
    switch (standardIcon) {
    case SP_LineEditClearButton: {
        // With no widget given, a default palette supplies the clear button's colour.
        const QPalette palette = widget ? widget->palette() : QPalette();
        return knackmap::platform::symbolIcon(QStringLiteral("xmark.circle.fill"),
                                              palette.color(QPalette::PlaceholderText));
    }
    // The toolbar's and the menu bar's overflow buttons.
    case SP_ToolBarHorizontalExtensionButton:
        return knackmap::platform::symbolIcon(QStringLiteral("chevron.right.2"));
    case SP_ToolBarVerticalExtensionButton:
        return knackmap::platform::symbolIcon(QStringLiteral("chevron.down.2"));
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
}
