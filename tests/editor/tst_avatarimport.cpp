/*
 * Hands the same picture bytes to both avatar entry points, once from memory and once through a
 * file in a temporary folder. It checks that the two agree on whether the picture is refused and,
 * when it is accepted, that both JPEGs decode to the expected size. The rows cover an ordinary
 * photo, one larger than an avatar, and headers claiming sizes beyond the pixel budget.
 */
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "profile/editor/AvatarImport.h"
#include "support/ImageBytes.h"

using namespace knackmap::editor;

// The picture a member chooses becomes the avatar's JPEG bytes, from a file or from memory alike.
class AvatarImportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void staysWithinItsBudget_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("expected"); // invalid: refused

        QImage photo(800, 600, QImage::Format_RGB32);
        photo.fill(QColor(200, 90, 40));
        QTest::newRow("a photo") << testsupport::jpegBytes(photo) << QSize(800, 600);
        // The expected 1024 x 512 halves 2048 x 1024, keeping the 2:1 aspect with the longer side
        // at 1024.
        QTest::newRow("a photo larger than an avatar")
            << testsupport::pngBytes(QSize(2048, 1024), Qt::darkGreen) << QSize(1024, 512);
        // 8192 x 8192 four-byte pixels are the budget; one row more is refused before anything is read.
        QTest::newRow("one row past the budget")
            << testsupport::pngClaimingSize(QSize(8192, 8193)) << QSize();
        QTest::newRow("a gigapixel") << testsupport::pngClaimingSize(QSize(40000, 40000)) << QSize();
    }
    void staysWithinItsBudget()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, expected);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("picture"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        const std::optional<QByteArray> fromData = makeJPEGAvatarDataFromData(bytes);
        const std::optional<QByteArray> fromFile = makeJPEGAvatarData(path);
        // An invalid expected size marks a refusal, and both entry points must refuse together.
        QCOMPARE(fromData.has_value(), expected.isValid());
        QCOMPARE(fromFile.has_value(), expected.isValid());
        if (!expected.isValid())
            return;
        // Decoding the returned bytes as JPEG checks their format and their dimensions in one
        // step.
        QCOMPARE(QImage::fromData(*fromData, "JPEG").size(), expected);
        QCOMPARE(QImage::fromData(*fromFile, "JPEG").size(), expected);
    }
};

QTEST_MAIN(AvatarImportTest)
#include "tst_avatarimport.moc"
