/*
 * Shows four text fields and an account type picker in a popup frame, and keeps them in step with
 * the app state's filters both ways: each edit or pick writes the whole filter set back, and each
 * change of filters or loading state reads it again. A flag stops the write from being echoed
 * straight back into the fields while the member types. Apply only asks the state to refresh,
 * since the filters are already written by then.
 */
#include "app/AdvancedFiltersPopover.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "model/RawEnum.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/ProfileDisplayRules.h"
#include "state/TradeloomAppState.h"

using knackmap::platform::symbolIcon;

namespace {
// The accessible name is the field's title and the placeholder its prompt; the edit has no parent
// until a form takes it.
QLineEdit *field(const QString &title, const QString &prompt)
{
    auto *edit = new QLineEdit;
    edit->setAccessibleName(title);
    edit->setPlaceholderText(prompt);
    return edit;
}

// A form section: its header, then each field under its title.
QGroupBox *section(const QString &header, const QList<std::pair<QString, QWidget *>> &rows)
{
    auto *box = new QGroupBox(header);
    // The form belongs to the box; WrapAllRows puts each title above its field, which fits the
    // popover's fixed 300-pixel width.
    auto *form = new QFormLayout(box);
    form->setContentsMargins(8, 4, 8, 8);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setVerticalSpacing(4);
    for (const auto &[title, widget] : rows)
        form->addRow(title, widget);
    return box;
}
} // namespace

AdvancedFiltersPopover::AdvancedFiltersPopover(TradeloomAppState *appState, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_appState(appState)
{
    setObjectName(QStringLiteral("advancedFiltersPopover"));
    setFrameShape(QFrame::StyledPanel);
    // The click that closes the popover is not replayed, so its own button does not reopen it at once.
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedWidth(300);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    m_iLife = field(tr("Mac, OS, device"), tr("Mac Studio, Sequoia"));
    m_language = field(tr("Spoken language"), tr("English, French"));
    m_city = field(tr("City"), QString());
    m_country = field(tr("Country"), QString());
    layout->addWidget(section(tr("iLife"), {{tr("Mac, OS, device"), m_iLife}}));
    layout->addWidget(section(tr("Language"), {{tr("Spoken language"), m_language}}));
    layout->addWidget(section(tr("Place"), {{tr("City"), m_city}, {tr("Country"), m_country}}));

    m_accountType = new QComboBox;
    // "Any" carries no data, so it reads back as an invalid QVariant and writeFilters turns it
    // into no account type.
    m_accountType->addItem(tr("Any"));
    for (const AccountType type : allCases<AccountType>())
        m_accountType->addItem(symbolIcon(knackmap::profile::accountTypeSymbol(type)), title(type),
                               QVariant::fromValue(int(type)));
    layout->addWidget(section(tr("Account"), {{tr("Type"), m_accountType}}));

    m_apply = new QPushButton(symbolIcon(QStringLiteral("checkmark.circle")), tr("Apply Filters"));
    m_apply->setAutoDefault(false);
    layout->addWidget(m_apply);

    syncFromState();
    // textEdited and activated fire only on the member's own changes, not on setText or
    // setCurrentIndex, so syncFromState never causes a write.
    for (QLineEdit *edit : {m_iLife, m_language, m_city, m_country})
        connect(edit, &QLineEdit::textEdited, this, &AdvancedFiltersPopover::writeFilters);
    connect(m_accountType, &QComboBox::activated, this, &AdvancedFiltersPopover::writeFilters);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (m_appState)
            m_appState->refresh();
    });
    if (appState) {
        connect(appState, &TradeloomAppState::filtersChanged, this, &AdvancedFiltersPopover::syncFromState);
        connect(appState, &TradeloomAppState::isLoadingChanged, this, &AdvancedFiltersPopover::syncFromState);
    }
}

void AdvancedFiltersPopover::syncFromState()
{
    // m_syncing is set while this popover's own setFilters runs; skipping then leaves the fields
    // exactly as the member typed them.
    if (!m_appState || m_syncing)
        return;
    const ProfileFilters filters = m_appState->filters();
    const auto setText = [](QLineEdit *edit, const QString &text) {
        // Only changed text is set, since setText would move the cursor of the field being edited.
        if (edit->text() != text)
            edit->setText(text);
    };
    setText(m_iLife, filters.iLife);
    setText(m_language, filters.language);
    setText(m_city, filters.city);
    setText(m_country, filters.country);
    // No account type selects row 0, "Any"; findData gives -1 for a type not in the list, and the
    // max falls back to "Any" as well.
    const int index = filters.accountType ? m_accountType->findData(int(*filters.accountType)) : 0;
    m_accountType->setCurrentIndex(std::max(0, index));
    // Apply is disabled while a load is running.
    m_apply->setEnabled(!m_appState->isLoading());
}

void AdvancedFiltersPopover::writeFilters()
{
    if (!m_appState)
        return;
    // Starting from the current filters keeps the fields this popover does not show.
    ProfileFilters filters = m_appState->filters();
    filters.iLife = m_iLife->text();
    filters.language = m_language->text();
    filters.city = m_city->text();
    filters.country = m_country->text();
    const QVariant type = m_accountType->currentData();
    filters.accountType =
        type.isValid() ? std::optional<AccountType>(AccountType(type.toInt())) : std::nullopt;
    // A filtersChanged emitted while setFilters runs finds the flag set, and syncFromState ignores
    // it.
    m_syncing = true;
    m_appState->setFilters(filters);
    m_syncing = false;
}

void AdvancedFiltersPopover::showBeside(QWidget *anchor)
{
    // adjustSize comes first so that height() below is the real height.
    adjustSize();
    if (anchor) {
        // Six pixels right of the anchor, centred on it vertically: an anchor 30 high beside a
        // popover 200 high gives an offset of -100 + 15 = -85.
        QPoint position =
            anchor->mapToGlobal(QPoint(anchor->width() + 6, -height() / 2 + anchor->height() / 2));
        if (const QScreen *screen = anchor->screen()) {
            const QRect available = screen->availableGeometry();
            // The top is kept inside the screen's available area; when the popover is taller than
            // that area, the max makes the upper bound equal to the top, so it aligns there.
            position.setY(std::clamp(position.y(), available.top(),
                                     std::max(available.top(), available.bottom() - height())));
        }
        move(position);
    }
    show();
}
