#include <QTest>

#include "ServiceTestClient.h"

class TestPlaceholder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nothing() {}
};

QTEST_GUILESS_MAIN(TestPlaceholder)
#include "tst_sampleservice_enforcement.moc"
