/*
 * Tests flow placement in two ways. arrangeFlow works as a pure function from item sizes, spacing
 * and optional width and height bounds to item frames and a reported size. FlowLayout is checked
 * as a QLayout placing real widgets. In the expected results, items fill a row left to right and
 * wrap when the next one would pass the width. A new row starts below the tallest item of the row
 * above, plus the spacing.
 */
#include <QTest>
#include <QWidget>

#include "profile/FlowLayout.h"

using knackmap::profile::arrangeFlow;
using knackmap::profile::FlowArrangement;
using knackmap::profile::FlowLayout;

using OptionalInt = std::optional<int>;
// Registers std::optional<int> so QFETCH can carry an absent bound.
Q_DECLARE_METATYPE(OptionalInt)

class TestFlowLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arrangement_data()
    {
        QTest::addColumn<QList<QSize>>("items");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<OptionalInt>("width");
        QTest::addColumn<OptionalInt>("height");
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::addColumn<QSize>("reported");

        const QList<QSize> three{{40, 20}, {30, 10}, {50, 25}};
        QTest::newRow("no items, width")
            << QList<QSize>{} << 6 << OptionalInt(100) << OptionalInt() << QList<QPoint>{} << QSize(100, 0);
        QTest::newRow("no items, unbounded")
            << QList<QSize>{} << 6 << OptionalInt() << OptionalInt() << QList<QPoint>{} << QSize(0, 0);
        // x runs 0, 40+6=46, 46+30+6=82; width is 82+50=132 and height is the tallest item, 25.
        QTest::newRow("unbounded: one row") << three << 6 << OptionalInt() << OptionalInt()
                                            << QList<QPoint>{{0, 0}, {46, 0}, {82, 0}} << QSize(132, 25);
        // 40 + 6 + 30 = 76 fits exactly; the third item wraps below the taller first row.
        QTest::newRow("exact fit stays") << three << 6 << OptionalInt(76) << OptionalInt()
                                         << QList<QPoint>{{0, 0}, {46, 0}, {0, 26}} << QSize(76, 51);
        // 76 is needed for two items, so the second wraps to y 20+6=26. The third needs
        // 30+6+50=86, so it wraps to 26+10+6=42, and the height is 42+25=67.
        QTest::newRow("one short wraps") << three << 6 << OptionalInt(75) << OptionalInt()
                                         << QList<QPoint>{{0, 0}, {0, 26}, {0, 42}} << QSize(75, 67);
        // An item wider than the bound still stays first in its row at x 0; the reported width
        // stays 100, and the next row starts at 10+4=14.
        QTest::newRow("oversized first item stays")
            << QList<QSize>{{200, 10}, {20, 10}} << 4 << OptionalInt(100) << OptionalInt()
            << QList<QPoint>{{0, 0}, {0, 14}} << QSize(100, 24);
        // A wide item after another goes to a row of its own, and the item after it starts a new
        // row too: y 0, 14, 28, height 38.
        QTest::newRow("oversized later item gets its own row")
            << QList<QSize>{{20, 10}, {200, 10}, {20, 10}} << 4 << OptionalInt(100) << OptionalInt()
            << QList<QPoint>{{0, 0}, {0, 14}, {0, 28}} << QSize(100, 38);
        // The positions match the "one short wraps" row; only the reported height is cut to 30.
        QTest::newRow("height caps the report only")
            << three << 6 << OptionalInt(75) << OptionalInt(30) << QList<QPoint>{{0, 0}, {0, 26}, {0, 42}}
            << QSize(75, 30);
        // 10+10 fits in 20 exactly, and the third item goes below the first row's tallest item,
        // 12.
        QTest::newRow("zero spacing")
            << QList<QSize>{{10, 10}, {10, 12}, {10, 10}} << 0 << OptionalInt(20) << OptionalInt()
            << QList<QPoint>{{0, 0}, {10, 0}, {0, 12}} << QSize(20, 22);
    }
    void arrangement()
    {
        QFETCH(QList<QSize>, items);
        QFETCH(int, spacing);
        QFETCH(OptionalInt, width);
        QFETCH(OptionalInt, height);
        QFETCH(QList<QPoint>, positions);
        QFETCH(QSize, reported);

        const FlowArrangement result = arrangeFlow(items, spacing, width, height);
        QCOMPARE(result.frames.size(), items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(result.frames.at(i).topLeft(), positions.at(i));
            // Frames keep the items' ideal sizes; nothing is stretched to fill a row.
            QCOMPARE(result.frames.at(i).size(), items.at(i)); // items keep their ideal size
        }
        QCOMPARE(result.reportedSize, reported);
    }

    void layoutPlacesWidgets()
    {
        QWidget host;
        auto *layout = new FlowLayout(6, &host);
        QList<QWidget *> children;
        for (const QSize size : {QSize(40, 20), QSize(30, 10), QSize(50, 25)}) {
            auto *child = new QWidget(&host);
            child->setFixedSize(size);
            layout->addWidget(child);
            children.append(child);
        }
        auto *hidden = new QWidget(&host);
        hidden->setFixedSize(500, 500);
        layout->addWidget(hidden);
        // A hidden widget that is 500 by 500 would change every number below if it were placed.
        hidden->hide(); // hidden widgets take no place

        QVERIFY(layout->hasHeightForWidth());
        // Width 76 gives the two-row "exact fit" arrangement, 51 high; width 1000 puts all three
        // items in one row, 25 high.
        QCOMPARE(layout->heightForWidth(76), 51);
        QCOMPARE(layout->heightForWidth(1000), 25);
        QCOMPARE(layout->sizeHint(), QSize(132, 25));
        // Equals the widest visible item, which is 50 by 25.
        QCOMPARE(layout->minimumSize(), QSize(50, 25));

        // The rectangle's origin is added to each frame: the second widget lands at 10+46=56, and
        // the third at y 5+26=31.
        layout->setGeometry(QRect(10, 5, 76, 51));
        QCOMPARE(children.at(0)->geometry(), QRect(10, 5, 40, 20));
        QCOMPARE(children.at(1)->geometry(), QRect(56, 5, 30, 10));
        QCOMPARE(children.at(2)->geometry(), QRect(10, 31, 50, 25));
    }
};

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
