/*
 * Builds three profile widgets. ProfileDetailTags wraps the chips from detailTags in a FlowLayout.
 * ProfileTokenLine shows one symbol label whose text comes from tokenLineText. SkillCloudView
 * wraps one chip per skill, up to a limit, and adds a count chip for the rest. The two flow
 * widgets ask for height-for-width sizing, so a parent layout can ask how tall the wrapped chips
 * get at the width it offers.
 */
#include "profile/ProfileDetailTags.h"

#include <climits>

#include <QHBoxLayout>

#include "profile/FlowLayout.h"
#include "profile/ProfileChip.h"
#include "profile/ProfileStyle.h"
#include "profile/SymbolLabel.h"

namespace knackmap::profile {

ProfileDetailTags::ProfileDetailTags(const TradeloomProfile &profile, QWidget *parent)
    : QWidget(parent), m_tags(detailTags(profile))
{
    // The chips are created in the order detailTags returns, and that order is the reading order
    // of the row.
    auto *layout = new FlowLayout(6, this);
    const QFont font = style::font(style::TextStyle::Caption, QFont::Medium);
    for (const DetailTag &tag : m_tags)
        layout->addWidget(new ProfileChip(tag.title, tag.symbol, font, this));
    // Expanding width with height-for-width lets the flow layout take the full row and then report
    // the height its wrapped lines need.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Hiding an empty widget keeps the parent column from leaving a gap or an extra spacing step
    // for it.
    if (m_tags.isEmpty())
        setVisible(false);
}

ProfileTokenLine::ProfileTokenLine(const QStringList &items, const QString &systemImage, QWidget *parent)
    : QWidget(parent), m_text(tokenLineText(items))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new SymbolLabel(systemImage, m_text, style::font(style::TextStyle::Caption), this);
    // The colour is read from this widget's palette at construction, so it reflects the palette
    // the widget had when it was built.
    label->setColor(style::secondaryText(palette()));
    label->setMaxLines(2);
    layout->addWidget(label);
    // The text is still computed for an empty list, so text() stays valid while the widget is
    // hidden.
    if (items.isEmpty())
        setVisible(false);
}

SkillCloudView::SkillCloudView(const QList<TradeloomSkill> &skills, qsizetype maxShown, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new FlowLayout(6, this);
    const QFont font = style::font(style::TextStyle::Caption, QFont::DemiBold);
    // A negative maxShown means no limit. For example, 10 skills with maxShown 6 give 6 chips here
    // and a count chip for the remaining 4.
    const qsizetype shown = maxShown < 0 ? skills.size() : std::min(skills.size(), maxShown);
    for (qsizetype i = 0; i < shown; ++i) {
        const TradeloomSkill &skill = skills.at(i);
        auto *chip = new ProfileChip(skill.name, QString(), font, this);
        // Each skill chip shows its level as a tooltip, wrapped by style::plainToolTip.
        chip->setToolTip(style::plainToolTip(title(skill.level)));
        layout->addWidget(chip);
    }
    if (shown < skills.size()) {
        // The remainder is clamped to INT_MAX because tr's plural %n argument is an int.
        const int more = int(std::min<qsizetype>(skills.size() - shown, INT_MAX));
        auto *chip = new ProfileChip(tr("%n more not shown", nullptr, more), QString(),
                                     style::font(style::TextStyle::Caption, QFont::Medium), this);
        // The object name lets other code find the count chip apart from the skill chips, which
        // carry no name.
        chip->setObjectName(QStringLiteral("moreSkills"));
        layout->addWidget(chip);
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

} // namespace knackmap::profile
