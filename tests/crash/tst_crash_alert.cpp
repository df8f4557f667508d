/*
 * Checks the message box that announces a crash. For each upload outcome and saved flag,
 * CrashAlert::create must build a warning box titled "Application Error" with a single Ok button,
 * whose plain-text informative text is exactly CrashReporter::alertText for that case.
 * CrashAlert::show must return once the box is closed.
 */
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "crash/CrashAlert.h"

Q_DECLARE_METATYPE(CrashReporterUploadOutcome)

class TestCrashAlert : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs an outcome and a saved flag with one sentence the text must contain. notSent
    // appears twice because its wording depends on whether a report file exists.
    void alert_data()
    {
        QTest::addColumn<CrashReporterUploadOutcome>("outcome");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("not sent") << CrashReporterUploadOutcome::notSent << true
                                  << u"A crash report was saved"_qs;
        QTest::newRow("nothing saved")
            << CrashReporterUploadOutcome::notSent << false << u"No crash report could be saved."_qs;
        QTest::newRow("received") << CrashReporterUploadOutcome::received << true
                                  << u"The crash report was received and saved by Harnwick."_qs;
        QTest::newRow("emailed") << CrashReporterUploadOutcome::emailed << true
                                 << u"An update of the app will be available very soon."_qs;
    }

    void alert()
    {
        QFETCH(CrashReporterUploadOutcome, outcome);
        QFETCH(bool, saved);
        QFETCH(QString, sentence);
        // The caller owns the box through the unique_ptr and it is never shown here, so its
        // properties are read without running an event loop.
        const std::unique_ptr<QMessageBox> box = CrashAlert::create(outcome, saved);
        QCOMPARE(box->text(), u"Application Error");
        QCOMPARE(box->icon(), QMessageBox::Warning);
        // Comparing with alertText ties the box to the reporter's own wording, so the rows only
        // need one telling sentence rather than the whole text.
        QCOMPARE(box->informativeText(), CrashReporter::alertText(outcome, saved));
        QVERIFY(box->informativeText().contains(sentence));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->standardButton(box->buttons().first()), QMessageBox::Ok);
        // Only a report that exists may be announced as saved.
        QCOMPARE(box->informativeText().contains(u"saved on this computer"),
                 outcome == CrashReporterUploadOutcome::notSent && saved);
    }

    void showReturnsWhenClosed()
    {
        // show() blocks in its own loop until the box closes, so this timer clicks Ok from inside
        // that loop after 50 ms. If no modal box is active by then, nothing is clicked and the
        // test does not return.
        QTimer::singleShot(50, this, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Ok)->click();
        });
        CrashAlert::show(CrashReporterUploadOutcome::received, true);
    }
};

QTEST_MAIN(TestCrashAlert)
#include "tst_crash_alert.moc"
