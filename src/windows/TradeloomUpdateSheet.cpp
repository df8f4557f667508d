/*
 * Builds a fixed-width, window-modal dialog that announces a release: a large title, the version
 * line, the release notes in a capped scroll area when the feed has them, and a row of buttons.
 * The optional download address decides whether a default "Get Update" button exists. The website
 * and Close buttons are always added, and Close rejects the dialog.
 */
#include "windows/TradeloomUpdateSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "platform/gui/ExternalUrl.h"
#include "platform/gui/WindowFit.h"
#include "windows/AboutLinks.h"

namespace knackmap::windows {

TradeloomUpdateSheet::TradeloomUpdateSheet(const UpdateInfo &info, std::optional<QUrl> downloadURL,
                                           QWidget *parent)
    : QDialog(parent), m_info(info), m_downloadURL(std::move(downloadURL))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Update Available"));
    // With the layout's SetFixedSize below, only the width is set here; the height follows the
    // content.
    setFixedWidth(460);
    knackmap::platform::keepWithinScreen(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *title = new QLabel(tr("Update Available"), this);
    title->setObjectName(QStringLiteral("updateTitle"));
    QFont titleFont = title->font();
    // Scales the inherited size, so a 13 pt font becomes 19.5 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);

    auto *versionLine = new QLabel(tr("Version %1 is ready.").arg(m_info.version), this);
    versionLine->setObjectName(QStringLiteral("updateVersion"));
    // The version comes from the feed, so plain text keeps any markup in it from being rendered.
    versionLine->setTextFormat(Qt::PlainText);
    versionLine->setWordWrap(true);
    versionLine->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(versionLine);

    if (m_info.releaseNotes) {
        auto *notesBox = new QVBoxLayout;
        notesBox->setSpacing(6);
        auto *notesTitle = new QLabel(tr("Release Notes"), this);
        QFont headline = notesTitle->font();
        headline.setBold(true);
        notesTitle->setFont(headline);
        notesBox->addWidget(notesTitle);

        // Created without a parent; the scroll area takes it over once it becomes its widget
        // below.
        auto *notes = new QLabel(*m_info.releaseNotes);
        notes->setObjectName(QStringLiteral("updateNotes"));
        notes->setTextFormat(Qt::PlainText);
        notes->setWordWrap(true);
        notes->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        // The area around the notes is their one Tab stop, where the arrow keys scroll them; a keyboard
        // caret in the label would be a second stop that scrolls nothing.
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notes->setContentsMargins(8, 8, 8, 8);

        auto *scroll = new QScrollArea(this);
        scroll->setAccessibleName(tr("Release Notes"));
        scroll->setWidget(notes);
        // Resizable, so the label takes the viewport's width and wraps to it.
        scroll->setWidgetResizable(true);
        // Notes taller than 140 pixels scroll; the vertical bar always shows, so the width the
        // label wraps to stays the same whether or not it is needed.
        scroll->setMaximumHeight(140);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setBackgroundRole(QPalette::Base);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { border-radius: 8px; }"));
        notesBox->addWidget(scroll);
        layout->addLayout(notesBox);
    }

    auto *buttons = new QHBoxLayout;
    // Only with a download address; the button is then the default one, which Enter triggers.
    if (m_downloadURL) {
        auto *getUpdate = new QPushButton(tr("Get Update"), this);
        getUpdate->setObjectName(QStringLiteral("getUpdateButton"));
        getUpdate->setDefault(true);
        connect(getUpdate, &QPushButton::clicked, this, &TradeloomUpdateSheet::openDownload);
        buttons->addWidget(getUpdate);
    }
    auto *website = new QPushButton(tr("Open Knackmap Website"), this);
    website->setObjectName(QStringLiteral("openWebsiteButton"));
    // Auto-default off, so focus on this button does not make it the Enter target instead of "Get
    // Update".
    website->setAutoDefault(false);
    connect(website, &QPushButton::clicked, this, &TradeloomUpdateSheet::openWebsite);
    buttons->addWidget(website);
    // The stretch pushes Close to the right edge, apart from the other buttons.
    buttons->addStretch(1);
    auto *closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &TradeloomUpdateSheet::close);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
}

void TradeloomUpdateSheet::openDownload()
{
    // Checked again because the slot is public and may be called even when no "Get Update" button
    // exists.
    if (m_downloadURL)
        knackmap::platform::openExternalURL(*m_downloadURL);
}

void TradeloomUpdateSheet::openWebsite()
{
    knackmap::platform::openExternalURL(AboutLinks::websiteURL());
}

void TradeloomUpdateSheet::close()
{
    // Escape and the title bar's close button end here too, through reject().
    reject();
}

} // namespace knackmap::windows
