/*
 * Shows a small popup that asks the member to finish their profile. Its Later and Edit Profile
 * buttons call onDismiss and onEdit when those callbacks are set. showBelow sizes the popup to its
 * content and centres it just under an anchor widget before showing it.
 */
#include "app/ProfileCompletionPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/SymbolIcon.h"

using knackmap::platform::symbolIcon;

// As a Qt::Popup it is a top-level window that closes when the member clicks outside it.
ProfileCompletionPrompt::ProfileCompletionPrompt(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("profileCompletionPrompt"));
    setFrameShape(QFrame::StyledPanel);
    // A fixed width lets the wrapped text decide the height that adjustSize gives.
    setFixedWidth(300);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(symbolIcon(QStringLiteral("person.crop.circle.badge.plus"))
                        .pixmap(QSize(18, 18), devicePixelRatioF()));
    auto *title = new QLabel(tr("Complete your Knackmap profile"));
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    auto *text =
        new QLabel(tr("Add your bio, skills, links, location, iLife setup, and pin style so people can "
                      "discover you on the map."));
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(text);

    auto *buttons = new QHBoxLayout;
    auto *later = new QPushButton(tr("Later"));
    later->setObjectName(QStringLiteral("later"));
    // Only Edit Profile acts as default, so Return opens the editor.
    later->setAutoDefault(false);
    auto *edit = new QPushButton(tr("Edit Profile"));
    edit->setObjectName(QStringLiteral("editProfile"));
    edit->setDefault(true);
    buttons->addWidget(later);
    buttons->addStretch(1);
    buttons->addWidget(edit);
    layout->addLayout(buttons);

    connect(later, &QPushButton::clicked, this, [this] {
        // With no callback set, a button does nothing, and the popup never hides itself.
        if (onDismiss)
            onDismiss();
    });
    connect(edit, &QPushButton::clicked, this, [this] {
        if (onEdit)
            onEdit();
    });
}

void ProfileCompletionPrompt::showBelow(QWidget *anchor)
{
    // The size is settled before width() is read, so the centring uses the final width.
    adjustSize();
    if (anchor) {
        // For an anchor 100 wide and 30 high at global (500, 40), bottomCentre is (550, 70), and a
        // 300-wide popup moves to (400, 74).
        const QPoint bottomCentre = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
        move(bottomCentre.x() - width() / 2, bottomCentre.y() + 4);
    }
    // With a null anchor the popup shows wherever it already was.
    show();
}
