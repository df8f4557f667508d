// HEIC pictures through libheif: upright as their boxes say, within the memory they may take.
#include <QPainter>
#include <QtTest>

#include "platform/gui/HeifImageReader.h"
#include "support/HeicBytes.h"
#include "support/ImageBytes.h"

using knackmap::platform::HeifImageReader;

namespace {
// 96 by 64, white with a red top-left quarter.
QImage marked()
{
    // The red top-left quarter shows where that corner went once the orientation is applied.
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 48, 32, QColor(220, 30, 30));
    return picture;
}

bool isRed(QRgb pixel)
{
    // Loose thresholds, so a lossy encoding still counts as red while white fails on green and
    // blue.
    return qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}
} // namespace

class TestHeifImageReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reads_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QSize>("size"); // invalid: refused
        QTest::addColumn<QPoint>("markQuarter");
        const qint64 plenty = 64 * 1024 * 1024;
        // EXIF orientation values: 6 takes the top-left corner to the top-right, 8 takes it to the
        // bottom-left, and 2 mirrors it to the top-right.
        QTest::newRow("upright") << 1 << plenty << QSize(96, 64) << QPoint(0, 0);
        QTest::newRow("turned 90° clockwise") << 6 << plenty << QSize(64, 96) << QPoint(1, 0);
        QTest::newRow("turned 90° counter-clockwise") << 8 << plenty << QSize(64, 96) << QPoint(0, 1);
        QTest::newRow("mirrored") << 2 << plenty << QSize(96, 64) << QPoint(1, 0);
        // 96 x 64 pixels at 4 bytes each is 24576 bytes. The limit is inclusive, so one byte less
        // is refused.
        QTest::newRow("exactly at the memory limit")
            << 1 << qint64(96 * 64 * 4) << QSize(96, 64) << QPoint(0, 0);
        QTest::newRow("over the memory limit") << 1 << qint64(96 * 64 * 4 - 1) << QSize() << QPoint();
    }
    void reads()
    {
        QFETCH(int, orientation);
        QFETCH(qint64, limit);
        QFETCH(QSize, size);
        QFETCH(QPoint, markQuarter);
        const QByteArray file = testsupport::heicBytes(marked(), orientation);
        QVERIFY(HeifImageReader::canRead(file));
        HeifImageReader reader;
        const QImage image = reader.read(file, limit);
        // Success comes with an empty error string and refusal with a message.
        QCOMPARE(reader.errorString().isEmpty(), size.isValid());
        if (!size.isValid()) {
            QVERIFY(image.isNull());
            return;
        }
        QCOMPARE(image.size(), size);
        // Samples the centre of each quarter: for 96x64, x at 24 and 72 and y at 16 and 48. Only
        // the quarter named by markQuarter may be red.
        for (int qx = 0; qx < 2; ++qx)
            for (int qy = 0; qy < 2; ++qy)
                QCOMPARE(
                    isRed(image.pixel(image.width() * (2 * qx + 1) / 4, image.height() * (2 * qy + 1) / 4)),
                    QPoint(qx, qy) == markQuarter);
    }

    void refusesWhatIsNotAWholeHeifFile()
    {
        const QByteArray file = testsupport::heicBytes(marked());
        QVERIFY(!HeifImageReader::canRead(testsupport::pngBytes(marked())));
        QVERIFY(!HeifImageReader::canRead(file.left(8)));
        HeifImageReader reader;
        // A truncated file must give a null image with an error message, and so must filler bytes.
        QVERIFY(reader.read(file.left(file.size() / 2), 64 * 1024 * 1024).isNull());
        QVERIFY(!reader.errorString().isEmpty());
        QVERIFY(reader.read(QByteArray(4096, 'x'), 64 * 1024 * 1024).isNull());
    }
};

QTEST_GUILESS_MAIN(TestHeifImageReader)
#include "tst_heifimagereader.moc"
