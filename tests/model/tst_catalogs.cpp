/*
 * Checks the hardware catalogs of Mac models and other devices: the name normalization they match
 * through, their sort order and family menus, file loading, catalog replacement, and the hex
 * pin-colour parser. Most checks are data-driven: a _data slot fills rows of input and expected
 * result, and the paired slot fetches each row and compares. Slots that swap the process-wide
 * catalogs with replace() restore the saved shipped lists before returning, so slots run after
 * them still see the shipped data. lookupFindsWhatTheWalkFinds compares the indexed match with a
 * walk over the same list, using random respellings under a fixed seed.
 */
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "JsonFixtures.h"
#include "model/AppleDeviceCatalog.h"
#include "model/CatalogName.h"
#include "model/HexColor.h"
#include "model/MacModelCatalog.h"
#include "platform/HardwareModel.h"

// Registers the optional colour as a meta type so it can be a QTest data column and be read back
// with QFETCH in hexColors.
Q_DECLARE_METATYPE(std::optional<RgbColor>)

namespace {

// Builds a test model with a fixed year and chip text, so sorting and matching in these tests
// depend only on name, family, identifiers and aliases.
MacModel model(const char *name, const char *family, QStringList identifiers = {}, QStringList aliases = {})
{
    return MacModel{
        QString::fromUtf8(name), QString::fromUtf8(family), 2024, QStringLiteral("M4"), identifiers, aliases};
}

// Reduces a menu to its family titles in order, so a whole menu can be checked with one
// QStringList comparison.
QStringList familyNames(const QList<MacFamily> &families)
{
    QStringList names;
    for (const MacFamily &family : families)
        names.append(family.family);
    return names;
}

// Writes content to a file called name inside dir and returns its path. A failed open or a short
// write stops the whole run with qFatal, so a load test can never pass because its file is
// missing. The file lasts only as long as dir.
QString writeFile(const QTemporaryDir &dir, const char *name, const QByteArray &content)
{
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

// The shipped hardware catalogs, their lookups and menus, and the pin colour parser.
class TestCatalogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalizedNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("punctuation") << "MacBook-Pro (M3)"
                                     << "macbook pro m3";
        QTest::newRow("spacing and case") << "  MACBOOK  pro! "
                                          << "macbook pro";
        QTest::newRow("accents separate") << QString::fromUtf8("Caf\u00e9 Mac") << "caf mac";
        QTest::newRow("identifier") << "Mac14,2"
                                    << "mac14 2";
        QTest::newRow("only dashes") << "---"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void normalizedNames()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QCOMPARE(normalizedCatalogName(text), normalized);
    }

    // The shipped lists must each hold more than fifty entries and already be in sortOrder. Every
    // model must carry at least one identifier and a year after 2000, and QVERIFY2 names the model
    // that breaks this.
    void shippedCatalogsLoadSorted()
    {
        const QList<MacModel> &models = MacModelCatalog::all();
        const QList<AppleDevice> &devices = AppleDeviceCatalog::all();
        QVERIFY(models.size() > 50);
        QVERIFY(devices.size() > 50);
        QVERIFY(std::is_sorted(models.begin(), models.end(), MacModelCatalog::sortOrder));
        QVERIFY(std::is_sorted(devices.begin(), devices.end(), AppleDeviceCatalog::sortOrder));
        for (const MacModel &m : models)
            QVERIFY2(!m.identifiers.isEmpty() && m.year > 2000, qPrintable(m.friendlyName));
    }

    // Matching works on normalized text. Identifiers match in any case, a friendly name matches
    // when respelled with other punctuation, and aliases count too, but the words must keep their
    // order. Text of only spaces matches nothing rather than everything.
    void shippedMatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("friendlyName");
        QTest::newRow("identifier") << "Mac14,2"
                                    << "MacBook Air (M2, 2022)";
        QTest::newRow("identifier any case") << "mac14,2"
                                             << "MacBook Air (M2, 2022)";
        QTest::newRow("old identifier") << "MACBOOKPRO17,1"
                                        << "MacBook Pro (13-inch, M1, 2020)";
        QTest::newRow("friendly name respelled") << "macbook air m1 2020"
                                                 << "MacBook Air (M1, 2020)";
        QTest::newRow("alias") << "MBP 14 M3"
                               << "MacBook Pro (14-inch, M3, Nov 2023)";
        QTest::newRow("studio") << "Mac Studio (M2 Ultra)"
                                << "Mac Studio (M2 Ultra, 2023)";
        QTest::newRow("unknown") << "Mac Pro 2030"
                                 << "<none>";
        QTest::newRow("word order matters") << "Air MacBook M1"
                                            << "<none>";
        QTest::newRow("only spaces") << "   "
                                     << "<none>";
    }

    void shippedMatches()
    {
        QFETCH(QString, text);
        QFETCH(QString, friendlyName);
        const std::optional<MacModel> found = MacModelCatalog::match(text);
        QCOMPARE(found ? found->friendlyName : QStringLiteral("<none>"), friendlyName);
    }

    // A device is found from its name typed without spaces, from an alias, or with trailing
    // punctuation added. Text of only dashes normalizes to empty and finds nothing.
    void shippedDeviceMatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("friendlyName");
        QTest::newRow("name") << "iPhone 15 Pro"
                              << "iPhone 15 Pro";
        QTest::newRow("run together") << "iphone15promax"
                                      << "iPhone 15 Pro Max";
        QTest::newRow("alias") << "iPhone Ten"
                               << "iPhone X";
        QTest::newRow("generation") << "airpods pro 2"
                                    << "AirPods Pro 2";
        QTest::newRow("punctuation") << "Apple TV 4K (3rd generation)!"
                                     << "Apple TV 4K (3rd generation)";
        QTest::newRow("unknown") << "Newton"
                                 << "<none>";
        QTest::newRow("dashes") << "--"
                                << "<none>";
    }

    void shippedDeviceMatches()
    {
        QFETCH(QString, text);
        QFETCH(QString, friendlyName);
        const std::optional<AppleDevice> found = AppleDeviceCatalog::match(text);
        QCOMPARE(found ? found->friendlyName : QStringLiteral("<none>"), friendlyName);
    }

    // Both model aliases normalize to "macbook pro", the same as the query. After sort, "Alpha"
    // comes before "Zeta", and match returns the first entry in sorted order, not the first one
    // inserted. Devices sort by category before name, so "Phone" comes first and wins the shared
    // alias "x" over "Watch B". "Watch A" still precedes "Watch B" although it has no aliases.
    void firstSortedEntryWinsATie()
    {
        QList<MacModel> models{model("Zeta", "MacBook Pro", {}, {QStringLiteral("MacBook Pro")}),
                               model("Alpha", "MacBook Pro", {}, {QStringLiteral("macbook-pro")})};
        MacModelCatalog::sort(models);
        QCOMPARE(models.at(0).friendlyName, QStringLiteral("Alpha"));
        QCOMPARE(MacModelCatalog::match(QStringLiteral("MACBOOK  pro!"), models)->friendlyName,
                 QStringLiteral("Alpha"));

        QList<AppleDevice> devices{
            {QStringLiteral("Watch B"), QStringLiteral("Watch"), {QStringLiteral("x")}},
            {QStringLiteral("Phone"), QStringLiteral("iPhone"), {QStringLiteral("x")}},
            {QStringLiteral("Watch A"), QStringLiteral("Watch"), {}}};
        AppleDeviceCatalog::sort(devices);
        QCOMPARE(devices.at(0).friendlyName, QStringLiteral("Phone")); // "iPhone" before "Watch", case aside
        QCOMPARE(devices.at(1).friendlyName, QStringLiteral("Watch A"));
        QCOMPARE(AppleDeviceCatalog::match(QStringLiteral("X"), devices)->friendlyName,
                 QStringLiteral("Phone"));
    }

    // Sorting ignores case and compares digit runs by value, giving "mac 2" < "Mac 9" < "Mac 10".
    // A plain text comparison would put "Mac 10" before "Mac 9".
    void sortComparesNumbersByValue()
    {
        QList<MacModel> models{model("Mac 10", "Mac Lab"), model("Mac 9", "Mac Lab"),
                               model("mac 2", "Mac Lab")};
        MacModelCatalog::sort(models);
        QCOMPARE(models.at(0).friendlyName, QStringLiteral("mac 2"));
        QCOMPARE(models.at(1).friendlyName, QStringLiteral("Mac 9"));
        QCOMPARE(models.at(2).friendlyName, QStringLiteral("Mac 10"));
    }

    // Known family names come first, in the fixed order the "known order" row spells out in full.
    // Any other family follows them, sorted like models, so a family numbered 9 precedes one
    // numbered 10. Families are recognized only by exact text: "Mac Mini" is not known and lands
    // after "Mac mini".
    void familiesInMenuOrder_data()
    {
        QTest::addColumn<QStringList>("families");
        QTest::addColumn<QStringList>("menu");
        QTest::newRow("known first") << QStringList{"Xserve", "Mac Pro"} << QStringList{"Mac Pro", "Xserve"};
        QTest::newRow("known order") << QStringList{"Mac Pro", "Mac Studio",  "Mac mini",    "iMac Pro",
                                                    "iMac",    "MacBook Pro", "MacBook Air", "MacBook"}
                                     << QStringList{"MacBook",  "MacBook Air", "MacBook Pro", "iMac",
                                                    "iMac Pro", "Mac mini",    "Mac Studio",  "Mac Pro"};
        QTest::newRow("others sorted") << QStringList{"Power Mac", "eMac", "iMac", "iBook 10", "iBook 9"}
                                       << QStringList{"iMac", "eMac", "iBook 9", "iBook 10", "Power Mac"};
        QTest::newRow("exact text only")
            << QStringList{"Mac Mini", "Mac mini"} << QStringList{"Mac mini", "Mac Mini"};
        QTest::newRow("empty") << QStringList{} << QStringList{};
    }

    // Each family gets one model named after it, so the menu order reflects the families alone.
    // The list is sorted first, the same way the catalog keeps it.
    void familiesInMenuOrder()
    {
        QFETCH(QStringList, families);
        QFETCH(QStringList, menu);
        QList<MacModel> models;
        for (const QString &family : families)
            models.append(MacModel{family + QStringLiteral(" one"), family, 2000, {}, {}, {}});
        MacModelCatalog::sort(models);
        QCOMPARE(familyNames(MacModelCatalog::familiesInMenuOrder(models)), menu);
    }

    // Within a family, models keep the sorted catalog order, so "(M1)" comes before "(M4)" and
    // heads the second family. groupedByKey gathers models under their family text. The overload
    // without arguments reads the shipped catalog, whose menu starts with the first known family.
    void familyModelsKeepCatalogOrder()
    {
        QList<MacModel> models{model("Mac mini (M4)", "Mac mini"), model("Mac mini (M1)", "Mac mini"),
                               model("iMac (M3)", "iMac")};
        MacModelCatalog::sort(models);
        const QList<MacFamily> menu = MacModelCatalog::familiesInMenuOrder(models);
        QCOMPARE(menu.size(), 2);
        QCOMPARE(menu.at(1).family, QStringLiteral("Mac mini"));
        QCOMPARE(menu.at(1).models.at(0).friendlyName, QStringLiteral("Mac mini (M1)"));
        QCOMPARE(MacModelCatalog::groupedByKey(models).value(QStringLiteral("Mac mini")).size(), 2);
        QCOMPARE(familyNames(MacModelCatalog::familiesInMenuOrder()).first(), QStringLiteral("MacBook"));
    }

    // Only the "good" row loads. It has a version, and every device has a name, a category and
    // aliases. One device without aliases empties the whole load instead of skipping that device.
    // A missing version, invalid JSON, a top-level array and an empty file all give an empty list.
    void catalogFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("devices");
        QTest::newRow("good") << jsonText("{'version': 2, 'devices': ["
                                          " {'friendly_name': 'b', 'category': 'Z', 'aliases': []},"
                                          " {'friendly_name': 'a', 'category': 'Z', 'aliases': ['x']}]}")
                              << 2;
        QTest::newRow("device without aliases")
            << jsonText("{'version': 2, 'devices': ["
                        " {'friendly_name': 'b', 'category': 'Z', 'aliases': []}, {'friendly_name': 'a', "
                        "'category': 'Z'}]}")
            << 0;
        QTest::newRow("no version") << jsonText("{'devices': []}") << 0;
        QTest::newRow("not json") << QByteArray("{devices") << 0;
        QTest::newRow("array") << QByteArray("[]") << 0;
        QTest::newRow("empty file") << QByteArray() << 0;
    }

    // A missing file loads as an empty list, and a device file read as a model catalog loads
    // nothing. When both devices load they come back sorted, so "a" comes first although the file
    // lists it second.
    void catalogFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, devices);
        QTemporaryDir dir;
        const QList<AppleDevice> loaded = AppleDeviceCatalog::load(writeFile(dir, "devices.json", content));
        QCOMPARE(loaded.size(), devices);
        if (devices == 2)
            QCOMPARE(loaded.at(0).friendlyName, QStringLiteral("a"));
        QVERIFY(AppleDeviceCatalog::load(dir.filePath(QStringLiteral("missing.json"))).isEmpty());
        QVERIFY(MacModelCatalog::load(writeFile(dir, "models.json", content)).isEmpty());
    }

    // replace() sorts what it is given and makes it the catalog for later all() and match() calls,
    // so shipped identifiers stop matching. Replacing with the saved copy restores an equal list,
    // which later slots rely on.
    void replacementIsSortedAndLasts()
    {
        const QList<MacModel> shipped = MacModelCatalog::all();
        MacModelCatalog::replace(
            {model("Zed", "Mac Pro"), model("Ann", "Mac Pro", {QStringLiteral("Mac99,1")})});
        QCOMPARE(MacModelCatalog::all().at(0).friendlyName, QStringLiteral("Ann"));
        QCOMPARE(MacModelCatalog::match(QStringLiteral("mac99,1"))->friendlyName, QStringLiteral("Ann"));
        QVERIFY(!MacModelCatalog::match(QStringLiteral("Mac14,2")));
        MacModelCatalog::replace(shipped);
        QCOMPARE(MacModelCatalog::all(), shipped);
    }

    // Matching against the current catalog looks names up in an index; it finds what walking the catalog in
    // order finds, for respellings of every name, for texts that name nothing, and for catalogs in which
    // several entries share a name.
    void lookupFindsWhatTheWalkFinds()
    {
        // Copies of both shipped lists are taken before any replace(), so the end of this slot can
        // restore them.
        const QList<MacModel> shippedModels = MacModelCatalog::all();
        const QList<AppleDevice> shippedDevices = AppleDeviceCatalog::all();
        // A fixed seed keeps the random respellings repeatable. The warning in agree prints the
        // seed so a failing text can be reproduced.
        constexpr quint32 seed = 4099;
        QRandomGenerator random(seed);
        // Separators inserted into respellings. The accented letter is among them because
        // normalization drops it like punctuation.
        const QString pieces = QStringLiteral(" -,()!_./\u00e9");
        // A name respelled: case changed, punctuation and spaces added, letters dropped or added now and
        // then.
        const auto respelled = [&](const QString &name) {
            QString text;
            for (const QChar c : name) {
                // A roll of 0 out of 40 drops the character. Rolls 1 to 11 upper-case it, 12 to 23
                // lower-case it, and higher rolls keep it. Rolls 1 and 2 also append a random
                // letter or a separator. For example, "Mac" with rolls 5, 30, 2 gives "MaC"
                // followed by one separator.
                const int roll = random.bounded(40);
                if (roll == 0)
                    continue;
                text += roll < 12 ? c.toUpper() : roll < 24 ? c.toLower() : c;
                if (roll == 1)
                    text += QChar(u'a' + random.bounded(26));
                else if (roll == 2)
                    text += pieces.at(random.bounded(int(pieces.size())));
            }
            // One text in four also starts with a separator, which tests leading noise.
            return random.bounded(4) == 0 ? pieces.at(random.bounded(int(pieces.size()))) + text : text;
        };
        // Gathers every name an entry can be found by. The requires-expression adds identifiers
        // only for types that have them, so one lambda serves both models and devices.
        const auto names = [](const auto &entry) {
            QStringList all{entry.friendlyName};
            all += entry.aliases;
            if constexpr (requires { entry.identifiers; })
                all += entry.identifiers;
            return all;
        };
        // match(text) looks the text up in the index over the current catalog, while match(text,
        // all()) walks the same list in order. Whole optionals are compared, so a hit on one side
        // and a miss on the other also fails.
        const auto agree = [&](const QString &text) -> bool {
            const std::optional<MacModel> model = MacModelCatalog::match(text);
            const std::optional<AppleDevice> device = AppleDeviceCatalog::match(text);
            if (model == MacModelCatalog::match(text, MacModelCatalog::all()) &&
                device == AppleDeviceCatalog::match(text, AppleDeviceCatalog::all()))
                return true;
            qWarning("seed %u: \"%s\" found differently", seed, qPrintable(text));
            return false;
        };
        // Round 0 uses the shipped catalogs. Rounds 1 and 2 replace them with small random
        // catalogs full of shared names.
        for (int round = 0; round < 3; ++round) {
            if (round > 0) {
                // Small catalogs whose entries share names, in every spelling.
                QList<MacModel> models;
                QList<AppleDevice> devices;
                const QStringList common{QStringLiteral("Book"),   QStringLiteral("book!"),
                                         QStringLiteral("Mac 1"),  QStringLiteral("mac-1"),
                                         QStringLiteral("Studio"), QStringLiteral("X")};
                const auto someNames = [&] {
                    QStringList chosen;
                    // Each call picks zero to two respelled names from common, so many entries
                    // share a name or have none.
                    for (int i = random.bounded(3); i > 0; --i)
                        chosen << respelled(common.at(random.bounded(int(common.size()))));
                    return chosen;
                };
                for (int i = 0; i < 40; ++i) {
                    // Forty entries draw their names from twenty choices, so friendly names repeat
                    // as well as aliases.
                    const QByteArray name = "Model " + QByteArray::number(random.bounded(20));
                    models << model(name.constData(), random.bounded(2) ? "Mac Pro" : "iMac", someNames(),
                                    someNames());
                    devices << AppleDevice{QString::fromLatin1(name), QStringLiteral("Watch"), someNames()};
                }
                MacModelCatalog::replace(models);
                AppleDeviceCatalog::replace(devices);
            }
            // Texts that should match nothing, listed next to every name and one respelling of it.
            QStringList texts{QString(), QStringLiteral("  "), QStringLiteral("Newton"),
                              QStringLiteral("--")};
            for (const MacModel &entry : MacModelCatalog::all())
                for (const QString &name : names(entry))
                    texts << name << respelled(name);
            for (const AppleDevice &entry : AppleDeviceCatalog::all())
                for (const QString &name : names(entry))
                    texts << name << respelled(name);
            qsizetype found = 0;
            for (const QString &text : std::as_const(texts)) {
                QVERIFY(agree(text));
                // Counts texts that found something in either catalog, so the check below can show
                // that most comparisons were between real hits.
                found += MacModelCatalog::match(text) || AppleDeviceCatalog::match(text) ? 1 : 0;
            }
            // Most of the texts name an entry: the comparison is not between two misses.
            QCOMPARE_GT(found, texts.size() / 2);
        }
        // Restores the shipped catalogs changed by rounds 1 and 2, and checks that both compare
        // equal to the saved copies.
        MacModelCatalog::replace(shippedModels);
        AppleDeviceCatalog::replace(shippedDevices);
        QCOMPARE(MacModelCatalog::all(), shippedModels);
        QCOMPARE(AppleDeviceCatalog::all(), shippedDevices);
    }

    // The identifier is present exactly when the trimmed system value is non-empty, and then it
    // equals that value. A second call must return the same result.
    void currentModelIdentifier()
    {
        const std::optional<QString> identifier = MacModelCatalog::currentModelIdentifier();
        const QString system = hardwareModelIdentifier().trimmed();
        QCOMPARE(identifier.has_value(), !system.isEmpty());
        if (identifier)
            QCOMPARE(*identifier, system);
        QCOMPARE(MacModelCatalog::currentModelIdentifier(), identifier);
    }

    // Accepts exactly six hex digits, with or without one leading '#', after surrounding
    // whitespace is trimmed. Each channel is its byte divided by 255: "#2563EB" gives 0x25=37,
    // 0x63=99 and 0xEB=235, hence 37/255, 99/255 and 235/255. A doubled '#', three, five, seven or
    // eight digits, an inner space, a sign and full-width digits are all rejected.
    void hexColors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<RgbColor>>("color");
        const std::optional<RgbColor> blue = RgbColor{37 / 255.0, 99 / 255.0, 235 / 255.0};
        QTest::newRow("default") << "#2563EB" << blue;
        QTest::newRow("lower case, no hash") << "2563eb" << blue;
        QTest::newRow("surrounded") << " \n#2563EB \n" << blue;
        QTest::newRow("white") << "#FFFFFF" << std::optional(RgbColor{1, 1, 1});
        QTest::newRow("black") << "000000" << std::optional(RgbColor{0, 0, 0});
        QTest::newRow("two hashes") << "##2563EB" << std::optional<RgbColor>();
        QTest::newRow("five digits") << "#2563E" << std::optional<RgbColor>();
        QTest::newRow("seven digits") << "#2563EB0" << std::optional<RgbColor>();
        QTest::newRow("space inside") << "#2563 EB" << std::optional<RgbColor>();
        QTest::newRow("empty") << "" << std::optional<RgbColor>();
        QTest::newRow("short form") << "#FFF" << std::optional<RgbColor>();
        QTest::newRow("alpha") << "#2563EBFF" << std::optional<RgbColor>();
        QTest::newRow("not hex") << "#GG63EB" << std::optional<RgbColor>();
        QTest::newRow("sign") << "-563EB" << std::optional<RgbColor>();
        QTest::newRow("full-width digits")
            << QString::fromUtf8("\uFF12\uFF15\uFF16\uFF13EB") << std::optional<RgbColor>();
    }

    void hexColors()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<RgbColor>, color);
        QCOMPARE(parseHexColor(text), color);
    }
};

QTEST_GUILESS_MAIN(TestCatalogs)
#include "tst_catalogs.moc"
