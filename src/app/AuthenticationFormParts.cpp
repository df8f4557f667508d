/*
 * Builds the shared widgets of the sign-in and registration forms: an error banner and an
 * indeterminate busy bar, both created hidden, and a bottom bar that stacks the banner above a row
 * holding the busy bar, optional text and the buttons. Callers make the banner and busy bar first,
 * hand them to makeButtonBar, then drive them with setErrorBannerText and setVisible.
 */
#include "app/AuthenticationFormParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "profile/ProfileStyle.h"
#include "profile/SymbolLabel.h"

using knackmap::profile::SymbolLabel;
namespace style = knackmap::profile::style;

SymbolLabel *AuthenticationFormParts::makeErrorBanner()
{
    auto *banner = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QString(),
                                   style::font(style::TextStyle::Caption));
    banner->setObjectName(QStringLiteral("errorBanner"));
    // The warning takes the muted placeholder colour of the banner's own palette, not an alarm
    // colour.
    banner->setColor(banner->palette().color(QPalette::PlaceholderText));
    banner->setMaxLines(2);
    banner->hide();
    return banner;
}

QLayout *AuthenticationFormParts::makeButtonBar(SymbolLabel *banner, QProgressBar *busy,
                                                const QList<QPushButton *> &buttons, QLabel *busyText)
{
    // The banner gets a line of its own above the buttons, so that a long reason stays readable.
    auto *bar = new QVBoxLayout;
    bar->setContentsMargins(12, 8, 12, 10);
    bar->setSpacing(6);
    bar->addWidget(banner);
    auto *row = new QHBoxLayout;
    row->addWidget(busy);
    if (busyText)
        row->addWidget(busyText);
    // The stretch pins the busy bar and its text to the left and pushes the buttons to the right
    // edge.
    row->addStretch(1);
    for (QPushButton *button : buttons)
        row->addWidget(button);
    bar->addLayout(row);
    return bar;
}

QProgressBar *AuthenticationFormParts::makeBusyIndicator()
{
    auto *busy = new QProgressBar;
    // A range of 0 to 0 makes the bar run its busy animation instead of showing progress.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(56, 8);
    busy->hide();
    return busy;
}

void AuthenticationFormParts::setErrorBannerText(SymbolLabel *banner, const std::optional<QString> &message)
{
    banner->setText(message.value_or(QString()));
    // Visibility follows has_value(), not the text: an empty but present message still shows the
    // symbol.
    banner->setVisible(message.has_value());
}
