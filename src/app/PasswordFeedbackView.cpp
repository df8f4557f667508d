/*
 * Builds the password-security panel and the terms section used while registering.
 * PasswordFeedbackView receives a PasswordFeedback in setFeedback and redraws from it the strength
 * label, a five-step bar and the icons of its three checklist rows, keeping the met flags for
 * checklist. TermsAcceptanceSection holds a checkbox whose toggles are re-emitted as
 * hasAcceptedTermsChanged, the rules text, and three links. The links are built from the
 * configured site address and support mailbox and opened through openExternalURL.
 */
#include "app/PasswordFeedbackView.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>

#include "KnackmapConfig.h"
#include "platform/gui/ExternalUrl.h"
#include "platform/gui/SymbolIcon.h"

using knackmap::platform::openExternalURL;
using knackmap::platform::symbolIcon;

namespace {
QFont caption(const QFont &base, bool semibold = false)
{
    QFont font = base;
    // Captions are 1.5 points smaller than the widget's font.
    font.setPointSizeF(base.pointSizeF() - 1.5);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

const QColor kGreen(0x34, 0xC7, 0x59);
} // namespace

PasswordFeedbackView::PasswordFeedbackView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(7);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(tr("Password security"));
    title->setFont(caption(font(), true));
    m_strength = new QLabel;
    m_strength->setFont(caption(font(), true));
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_strength);
    layout->addLayout(header);

    m_bar = new QProgressBar;
    // The range matches the 0–5 score, so each point fills one fifth of the bar.
    m_bar->setRange(0, 5);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    layout->addWidget(m_bar);

    auto *rows = new QVBoxLayout;
    rows->setSpacing(4);
    // The row order must match the order of the flags in setFeedback, which indexes m_met by row.
    const QStringList texts{QStringLiteral("12 characters minimum"), QStringLiteral("Confirmation matches"),
                            QStringLiteral("Uppercase, lowercase, number, and symbol improve security")};
    for (const QString &text : texts) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *icon = new QLabel;
        auto *label = new QLabel(text);
        label->setFont(caption(font()));
        label->setWordWrap(true);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(label, 1);
        rows->addLayout(row);
        m_rowIcons << icon;
    }
    layout->addLayout(rows);
    // Empty feedback scores 0, so the panel starts as red "Weak" with an empty bar and every row
    // unmet.
    setFeedback({});
}

void PasswordFeedbackView::setFeedback(const PasswordFeedback &feedback)
{
    m_feedback = feedback;
    const QColor color = feedback.strengthColor();
    m_strength->setText(feedback.strengthLabel());
    QPalette strengthPalette = m_strength->palette();
    strengthPalette.setColor(QPalette::WindowText, color);
    m_strength->setPalette(strengthPalette);
    m_bar->setValue(feedback.strength());
    // The chunk colour is written as #rrggbb from the same colour as the label, and the style
    // sheet is replaced on each call.
    m_bar->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; background: palette(midlight); border-radius: 3px; }"
                       "QProgressBar::chunk { background: %1; border-radius: 3px; }")
            .arg(color.name()));
    // The third row is met only at the full score of 5, not for any single category.
    m_met = {feedback.meetsLength(), feedback.confirmationMatches(), feedback.isStrong()};
    for (int i = 0; i < m_rowIcons.size(); ++i) {
        const bool met = m_met[i];
        const QIcon icon =
            met ? symbolIcon(QStringLiteral("checkmark.circle.fill"), kGreen)
                : symbolIcon(QStringLiteral("circle"), palette().color(QPalette::PlaceholderText));
        // The 12-pixel pixmap is rendered at the device pixel ratio so it stays sharp on
        // high-density screens.
        m_rowIcons[i]->setPixmap(icon.pixmap(QSize(12, 12), devicePixelRatioF()));
    }
}

QString PasswordFeedbackView::strengthText() const
{
    return m_strength->text();
}

QList<bool> PasswordFeedbackView::checklist() const
{
    return m_met;
}

void PasswordFeedbackView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = palette().color(QPalette::Text);
    // The fill is the text colour at 5.5% opacity, so the tint follows a light or dark palette.
    fill.setAlphaF(0.1 * 0.55);
    painter.fillPath(path, fill);
}

TermsAcceptanceSection::TermsAcceptanceSection(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *group = new QGroupBox(tr("Terms and Safety"));
    auto *layout = new QVBoxLayout(group);

    m_toggle = new QCheckBox(tr("I agree to the Terms of Use and Community Guidelines"));
    // toggled fires on any change of the checked state, whether from a click or from
    // setHasAcceptedTerms.
    connect(m_toggle, &QCheckBox::toggled, this, &TermsAcceptanceSection::hasAcceptedTermsChanged);
    layout->addWidget(m_toggle);

    auto *rules =
        new QLabel(tr("Knackmap has zero tolerance for objectionable content, harassment, threats, hate, "
                      "sexual content, scams, and abusive users. Report or block any user who violates "
                      "these rules."));
    rules->setWordWrap(true);
    rules->setFont(caption(font()));
    rules->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(rules);

    auto *links = new QHBoxLayout;
    links->setSpacing(12);
    const QList<QPair<QString, QUrl>> destinations{{tr("Terms of Use"), termsURL()},
                                                   {tr("Community Guidelines"), guidelinesURL()},
                                                   {tr("Contact Support"), supportMailURL()}};
    for (const auto &[title, url] : destinations) {
        auto *link = new QLabel;
        link->setTextFormat(Qt::RichText);
        // The URL is fully encoded and then HTML-escaped, so an ampersand or quote cannot break
        // the href attribute.
        link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), title.toHtmlEscaped()));
        link->setFont(caption(font()));
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // Links are not opened by QLabel. The lambda opens the captured URL, not the activated
        // href text.
        link->setOpenExternalLinks(false);
        connect(link, &QLabel::linkActivated, this, [url] { openExternalURL(url); });
        links->addWidget(link);
    }
    links->addStretch(1);
    layout->addLayout(links);
    outer->addWidget(group);
}

bool TermsAcceptanceSection::hasAcceptedTerms() const
{
    return m_toggle->isChecked();
}

void TermsAcceptanceSection::setHasAcceptedTerms(bool accepted)
{
    m_toggle->setChecked(accepted);
}

QUrl TermsAcceptanceSection::termsURL()
{
    QUrl url(QString::fromUtf8(knackmap::config::kProductSiteUrl));
    // setPath replaces any path in the configured address and keeps its scheme and host.
    url.setPath(QStringLiteral("/terms.php"));
    return url;
}

QUrl TermsAcceptanceSection::guidelinesURL()
{
    QUrl url(QString::fromUtf8(knackmap::config::kProductSiteUrl));
    url.setPath(QStringLiteral("/community.php"));
    return url;
}

QUrl TermsAcceptanceSection::supportMailURL()
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // The mailto URL has only a scheme and a path, which is the configured address.
    url.setPath(QString::fromUtf8(knackmap::config::kSupportEmail));
    return url;
}
