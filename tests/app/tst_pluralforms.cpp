/*
 * Checks counted English texts after EnglishPluralTranslator is installed. textFor builds each
 * text from a count: the count badge's accessible name, the sidebar's skills title for that many
 * skills, or the last detail tag of a profile with that many skills. countedTexts compares these
 * with the expected English, and translatorRules calls QCoreApplication::translate directly with
 * sources that have and lack a count or a "(s)" marker.
 */
#include <QTest>

#include "app/ProfileCountBadge.h"
#include "app/TradeloomSidebarView.h"
#include "model/TradeloomProfile.h"
#include "platform/EnglishPluralTranslator.h"
#include "profile/ProfileDisplayRules.h"

// Counted texts read in the singular for one and in the plural for every other count.
class TestPluralForms : public QObject
{
    Q_OBJECT

public:
    // Q_ENUM registers the enum with the meta-object system, so that it can serve as a QTest data
    // column.
    enum class Text
    {
        CountBadge,
        SkillsTitle,
        SkillsTag,
    };
    Q_ENUM(Text)

private:
    static QString textFor(Text text, int count)
    {
        switch (text) {
        case Text::CountBadge: {
            ProfileCountBadge badge;
            badge.setCount(count);
            return badge.accessibleName();
        }
        case Text::SkillsTitle: {
            QStringList skills;
            // The skills are named "Skill 0", "Skill 1" and so on; only their number matters to
            // the title.
            for (int i = 0; i < count; ++i)
                skills << QStringLiteral("Skill %1").arg(i);
            return TradeloomSidebarView::skillsTitle(skills);
        }
        case Text::SkillsTag: {
            TradeloomProfile profile;
            for (int i = 0; i < count; ++i)
                profile.skills.append(TradeloomSkill{i + 1, QStringLiteral("Skill %1").arg(i)});
            const QList<knackmap::profile::DetailTag> tags = knackmap::profile::detailTags(profile);
            // The skills tag is taken to be the last detail tag; a profile without tags gives an
            // empty string.
            return tags.isEmpty() ? QString() : tags.last().title;
        }
        }
        // Not reached for any listed enum value, but it gives every path a return value.
        return {};
    }

private Q_SLOTS:
    // Installed once before any test function runs, so every row goes through the same translator.
    void initTestCase() { EnglishPluralTranslator::install(); }

    void countedTexts_data()
    {
        QTest::addColumn<Text>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("badge, none") << Text::CountBadge << 0 << "0 profiles";
        QTest::newRow("badge, one") << Text::CountBadge << 1 << "1 profile";
        QTest::newRow("badge, many") << Text::CountBadge << 1234 << "1234 profiles";
        QTest::newRow("skills menu, many") << Text::SkillsTitle << 3 << "3 Skills";
        QTest::newRow("skills tag, one") << Text::SkillsTag << 1 << "1 Skill";
        QTest::newRow("skills tag, many") << Text::SkillsTag << 5 << "5 Skills";
    }

    void countedTexts()
    {
        QFETCH(Text, text);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(textFor(text, count), expected);
    }

    void translatorRules_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("counted, one")
            << "You have %n new friend request(s)." << 1 << "You have 1 new friend request.";
        QTest::newRow("counted, two")
            << "You have %n new friend request(s)." << 2 << "You have 2 new friend requests.";
        // A count of -1 is translate's default for "no count", and the source then comes back
        // unchanged, with its marker kept.
        QTest::newRow("no count given") << "Option(s)" << -1 << "Option(s)";
        // With no "(s)" marker only %n is replaced, so the text stays "items" even for one.
        QTest::newRow("no plural marker") << "%n items" << 1 << "1 items";
    }

    void translatorRules()
    {
        QFETCH(QString, source);
        QFETCH(int, count);
        QFETCH(QString, expected);
        // translate takes a const char pointer, so the source is held as UTF-8 in a local array
        // that outlives the call.
        const QByteArray utf8 = source.toUtf8();
        QCOMPARE(QCoreApplication::translate("TestPluralForms", utf8.constData(), nullptr, count), expected);
    }
};

QTEST_MAIN(TestPluralForms)
#include "tst_pluralforms.moc"
