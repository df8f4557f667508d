#pragma once

#include <QWidget>

#include "model/TradeloomProfile.h"
#include "profile/ProfileDisplayRules.h"

namespace knackmap::profile {

// The status chips (moderated, role, friend, skill count) in a wrapping row. Without chips the widget
// hides itself and takes no space.
class ProfileDetailTags : public QWidget
{
    Q_OBJECT

public:
    explicit ProfileDetailTags(const TradeloomProfile &profile, QWidget *parent = nullptr);

    const QList<DetailTag> &tags() const { return m_tags; }

private:
    QList<DetailTag> m_tags;
};

// One line of words with a symbol (languages); hidden when there are no words.
class ProfileTokenLine : public QWidget
{
    Q_OBJECT

public:
    ProfileTokenLine(const QStringList &items, const QString &systemImage, QWidget *parent = nullptr);

    QString text() const { return m_text; }

private:
    QString m_text;
};

// The skill chips, each with its level as tooltip: of a long list the first `maxShown`, then a chip that
// counts the others.
class SkillCloudView : public QWidget
{
    Q_OBJECT

public:
    explicit SkillCloudView(const QList<TradeloomSkill> &skills, qsizetype maxShown = -1,
                            QWidget *parent = nullptr);
};

} // namespace knackmap::profile
