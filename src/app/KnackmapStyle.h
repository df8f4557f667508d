#pragma once

#include <QProxyStyle>

// The application's style: the desktop's own, with our symbols for the icons the main window asks for while
// it is built (the search fields' clear button, the toolbar's and menu bar's overflow buttons). Left to
// itself the style looks them up in the desktop's icon theme and decodes image files, loading Qt's image
// plugins, a good part of the time before the window first shows.
class KnackmapStyle : public QProxyStyle
{
    Q_OBJECT

public:
    KnackmapStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
