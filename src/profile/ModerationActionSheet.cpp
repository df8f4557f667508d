/*
 * Builds a modal sheet with a title, an explanation naming the member, a reason picker, a
 * free-text details editor, a hint, and Cancel and submit buttons. Cancel rejects the dialog
 * without calling anything. The submit button, which is also the default button, runs submit(): it
 * passes the picked reason and the typed details to the stored callback, then accepts. Each reason
 * is stored in its combo item as an int and turned back into a ModerationReason by reason().
 */
#include "profile/ModerationActionSheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/TextTools.h"
#include "platform/gui/WindowFit.h"
#include "profile/ElidedLabel.h"
#include "profile/ProfileActionButton.h"
#include "profile/ProfileStyle.h"

namespace knackmap::profile {

ModerationActionSheet::ModerationActionSheet(const TradeloomProfile &profile, Action action, Submit onSubmit,
                                             QWidget *parent)
    : QDialog(parent), m_profile(profile), m_action(action), m_onSubmit(std::move(onSubmit))
{
    setObjectName(action == Action::Report ? QStringLiteral("reportSheet") : QStringLiteral("blockSheet"));
    setWindowTitle(titleText(action));
    // Window-modal, so only the parent window is blocked while the sheet is open.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);
    knackmap::platform::keepWithinScreen(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *heading = new ElidedLabel(titleText(action), this);
    heading->setObjectName(QStringLiteral("title"));
    heading->setFont(style::font(style::TextStyle::Title3, QFont::DemiBold));
    column->addWidget(heading);

    // The display name is the member's own text: plain, never markup.
    auto *explanation = new ElidedLabel(explanationText(action, profile.displayName), this);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setColor(style::secondaryText(palette()));
    column->addWidget(explanation);

    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    m_reason = new QComboBox(this);
    m_reason->setObjectName(QStringLiteral("reason"));
    for (const ModerationReason reason : allCases<ModerationReason>())
        m_reason->addItem(::title(reason), QVariant::fromValue(int(reason)));
    // This picks the item at the position equal to Harassment's value, counted in the order
    // allCases produced above.
    m_reason->setCurrentIndex(int(ModerationReason::Harassment));
    auto *reasonLabel = new QLabel(tr("Reason"), this);
    reasonLabel->setTextFormat(Qt::PlainText);
    // The buddy links the plain-text label to the picker that it names.
    reasonLabel->setBuddy(m_reason);
    form->addRow(reasonLabel, m_reason);
    column->addLayout(form);

    m_details = new QPlainTextEdit(this);
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setAccessibleName(tr("Details"));
    m_details->setMinimumHeight(100);
    // Without this, Tab would insert a tab character into the details instead of moving on to the
    // buttons.
    m_details->setTabChangesFocus(true);
    m_details->setFont(style::font(style::TextStyle::Body));
    const QColor border = style::separator(palette());
    m_details->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; padding: 4px; }")
            .arg(border.name(QColor::HexArgb)));
    column->addWidget(m_details);

    auto *hint = new ElidedLabel(tr("Details are optional, but help us act quickly."), this);
    hint->setFont(style::font(style::TextStyle::Caption));
    hint->setColor(style::secondaryText(palette()));
    column->addWidget(hint);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel =
        new ProfileActionButton(tr("Cancel"), QString(), ProfileActionButton::Appearance::Bordered, this);
    // A fixed policy overrides the button's own Expanding policy, so the stretch pushes both
    // buttons to the right at 96 pixels or more.
    m_cancel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_cancel->setMinimumWidth(96);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Not an auto-default button, so Return keeps going to the submit button even while Cancel has
    // focus.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    auto *submitButton = new ProfileActionButton(submitText(action), QString(),
                                                 ProfileActionButton::Appearance::Prominent, this);
    // A destructive prominent button is filled with the system red, so only Block gets the red
    // button.
    submitButton->setDestructive(action == Action::Block);
    submitButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    submitButton->setMinimumWidth(96);
    m_submit = submitButton;
    m_submit->setObjectName(QStringLiteral("submitButton"));
    m_submit->setDefault(true);
    connect(m_submit, &QPushButton::clicked, this, &ModerationActionSheet::submit);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
}

QString ModerationActionSheet::titleText(Action action)
{
    return action == Action::Report ? tr("Report Profile") : tr("Block User");
}

QString ModerationActionSheet::explanationText(Action action, const QString &fullName)
{
    // The sentence goes on after the name: of a long name only its beginning.
    const QString displayName = TextTools::shownText(fullName);
    if (action == Action::Report)
        return tr("Tell us why ") + displayName +
               tr("'s content or behavior needs review. Our moderation team reviews reports within 24 "
                  "hours.");
    return tr("Blocking immediately removes ") + displayName +
           tr(" from your map and search results. This also sends a moderation report for review.");
}

QString ModerationActionSheet::submitText(Action action)
{
    return action == Action::Report ? tr("Send Report") : tr("Block User");
}

ModerationReason ModerationActionSheet::reason() const
{
    // Reads back the int stored as item data for the current choice.
    return ModerationReason(m_reason->currentData().toInt());
}

QString ModerationActionSheet::details() const
{
    return m_details->toPlainText();
}

void ModerationActionSheet::submit()
{
    // An empty callback is skipped, but the sheet still closes with an accepted result.
    if (m_onSubmit)
        m_onSubmit(reason(), details());
    accept();
}

} // namespace knackmap::profile
