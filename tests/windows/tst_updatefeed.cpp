/*
 * Tests the network-free parts of the update check: parsing feed text into UpdateInfo, comparing
 * version strings, reading version pieces, choosing a download URL and judging a raw body into an
 * UpdateCheckOutcome. The feed comes in three forms: a pipe form of version, type, notes and URL,
 * a colon form of version and notes, and a bare version. A version is compared piece by piece as
 * whole numbers, with unreadable pieces dropped and missing pieces counted as zero. Each behaviour
 * is a data-driven test whose rows set out the accepted and rejected cases.
 */
#include <QtTest>

#include "windows/UpdateChecker.h"
#include "windows/UpdateInfo.h"

#include "KnackmapConfig.h"

using namespace knackmap::windows;

// Lets UpdateType be a QTest data column.
Q_DECLARE_METATYPE(knackmap::windows::UpdateType)

class UpdateFeedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesFeed_data();
    void parsesFeed();
    void rejectsFeed_data();
    void rejectsFeed();
    void everyParseHasItsOwnId();
    void parsesHugeFeedWithoutLosingIt();

    void comparesVersions_data();
    void comparesVersions();
    void readsVersionPiecesStrictly_data();
    void readsVersionPiecesStrictly();

    void resolvesDownloadURL_data();
    void resolvesDownloadURL();
    void fallsBackToTheDownloadPage();

    void judgesFeedBody_data();
    void judgesFeedBody();
};

// Pipe pieces are trimmed. Only "Major" and "Patch" in that exact case pick a type other than
// minor, so "patch", "Beta" and a missing type all give minor. Empty or missing notes parse as
// absent.
void UpdateFeedTest::parsesFeed_data()
{
    QTest::addColumn<QString>("feed");
    QTest::addColumn<QString>("version");
    QTest::addColumn<UpdateType>("type");
    QTest::addColumn<QString>("notes"); // "<none>" when absent
    QTest::addColumn<QString>("downloadURL");

    const QString none = QStringLiteral("<none>");
    QTest::newRow("pipe, all four") << "2.0.0|Major|Bug fixes: faster map|https://example.org/k.dmg"
                                    << "2.0.0" << UpdateType::major << "Bug fixes: faster map"
                                    << "https://example.org/k.dmg";
    QTest::newRow("pipe, pieces trimmed") << " 2.1 | Patch |  notes \n | https://x.org/a "
                                          << "2.1" << UpdateType::patch << "notes"
                                          << "https://x.org/a";
    QTest::newRow("pipe, unknown type") << "2.0|Beta"
                                        << "2.0" << UpdateType::minor << none << "";
    QTest::newRow("pipe, lower-case type") << "2.0|patch"
                                           << "2.0" << UpdateType::minor << none << "";
    QTest::newRow("pipe, explicit minor") << "2.0|Minor|n"
                                          << "2.0" << UpdateType::minor << "n"
                                          << "";
    QTest::newRow("pipe, empty pieces") << "2.0||"
                                        << "2.0" << UpdateType::minor << none << "";
    // Pieces after the fourth are ignored.
    QTest::newRow("pipe, extra pieces ignored") << "3.1|Major|n|u|more|pieces"
                                                << "3.1" << UpdateType::major << "n"
                                                << "u";
    QTest::newRow("pipe, empty URL piece") << "3.1|Major|n|"
                                           << "3.1" << UpdateType::major << "n"
                                           << "";
    QTest::newRow("colon") << "1.2.0: Fixes: more fixes"
                           << "1.2.0" << UpdateType::minor << "Fixes: more fixes"
                           << "";
    QTest::newRow("colon, no notes") << "1.2.0:"
                                     << "1.2.0" << UpdateType::minor << none << "";
    // A leading colon is skipped, and the version runs up to the next colon.
    QTest::newRow("colon, leading colon") << ":1.3: notes"
                                          << "1.3" << UpdateType::minor << "notes"
                                          << "";
    // The split is at the first colon after the version, so a second colon stays in the notes.
    QTest::newRow("colon, doubled colon keeps the rest") << "1.3::x"
                                                         << "1.3" << UpdateType::minor << ":x"
                                                         << "";
    // Notes that are blank after trimming count as absent.
    QTest::newRow("colon, blank notes") << "1.3:   "
                                        << "1.3" << UpdateType::minor << none << "";
    QTest::newRow("bare") << "1.2"
                          << "1.2" << UpdateType::minor << none << "";
    QTest::newRow("bare, surrounding whitespace") << "\n\t 1.2.3 \r\n"
                                                  << "1.2.3" << UpdateType::minor << none << "";
    // Letters are kept in the version; the only requirement these rows show is a dot.
    QTest::newRow("bare, letters in version") << "release1.2"
                                              << "release1.2" << UpdateType::minor << none << "";
}

void UpdateFeedTest::parsesFeed()
{
    QFETCH(QString, feed);
    QFETCH(QString, version);
    QFETCH(UpdateType, type);
    QFETCH(QString, notes);
    QFETCH(QString, downloadURL);

    const std::optional<UpdateInfo> info = UpdateInfo::parse(feed);
    QVERIFY(info);
    QCOMPARE(info->version, version);
    QCOMPARE(info->type, type);
    QCOMPARE(info->releaseNotes.value_or(QStringLiteral("<none>")), notes);
    QCOMPARE(info->downloadURL, downloadURL);
    // Every successful parse carries a non-null id.
    QVERIFY(!info->id.isNull());
}

// A version without a dot is rejected in every form, and so is empty or blank text.
void UpdateFeedTest::rejectsFeed_data()
{
    QTest::addColumn<QString>("feed");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks and newlines") << " \n\t \r\n ";
    QTest::newRow("pipe, version without dot") << "2|Major";
    QTest::newRow("pipe, empty version") << "|2.0";
    QTest::newRow("pipe only") << "|";
    QTest::newRow("colon, version without dot") << "2: notes";
    QTest::newRow("colon only") << ":";
    QTest::newRow("bare without dot") << "2";
    // Rejected as bare text, since it has no dot to make a version.
    QTest::newRow("html error page") << "<html><body>Not here</body></html>";
}

void UpdateFeedTest::rejectsFeed()
{
    QFETCH(QString, feed);
    QVERIFY(!UpdateInfo::parse(feed));
}

// The id takes part in equality, so two parses of identical text never compare equal.
void UpdateFeedTest::everyParseHasItsOwnId()
{
    const auto first = UpdateInfo::parse(QStringLiteral("2.0|Major"));
    const auto second = UpdateInfo::parse(QStringLiteral("2.0|Major"));
    QVERIFY(first && second);
    QVERIFY(first->id != second->id);
    QVERIFY(*first != *second);
}

void UpdateFeedTest::parsesHugeFeedWithoutLosingIt()
{
    // The fetch refuses large bodies; the parser itself must still cope with long text.
    const QString notes(2'000'000, u'x');
    const auto info = UpdateInfo::parse(u"9.9|Major|" + notes + u"|https://example.org/");
    QVERIFY(info);
    QCOMPARE(info->releaseNotes->size(), notes.size());
    // Two million pipes leave an empty version, which is rejected.
    QVERIFY(!UpdateInfo::parse(QString(2'000'000, u'|')));
}

void UpdateFeedTest::comparesVersions_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");

    QTest::newRow("equal") << "1.1.2"
                           << "1.1.2" << false;
    QTest::newRow("trailing zero is equal") << "1.1.2.0"
                                            << "1.1.2" << false;
    QTest::newRow("shorter current padded") << "1.1.2"
                                            << "1.1.2.0" << false;
    QTest::newRow("older patch") << "1.1.1"
                                 << "1.1.2" << false;
    QTest::newRow("newer patch") << "1.1.3"
                                 << "1.1.2" << true;
    QTest::newRow("newer minor, shorter") << "1.2"
                                          << "1.1.2" << true;
    QTest::newRow("newer major") << "2.0"
                                 << "1.1.2" << true;
    QTest::newRow("numeric, not text") << "1.10"
                                       << "1.9" << true;
    QTest::newRow("numeric, not text, reversed") << "1.9"
                                                 << "1.10" << false;
    // "release1" is unreadable and dropped, leaving [2] against [1,1,2], and 2 beats 1.
    QTest::newRow("unreadable first piece dropped") << "release1.2"
                                                    << "1.1.2" << true;
    QTest::newRow("both empty") << ""
                                << "" << false;
    // Both sides read as no numbers at all, so the versions are equal and neither is newer.
    QTest::newRow("nothing readable on either side") << "a.b"
                                                     << "c.d" << false;
    QTest::newRow("candidate unreadable") << "beta"
                                          << "1.0" << false;
    // "x" reads as empty, which pads to zeros, so 0.1 is newer.
    QTest::newRow("current unreadable") << "0.1"
                                        << "x" << true;
    // Signs are kept: [1,-1] is less than [1,0].
    QTest::newRow("negative pieces") << "1.-1"
                                     << "1.0" << false;
    QTest::newRow("plus sign") << "1.+2"
                               << "1.1" << true;
    // The overflowing first piece is dropped, leaving [1] against [1,0], which is equal.
    QTest::newRow("overflowing piece dropped") << "99999999999999999999.1"
                                               << "1.0" << false;
    // The largest qint64 still reads and compares correctly against the value one below it.
    QTest::newRow("largest piece") << "9223372036854775807"
                                   << "9223372036854775806" << true;
}

void UpdateFeedTest::comparesVersions()
{
    QFETCH(QString, candidate);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(UpdateChecker::isVersionNewerThan(candidate, current), newer);
}

// The version is split on dots. A piece is kept only if it is ASCII digits with at most one
// leading sign and fits in qint64; spaces are not trimmed, so a spaced piece is dropped.
void UpdateFeedTest::readsVersionPiecesStrictly_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QList<qint64>>("numbers");

    QTest::newRow("plain") << "1.2.3" << QList<qint64>{1, 2, 3};
    QTest::newRow("empty pieces dropped") << "1..3." << QList<qint64>{1, 3};
    // The pieces are " ", "1 ", " 2" and "3", and only "3" has no space.
    QTest::newRow("blank and spaced pieces dropped") << " .1 . 2.3" << QList<qint64>{3};
    QTest::newRow("lone signs dropped") << "+.-.4" << QList<qint64>{4};
    QTest::newRow("double sign dropped") << "--1.+-2.5" << QList<qint64>{5};
    QTest::newRow("signs kept") << "+7.-8" << QList<qint64>{7, -8};
    QTest::newRow("leading zeros") << "007.010" << QList<qint64>{7, 10};
    // The smallest qint64 fits, so it is kept.
    QTest::newRow("smallest") << "-9223372036854775808" << QList<qint64>{std::numeric_limits<qint64>::min()};
    // One above the largest qint64 overflows and is dropped, while the next piece survives.
    QTest::newRow("overflow dropped") << "9223372036854775808.1" << QList<qint64>{1};
    QTest::newRow("non-ASCII digits dropped") << QString::fromUtf8("\u0663.2") << QList<qint64>{2};
}

void UpdateFeedTest::readsVersionPiecesStrictly()
{
    QFETCH(QString, version);
    QFETCH(QList<qint64>, numbers);
    QCOMPARE(UpdateChecker::versionNumbers(version), numbers);
}

// Only http and https addresses, with the scheme in any case and surrounding spaces trimmed, are
// used; anything else resolves to the product site's download page.
void UpdateFeedTest::resolvesDownloadURL_data()
{
    QTest::addColumn<QString>("downloadURL");
    QTest::addColumn<QUrl>("resolved");

    const QUrl fallback(QString::fromUtf8(knackmap::config::kProductSiteUrl) + u"/download");
    QTest::newRow("https") << "https://example.org/Knackmap-2.dmg"
                           << QUrl(u"https://example.org/Knackmap-2.dmg"_qs);
    QTest::newRow("http, upper-case scheme, trimmed")
        << "  HTTP://example.org/a  " << QUrl(u"http://example.org/a"_qs);
    QTest::newRow("empty") << "" << fallback;
    QTest::newRow("ftp") << "ftp://example.org/a.dmg" << fallback;
    QTest::newRow("no scheme") << "example.org/a.dmg" << fallback;
    QTest::newRow("file") << "file:///etc/passwd" << fallback;
    QTest::newRow("javascript") << "javascript:alert(1)" << fallback;
    // A string QUrl cannot parse also falls back instead of failing.
    QTest::newRow("unparsable") << "https://exa mple.org/[" << fallback;
}

void UpdateFeedTest::resolvesDownloadURL()
{
    QFETCH(QString, downloadURL);
    QFETCH(QUrl, resolved);
    // Only the version and the download address are set; the other fields keep their defaults.
    UpdateInfo info;
    info.version = QStringLiteral("2.0");
    info.downloadURL = downloadURL;
    QCOMPARE(UpdateChecker::resolvedDownloadURL(info), std::optional<QUrl>(resolved));
}

void UpdateFeedTest::fallsBackToTheDownloadPage()
{
    // The product site's download page serves every system; no platform's package file is guessed.
    const QUrl page(QString::fromUtf8(knackmap::config::kProductSiteUrl) + u"/download");
    QCOMPARE(UpdateChecker::fallbackDownloadURL(), std::optional<QUrl>(page));
}

// Kinds are stored as ints so the enum needs no metatype. A message appears only for failures.
void UpdateFeedTest::judgesFeedBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("currentVersion");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");

    const int available = int(UpdateCheckOutcome::Kind::updateAvailable);
    const int failed = int(UpdateCheckOutcome::Kind::checkFailed);
    const int upToDate = int(UpdateCheckOutcome::Kind::upToDate);
    QTest::newRow("newer") << QByteArray("1.1.3\n") << "1.1.2" << available << QString();
    QTest::newRow("same") << QByteArray("1.1.2") << "1.1.2" << upToDate << QString();
    QTest::newRow("same with trailing zero") << QByteArray("1.1.2.0") << "1.1.2" << upToDate << QString();
    QTest::newRow("older") << QByteArray("1.1.1") << "1.1.2" << upToDate << QString();
    // A blank running version compares as 1.1.2, so 1.1.2 is up to date and 1.1.3 is newer.
    QTest::newRow("blank running version uses 1.1.2") << QByteArray("1.1.2") << "" << upToDate << QString();
    QTest::newRow("blank running version, newer feed") << QByteArray("1.1.3") << "" << available << QString();
    QTest::newRow("invalid feed") << QByteArray("2|Major") << "1.1.2" << failed
                                  << "Invalid update feed format.";
    // An empty body decodes but fails to parse, so it is a format failure, not a read failure.
    QTest::newRow("empty body") << QByteArray() << "1.1.2" << failed << "Invalid update feed format.";
    QTest::newRow("not UTF-8") << QByteArray("2.0\xff\xfe") << "1.1.2" << failed
                               << "Could not read the update information.";
    // Valid multibyte UTF-8 in the notes decodes normally.
    QTest::newRow("UTF-8 notes") << QByteArray("2.0|Major|Schnellere Karte \xc3\xa4") << "1.1.2" << available
                                 << QString();
}

void UpdateFeedTest::judgesFeedBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, currentVersion);
    QFETCH(int, kind);
    QFETCH(QString, message);

    const UpdateCheckOutcome outcome = UpdateChecker::outcomeForFeedBody(body, currentVersion);
    QCOMPARE(int(outcome.kind), kind);
    QCOMPARE(outcome.message, message);
    // Update info is present only when the outcome is updateAvailable.
    QCOMPARE(outcome.info.has_value(), kind == int(UpdateCheckOutcome::Kind::updateAvailable));
}

// No widgets are created here, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(UpdateFeedTest)
#include "tst_updatefeed.moc"
