/*
 * Checks which URLs openExternalURL passes to the handler set by setExternalURLHandler. Every row
 * expected to open is accepted by isOpenableExternalURL and passed on once, unchanged; every other
 * row is refused without calling the handler. A handler that returns false makes an allowed open
 * fail.
 */
#include <QTest>
#include <QUrl>

#include "platform/gui/ExternalUrl.h"

using namespace knackmap::platform;

class TestExternalUrl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Clears the handler after each test, so a handler capturing one test's local list never
    // outlives it.
    void cleanup() { setExternalURLHandler({}); }

    void allowList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.org/me" << true;
        QTest::newRow("http") << "http://example.org" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.org" << true;
        QTest::newRow("mailto") << "mailto:someone@example.org" << true;
        QTest::newRow("mailto without address") << "mailto:" << false;
        QTest::newRow("http without host") << "http:///etc/passwd" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("ftp") << "ftp://example.org/x" << false;
        QTest::newRow("custom app scheme") << "slack://open" << false;
        QTest::newRow("ssh") << "ssh://example.org" << false;
        QTest::newRow("relative") << "example.org/me" << false;
        QTest::newRow("empty") << "" << false;
    }
    void allowList()
    {
        QFETCH(QString, text);
        QFETCH(bool, opens);
        QList<QUrl> opened;
        // Records each URL it receives and reports success, so the outcome depends only on the
        // allow list.
        setExternalURLHandler([&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        const QUrl url(text);
        QCOMPARE(isOpenableExternalURL(url), opens);
        QCOMPARE(openExternalURL(url), opens);
        QCOMPARE(opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(opened.first(), url);
    }

    void handlerFailureIsReported()
    {
        // Even an allowed URL fails when the handler reports it could not open it.
        setExternalURLHandler([](const QUrl &) { return false; });
        QVERIFY(!openExternalURL(QUrl(QStringLiteral("https://example.org"))));
    }
};

QTEST_GUILESS_MAIN(TestExternalUrl)
#include "tst_externalurl.moc"
