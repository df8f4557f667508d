#pragma once

#include <optional>

#include <QList>
#include <QString>

class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;

namespace knackmap::profile {
class SymbolLabel;
} // namespace knackmap::profile

// The pieces the sign-in and the registration forms share.
class AuthenticationFormParts
{
public:
    AuthenticationFormParts() = delete;

    // The inline error line: a warning symbol and at most two lines of text.
    static knackmap::profile::SymbolLabel *makeErrorBanner();
    static void setErrorBannerText(knackmap::profile::SymbolLabel *banner,
                                   const std::optional<QString> &message);
    // A small indeterminate bar shown while a request runs.
    static QProgressBar *makeBusyIndicator();
    // The bottom bar: the error banner on its own line, then the busy indicator with the words that go
    // with it, and the buttons.
    static QLayout *makeButtonBar(knackmap::profile::SymbolLabel *banner, QProgressBar *busy,
                                  const QList<QPushButton *> &buttons, QLabel *busyText = nullptr);
};
