/*
 * Checks the compile-time configuration constants. Every service address must parse in strict mode
 * as an absolute http or https URL that has a host. The API base must end in the protocol version
 * path. The version string needs at least two dotted parts, and the app header value must not be
 * empty.
 */
#include <QTest>
#include <QUrl>

#include "KnackmapConfig.h"

using namespace knackmap::config;

class TestConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressesAreAbsoluteHttpUrls_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("api") << QString::fromUtf8(kApiBaseUrl);
        QTest::newRow("maker") << QString::fromUtf8(kMakerSiteUrl);
        QTest::newRow("product") << QString::fromUtf8(kProductSiteUrl);
        QTest::newRow("companion") << QString::fromUtf8(kCompanionAppUrl);
        QTest::newRow("geocoder") << QString::fromUtf8(kGeocoderUrl);
    }

    void addressesAreAbsoluteHttpUrls()
    {
        QFETCH(QString, address);
        // StrictMode makes isValid fail on characters that tolerant parsing would quietly correct,
        // and QVERIFY2 prints the failing address.
        const QUrl url(address, QUrl::StrictMode);
        QVERIFY2(url.isValid(), qPrintable(address));
        QVERIFY(url.scheme() == u"https" || url.scheme() == u"http");
        QVERIFY(!url.host().isEmpty());
    }

    void apiBaseNamesTheProtocolVersion() { QVERIFY(QString::fromUtf8(kApiBaseUrl).endsWith(u"/api/v110")); }

    void versionIsDotted()
    {
        // For example, a version of "1.4" splits into two parts and passes, while "14" gives one
        // part and fails.
        QVERIFY(QString::fromUtf8(kVersion).split(u'.').size() >= 2);
        QVERIFY(!QString::fromUtf8(kAppHeaderValue).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
