// The editor's rules on the draft: token lists, skills, this Mac's entry, the missing-location test, the
// summary line, the bio limit, the pin palette and the symbol library.
#include <cmath>
#include <limits>

#include <QtTest>

#include "model/HexColor.h"
#include "profile/editor/PinSymbolLibrary.h"
#include "profile/editor/ProfileEditorRules.h"
#include "profile/editor/ProfileEditorSheet.h"

using namespace knackmap::editor;

// Checks the pure rules the profile editor applies to a draft. Each check is a table of rows fed
// to one function: token lists for languages, Macs and devices, skill ids, the entry for this Mac,
// the missing-location test, the visibility summary, the bio limit and message texts, then the pin
// palette and the symbol library with its search and readable names. Functions that return an
// optional are checked against a "<same>" marker, meaning nothing came back and the caller keeps
// its text. TokenKind is registered as a metatype so it can serve as a data column.
Q_DECLARE_METATYPE(TokenKind)

namespace {

// Every skill is built at Expert, so a newly added skill's Working level stands out when lists are
// compared.
QList<TradeloomSkill> skillList(std::initializer_list<std::pair<qint64, const char *>> items)
{
    QList<TradeloomSkill> skills;
    for (const auto &[id, name] : items)
        skills.append(TradeloomSkill{id, QString::fromUtf8(name), SkillLevel::Expert});
    return skills;
}

// Reduces entries to their names so search results compare as a plain string list, with order and
// duplicates kept.
QStringList names(const QList<PinSymbolLibrary::Entry> &entries)
{
    QStringList result;
    for (const auto &entry : entries)
        result.append(entry.name);
    return result;
}

} // namespace

class EditorRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTokens_data()
    {
        QTest::addColumn<TokenKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        // "English" and "english" are one token and the first spelling wins, while the empty
        // pieces between and after commas vanish.
        QTest::newRow("languages: repeats, blanks, trailing comma")
            << TokenKind::Language << QStringLiteral("English, english ,,French,")
            << QStringList{"English", "French"};
        // Languages split on commas only, so a line break stays inside the single token.
        QTest::newRow("languages: a line break does not split")
            << TokenKind::Language << QStringLiteral("English\nFrench") << QStringList{"English\nFrench"};
        QTest::newRow("languages: first spelling wins")
            << TokenKind::Language << QStringLiteral("ÉCOLE, école, Deutsch")
            << QStringList{"ÉCOLE", "Deutsch"};
        // Mac lists split on lines, not commas, so the free text keeps its comma and loses its
        // outer spaces, while a known identifier is shown under its catalog name.
        QTest::newRow("macs: identifier read as catalog name, free text kept")
            << TokenKind::MacModel << QStringLiteral("Mac13,1\n  My Hackintosh, blue  ")
            << QStringList{"Mac Studio (M1 Max, 2022)", "My Hackintosh, blue"};
        // The identifier, a loose alias and an upper-case catalog spelling all resolve to one
        // name, so only the first survives and the blank line is dropped.
        QTest::newRow("macs: every spelling of one model is one token")
            << TokenKind::MacModel
            << QStringLiteral("Mac13,1\n\nmac studio m1 max\nMAC STUDIO (M1 MAX, 2022)")
            << QStringList{"Mac Studio (M1 Max, 2022)"};
        // Devices split on CR LF, U+2028 and U+0085 alike; the lower-case alias gets its catalog
        // spelling and the second "my watch" is a case-insensitive repeat.
        QTest::newRow("devices: CR LF and other breaks split")
            << TokenKind::AppleDevice << QStringLiteral("iphone7\r\nMy Watch\u2028Vision Thing\u0085my watch")
            << QStringList{"iPhone 7", "My Watch", "Vision Thing"};
        QTest::newRow("devices: empty text") << TokenKind::AppleDevice << QString() << QStringList{};
    }
    void readsTokens()
    {
        QFETCH(TokenKind, kind);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // The expected list is in order of first appearance, so order is part of what is checked.
        QCOMPARE(tokens(kind, text), expected);
    }

    void addsTokens_data()
    {
        QTest::addColumn<TokenKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // "<same>": left exactly as it was

        // An append rewrites the whole text in normal form, with ", " between languages, not just
        // the new piece.
        QTest::newRow("language appended in normal form")
            << TokenKind::Language << QStringLiteral("English,French") << QStringLiteral("Spanish")
            << QStringLiteral("English, French, Spanish");
        // A value already listed in any case gives no result, so the original messy commas and
        // spaces survive untouched.
        QTest::newRow("listed language in another case leaves the text untouched")
            << TokenKind::Language << QStringLiteral("English, english ,,French,") << QStringLiteral("french")
            << QStringLiteral("<same>");
        QTest::newRow("blank value") << TokenKind::Language << QStringLiteral("English")
                                     << QStringLiteral("  ") << QStringLiteral("<same>");
        QTest::newRow("mac by alias is listed under its catalog name")
            << TokenKind::MacModel << QStringLiteral("Mac13,1") << QStringLiteral("Mac Studio M1 Max")
            << QStringLiteral("<same>");
        // Appending to a Mac list first rewrites existing entries to catalog names and drops the
        // blank line, and the trimmed value is resolved before it goes on a new line.
        QTest::newRow("mac appended after entries rewritten to catalog names")
            << TokenKind::MacModel << QStringLiteral("Mac13,1\n\nOld Box") << QStringLiteral("  Mac13,2 ")
            << QStringLiteral("Mac Studio (M1 Max, 2022)\nOld Box\nMac Studio (M1 Ultra, 2022)");
        QTest::newRow("device by alias") << TokenKind::AppleDevice << QStringLiteral("My Watch")
                                         << QStringLiteral("iPhone7") << QStringLiteral("My Watch\niPhone 7");
    }
    void addsTokens()
    {
        QFETCH(TokenKind, kind);
        QFETCH(QString, text);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const auto result = addingToken(kind, text, value);
        // No result means no change; if text came back anyway, the failure message prints it.
        if (expected == QStringLiteral("<same>"))
            QVERIFY2(!result, qPrintable(result.value_or(QString())));
        else
            QCOMPARE(result.value_or(QStringLiteral("<unchanged>")), expected);
    }

    void removesTokens_data()
    {
        QTest::addColumn<TokenKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected");

        // Removing "English" also drops its lower-case repeat and the empty pieces, leaving the
        // normal form of what remains.
        QTest::newRow("language, other repeats and blanks cleaned")
            << TokenKind::Language << QStringLiteral("English, english ,,French,")
            << QStringLiteral("English") << QStringLiteral("French");
        // The token removes every entry that resolves to the same catalog name, so both the
        // identifier line and the alias go.
        QTest::newRow("mac under any catalog spelling, ignoring case")
            << TokenKind::MacModel << QStringLiteral("Mac13,1\nOld Box\nmac studio m1 max")
            << QStringLiteral("mac studio (m1 max, 2022)") << QStringLiteral("Old Box");
        // Removing the only entry yields a null string, not a leftover line break.
        QTest::newRow("last device leaves an empty text")
            << TokenKind::AppleDevice << QStringLiteral("iPhone7\r\n") << QStringLiteral("iPhone 7")
            << QString();
    }
    void removesTokens()
    {
        QFETCH(TokenKind, kind);
        QFETCH(QString, text);
        QFETCH(QString, token);
        QFETCH(QString, expected);
        QCOMPARE(removingToken(kind, text, token), expected);
    }

    void addsSkills_data()
    {
        QTest::addColumn<QList<TradeloomSkill>>("skills");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("added");
        QTest::addColumn<qint64>("newID");

        // With no skills yet the first id is 1.
        QTest::newRow("first skill gets id 1")
            << QList<TradeloomSkill>{} << QStringLiteral("Swift") << true << qint64(1);
        // The new id is one above the largest, 7 + 1 = 8, not one above the count, and the name is
        // stored trimmed.
        QTest::newRow("next id after the largest")
            << skillList({{3, "Go"}, {7, "Rust"}}) << QStringLiteral(" PHP ") << true << qint64(8);
        // A name already known in any case and spacing, or a blank one, gives no result.
        QTest::newRow("known name in another case")
            << skillList({{1, "Photography"}}) << QStringLiteral("  photography ") << false << qint64(0);
        QTest::newRow("blank name") << skillList({{1, "Go"}}) << QStringLiteral(" \n ") << false << qint64(0);
    }
    void addsSkills()
    {
        QFETCH(QList<TradeloomSkill>, skills);
        QFETCH(QString, name);
        QFETCH(bool, added);
        QFETCH(qint64, newID);
        const auto result = addingSkill(skills, name);
        QCOMPARE(result.has_value(), added);
        if (!added)
            return;
        // Existing skills stay first and unchanged, and the new one is appended at Working
        // whatever levels the others have.
        QCOMPARE(result->size(), skills.size() + 1);
        QCOMPARE(result->mid(0, skills.size()), skills);
        QCOMPARE(result->last(), (TradeloomSkill{newID, name.trimmed(), SkillLevel::Working}));
    }

    void removesEverySkillWithTheID()
    {
        // Both entries with id 2 are removed, not just the first, and the rest keep their order.
        const auto skills = skillList({{2, "Go"}, {5, "Rust"}, {2, "Go again"}});
        QCOMPARE(removingSkill(skills, 2), skillList({{5, "Rust"}}));
    }

    void listsThisMac_data()
    {
        QTest::addColumn<QString>("macs");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // "<same>": untouched

        QTest::newRow("empty list") << QString() << QStringLiteral("Mac13,1")
                                    << QStringLiteral("Mac Studio (M1 Max, 2022)");
        // Known identifiers are rewritten, "Old Box" loses its spaces, the blank line is dropped
        // and this Mac's name goes last.
        QTest::newRow("rewrites known entries, drops blank lines, appends last")
            << QStringLiteral("Mac13,2\n\n  Old Box  ") << QStringLiteral("Mac Studio (M1 Max, 2022)")
            << QStringLiteral("Mac Studio (M1 Ultra, 2022)\nOld Box\nMac Studio (M1 Max, 2022)");
        // A case-insensitive match with trailing spaces counts as already listed, so nothing comes
        // back and the text stays byte for byte.
        QTest::newRow("already listed in another case: byte for byte unchanged")
            << QStringLiteral("old box\n\nMAC STUDIO (M1 MAX, 2022)  ") << QStringLiteral("Mac13,1")
            << QStringLiteral("<same>");
    }
    void listsThisMac()
    {
        QFETCH(QString, macs);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const auto result = ensuringMacComputerListed(macs, name);
        if (expected == QStringLiteral("<same>"))
            QVERIFY(!result);
        else
            QCOMPARE(result.value_or(QStringLiteral("<unchanged>")), expected);
    }

    void warnsAboutMissingLocation_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("visibility");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("street");
        QTest::addColumn<QString>("city");
        QTest::addColumn<bool>("warns");

        // NaN compares false with everything, so a range check alone would pass it; the row below
        // expects a warning.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const int pub = int(MapVisibility::Public);
        // Off the map, or hidden, gives no warning whatever the coordinates.
        QTest::newRow("not on the map") << false << pub << 0.0 << 0.0 << QString() << QString() << false;
        QTest::newRow("hidden") << true << int(MapVisibility::Hidden) << 0.0 << 0.0 << QString() << QString()
                                << false;
        // The point 0, 0 counts as unset even when a city is given.
        QTest::newRow("zero without address") << true << pub << 0.0 << 0.0 << QString() << QString() << true;
        QTest::newRow("zero with address")
            << true << pub << 0.0 << 0.0 << QString() << QStringLiteral("Berlin") << true;
        // 91 and -181 lie outside the ±90 and ±180 ranges, and warn even with an address and with
        // Friends visibility.
        QTest::newRow("latitude 91 with address")
            << true << pub << 91.0 << 10.0 << QStringLiteral("Main St 1") << QString() << true;
        QTest::newRow("longitude -181 with address") << true << int(MapVisibility::Friends) << 10.0 << -181.0
                                                     << QString() << QStringLiteral("Rome") << true;
        QTest::newRow("not a number")
            << true << pub << nan << 10.0 << QString() << QStringLiteral("Rome") << true;
        // The row called a default place warns only without an address; a city clears it, but a
        // street of only whitespace counts as none.
        QTest::newRow("default place without address")
            << true << pub << 37.3349 << -122.009 << QString() << QString() << true;
        QTest::newRow("default place with a city")
            << true << pub << 37.3349 << -122.009 << QString() << QStringLiteral("Cupertino") << false;
        QTest::newRow("blank street counts as no address")
            << true << pub << 37.3349 << -122.009 << QStringLiteral(" \n\t ") << QString() << true;
        // Any other valid position needs no address at all.
        QTest::newRow("a real place without address")
            << true << pub << 52.52 << 13.405 << QString() << QString() << false;
    }
    void warnsAboutMissingLocation()
    {
        QFETCH(bool, visible);
        QFETCH(int, visibility);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, street);
        QFETCH(QString, city);
        QFETCH(bool, warns);
        ProfileDraft draft;
        draft.isVisibleOnMap = visible;
        draft.mapVisibility = MapVisibility(visibility);
        draft.latitude = latitude;
        draft.longitude = longitude;
        draft.streetAddress = street;
        draft.city = city;
        QCOMPARE(shouldWarnAboutMissingMapLocation(draft), warns);
    }

    void summarisesVisibility_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("visibility");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("summary");
        const int exact = int(LocationPrecision::Exact);
        const int approximate = int(LocationPrecision::Approximate);
        // Off and Hidden give the same sentence; otherwise the text depends on audience and
        // precision together.
        QTest::newRow("off") << false << int(MapVisibility::Public) << exact
                             << QStringLiteral("Your profile will not appear on the map.");
        QTest::newRow("public exact")
            << true << int(MapVisibility::Public) << exact
            << QStringLiteral("Everyone will see your exact pin. Address is never shared "
                              "to other users");
        QTest::newRow("public approximate") << true << int(MapVisibility::Public) << approximate
                                            << QStringLiteral("Everyone will see an approximate area.");
        QTest::newRow("friends exact") << true << int(MapVisibility::Friends) << exact
                                       << QStringLiteral("Only accepted friends will see your exact pin.");
        QTest::newRow("friends approximate")
            << true << int(MapVisibility::Friends) << approximate
            << QStringLiteral("Only accepted friends will see your approximate area.");
        QTest::newRow("hidden") << true << int(MapVisibility::Hidden) << approximate
                                << QStringLiteral("Your profile will not appear on the map.");
    }
    void summarisesVisibility()
    {
        QFETCH(bool, visible);
        QFETCH(int, visibility);
        QFETCH(int, precision);
        QFETCH(QString, summary);
        ProfileDraft draft;
        draft.isVisibleOnMap = visible;
        draft.mapVisibility = MapVisibility(visibility);
        draft.locationPrecision = LocationPrecision(precision);
        QCOMPARE(mapVisibilitySummary(draft), summary);
    }

    void limitsTheBio_data()
    {
        QTest::addColumn<QString>("bio");
        QTest::addColumn<qsizetype>("kept");                // -1: unchanged
        const QString accented = QStringLiteral("e\u0301"); // one character, two code units
        // The limit is 2000 characters counted as grapheme clusters, and exactly 2000 is left
        // alone, so no result comes back.
        QTest::newRow("exactly 2000") << QString(2000, u'a') << qsizetype(-1);
        QTest::newRow("2500 pasted") << QString(2500, u'a') << qsizetype(2000);
        QTest::newRow("combining marks count once") << accented.repeated(2000) << qsizetype(-1);
        // 2001 accented letters are 4002 code units; the cut keeps 2000 letters, 4000 units,
        // without splitting a letter from its mark.
        QTest::newRow("combining marks cut whole") << accented.repeated(2001) << qsizetype(4000);
        // Each emoji is a surrogate pair, so 2001 of them are cut to 4000 code units, 2000 emoji.
        QTest::newRow("emoji") << QStringLiteral("\U0001F600").repeated(2001) << qsizetype(4000);
    }
    void limitsTheBio()
    {
        QFETCH(QString, bio);
        QFETCH(qsizetype, kept);
        const auto limited = limitedBio(bio);
        if (kept < 0) {
            QVERIFY(!limited);
        } else {
            QVERIFY(limited);
            QCOMPARE(limited->size(), kept);
            // The kept text must be a prefix of the input, not a rewritten copy.
            QCOMPARE(*limited, bio.left(kept));
        }
    }

    void formatsMessages()
    {
        // The counter is the plain count over the fixed limit of 2000.
        QCOMPARE(bioCounterText(1801), QStringLiteral("1801 / 2000"));
        // Coordinates are printed with five decimals, so 52.520008 rounds to 52.52001 and -13.4 is
        // padded to -13.40000.
        QCOMPARE(locatedMessage(52.520008, -13.4), QStringLiteral("Located at 52.52001, -13.40000"));
    }

    void pinPaletteParses()
    {
        const QStringList &palette = ProfileEditorSheet::pinColors();
        // Twelve colours, with the first and last pinned so a reordering is caught.
        QCOMPARE(palette.size(), 12);
        QCOMPARE(palette.first(), QStringLiteral("#2563EB"));
        QCOMPARE(palette.last(), QStringLiteral("#111827"));
        for (const QString &hex : palette) {
            const auto rgb = parseHexColor(hex);
            QVERIFY2(rgb, qPrintable(hex));
            // Formatting the parsed colour gives the palette text back.
            const QColor color = QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue));
            QCOMPARE(color.name(QColor::HexRgb).toUpper(), hex);
        }
        // Each digit pair is divided by 255, so 0x25 becomes about 0.145.
        QCOMPARE(parseHexColor(QStringLiteral("#2563EB")),
                 (RgbColor{0x25 / 255.0, 0x63 / 255.0, 0xEB / 255.0}));
        // The three-digit short form is refused.
        QVERIFY(!parseHexColor(QStringLiteral("#25E")));
    }

    void symbolLibraryHoldsItsCategories()
    {
        const auto &categories = PinSymbolLibrary::categories();
        // Symbol counts per category in order; 12+17+16+16+16+15+12+12+12+16 adds up to the 144
        // entries checked below.
        const QList<int> counts{12, 17, 16, 16, 16, 15, 12, 12, 12, 16};
        QCOMPARE(categories.size(), 10);
        QCOMPARE(categories.first().title, QStringLiteral("People & Social"));
        QCOMPARE(categories.last().title, QStringLiteral("Symbols & Misc"));
        for (int i = 0; i < categories.size(); ++i)
            QCOMPARE(categories.at(i).symbols.size(), counts.at(i));
        const auto &all = PinSymbolLibrary::allEntries();
        QCOMPARE(all.size(), 144);
        QCOMPARE(all.first().name, QStringLiteral("person.crop.circle.fill"));
        QCOMPARE(all.last().name, QStringLiteral("bell.fill"));
        QSet<QString> unique;
        for (const auto &entry : all) {
            unique.insert(entry.name);
            // Tags are words split by single spaces, two to five of them, all lower case.
            const QStringList words = entry.tags.split(u' ');
            QVERIFY2(words.size() >= 2 && words.size() <= 5, qPrintable(entry.name));
            QCOMPARE(entry.tags, entry.tags.toLower());
        }
        QCOMPARE(unique.size(), 143); // "video.fill" stands in two categories
    }

    void symbolSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("locale"); // the member's; empty for the default
        QTest::newRow("letter case ignored")
            << QStringLiteral("FRIENDS") << QStringList{"person.2.fill"} << QString();
        // The names are English whatever the member's language: a Turkish capital I still finds an i.
        QTest::newRow("letter case ignored, Turkish member")
            << QStringLiteral("FRIENDS") << QStringList{"person.2.fill"} << QStringLiteral("tr_TR");
        QTest::newRow("capital I in a tag, Turkish member")
            << QStringLiteral("PILLS") << QStringList{"pills.fill"} << QStringLiteral("tr_TR");
        // Matches are found inside words, in names and tags alike; "pills.fill" has no "mac" in
        // its name, so it comes in through a tag.
        QTest::newRow("inside words")
            << QStringLiteral("mac") << QStringList{"desktopcomputer", "laptopcomputer", "macpro.gen3",
                                                    "macstudio",       "macmini",        "pills.fill"}
            << QString();
        // The query is trimmed and matched as one phrase, so its words must appear together and in
        // that order.
        QTest::newRow("words together")
            << QStringLiteral(" work job ") << QStringList{"briefcase.fill"} << QString();
        QTest::newRow("words in the other order") << QStringLiteral("job work") << QStringList{} << QString();
        // Results follow the categories, so a name listed in two of them is found twice.
        QTest::newRow("one name in two categories")
            << QStringLiteral("video") << QStringList{"video.fill", "video.fill"} << QString();
    }
    void symbolSearch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QFETCH(QString, locale);
        const QLocale before;
        // The scope guard restores the default locale even when a comparison fails and returns
        // early, so a Turkish locale never leaks into the next row.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        if (!locale.isEmpty())
            QLocale::setDefault(QLocale(locale));
        QCOMPARE(names(PinSymbolLibrary::filteredEntries(query)), expected);
    }

    void blankSearchShowsEverything()
    {
        // A query of only whitespace counts as blank and returns every entry, including the
        // repeated one.
        QCOMPARE(PinSymbolLibrary::filteredEntries(QStringLiteral(" \t")).size(), 144);
    }

    void readableNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("readable");
        // Readable names split at dots, drop a final "fill" and capitalise only the first letter
        // of each word, so "macpro" stays one word and digits stay in place.
        QTest::newRow("fill dropped")
            << QStringLiteral("person.crop.circle.fill") << QStringLiteral("Person Crop Circle");
        QTest::newRow("hand") << QStringLiteral("hand.wave.fill") << QStringLiteral("Hand Wave");
        QTest::newRow("digits") << QStringLiteral("macpro.gen3") << QStringLiteral("Macpro Gen3");
        QTest::newRow("long") << QStringLiteral("takeoutbag.and.cup.and.straw.fill")
                              << QStringLiteral("Takeoutbag And Cup And Straw");
    }
    void readableNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, readable);
        QCOMPARE(PinSymbolLibrary::readableName(name), readable);
    }
};

QTEST_MAIN(EditorRulesTest)
#include "tst_editorrules.moc"
