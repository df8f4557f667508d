/*
 * Tests a drop shadow widget that follows a card. A Scene builds a shown parent with three
 * children (a widget below, the card and a widget above) and casts the shadow onto the card. The
 * data-driven test changes the card in one of eight ways. It then checks that the shadow keeps the
 * card's parent, hidden state, place in the stacking order and the geometry that expected()
 * derives. Other tests check that the shadow is deleted with its card, lets input pass through,
 * and that render() and painted() give matching soft outlines.
 */
#include <array>
#include <cmath>
#include <memory>
#include <random>

#include <QPointer>
#include <QTest>
#include <QWidget>

#include "platform/gui/DropShadow.h"

using knackmap::platform::DropShadow;

namespace {

// The card's parent, a card on it and the card's shadow, shown.
struct Scene
{
    Scene()
    {
        parent.resize(600, 400);
        below = new QWidget(&parent);
        below->setGeometry(0, 0, 600, 400);
        card = new QWidget(&parent);
        card->setObjectName(QStringLiteral("card"));
        card->setGeometry(100, 80, 220, 140);
        above = new QWidget(&parent);
        above->setGeometry(500, 0, 50, 50);
        shadow = DropShadow::cast(card, style);
        parent.show();
    }

    // The card's rectangle grown by the blur's reach on every side, then moved by the offset. With
    // blur 16 the reach is 17 and the offset is (0, 5), so the card at (100, 80) sized 220x140
    // gives (83, 68) sized 254x174.
    QRect expected() const
    {
        const int reach = int(std::ceil(style.blurRadius)) + 1;
        return card->geometry().adjusted(-reach, -reach, reach, reach).translated(style.offset.toPoint());
    }
    // Whether the shadow lies right under the card among the parent's children.
    bool stackedUnderCard() const
    {
        // children() lists a widget's children from bottom to top of the stacking order, so "right
        // under the card" means the index just before it. The result is false if the shadow is not
        // a child here or is the last child.
        const QObjectList &children = card->parentWidget()->children();
        const qsizetype at = children.indexOf(shadow);
        return at >= 0 && at + 1 < children.size() && children.at(at + 1) == card;
    }

    DropShadow::Style style{QColor(0, 0, 0, 84), 16, QPointF(0, 5), 8};
    // Destroyed after the pointers declared below it, deleting all its children.
    QWidget parent;
    QWidget *below = nullptr;
    QWidget *card = nullptr;
    QWidget *above = nullptr;
    QPointer<DropShadow> shadow;
};

} // namespace

class DropShadowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsItsCard_data();
    void followsItsCard();
    void goesWithItsCard();
    void takesNoInput();
    void paintedAsIfRenderedWhole();
    void imageIsASoftOutline_data();
    void imageIsASoftOutline();
};

// Each row is a code that the switch in followsItsCard turns into one change to the card; 0 leaves
// it as cast.
void DropShadowTest::followsItsCard_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("as cast") << 0;
    QTest::newRow("moved") << 1;
    QTest::newRow("resized") << 2;
    QTest::newRow("hidden") << 3;
    QTest::newRow("hidden and shown again") << 4;
    QTest::newRow("raised") << 5;
    QTest::newRow("moved to another parent") << 6;
    QTest::newRow("lowered under a sibling") << 7;
}

// Wherever the card goes, its shadow lies under it, as large as its blur reaches, and only while it shows.
void DropShadowTest::followsItsCard()
{
    QFETCH(int, change);
    Scene scene;
    // A second shown parent for case 6, made in every row.
    QWidget otherParent;
    otherParent.resize(400, 300);
    otherParent.show();
    switch (change) {
    case 1:
        scene.card->move(30, 200);
        break;
    case 2:
        scene.card->resize(90, 300);
        break;
    case 3:
        scene.card->hide();
        break;
    case 4:
        scene.card->hide();
        scene.card->show();
        break;
    case 5:
        scene.card->raise();
        break;
    case 6:
        // Reparenting leaves a widget hidden, hence the show() that follows.
        scene.card->setParent(&otherParent);
        scene.card->move(10, 10);
        scene.card->show();
        break;
    case 7:
        // Takes the card to the bottom of the stack, so the shadow must move under it there too.
        scene.card->stackUnder(scene.below);
        break;
    default:
        break;
    }
    QVERIFY(scene.shadow);
    QCOMPARE(scene.shadow->parentWidget(), scene.card->parentWidget());
    QCOMPARE(scene.shadow->isHidden(), scene.card->isHidden());
    // Geometry and stacking are checked only while the card shows; a hidden card's shadow must be
    // hidden too.
    if (!scene.card->isHidden()) {
        QCOMPARE(scene.shadow->geometry(), scene.expected());
        QVERIFY(scene.stackedUnderCard());
    }
}

void DropShadowTest::goesWithItsCard()
{
    {
        Scene scene;
        delete scene.card;
        QVERIFY(!scene.shadow);
    }
    // A parent that deletes both, in either order, leaves nothing behind (the sanitizers watch).
    for (bool shadowFirst : {false, true}) {
        // The parent owns the card, and resetting it must delete the shadow as well.
        auto parent = std::make_unique<QWidget>();
        auto *card = new QWidget(parent.get());
        QPointer<DropShadow> shadow = DropShadow::cast(card, {});
        // Stacking the shadow under the card changes which of the two comes first in the parent's
        // child list, so both deletion orders are run.
        if (shadowFirst)
            shadow->stackUnder(card);
        parent.reset();
        QVERIFY(!shadow);
    }
}

void DropShadowTest::takesNoInput()
{
    Scene scene;
    QVERIFY(scene.shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(scene.shadow->focusPolicy(), Qt::NoFocus);
    // A point of the shadow outside the card belongs to what lies under it.
    const QPoint outside = scene.card->geometry().bottomLeft() + QPoint(4, 6);
    QVERIFY(scene.shadow->geometry().contains(outside));
    // childAt() skips widgets transparent for mouse events, so the point falls through the shadow
    // to the widget below.
    QCOMPARE(scene.parent.childAt(outside), scene.below);
}

void DropShadowTest::imageIsASoftOutline_data()
{
    QTest::addColumn<QSize>("card");
    QTest::addColumn<qreal>("blur");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QColor>("color");
    QTest::newRow("small card, no blur") << QSize(10, 6) << 0.0 << 1.0 << QColor(0, 0, 0, 84);
    QTest::newRow("card") << QSize(220, 140) << 16.0 << 1.0 << QColor(0, 0, 0, 84);
    QTest::newRow("card at 2x") << QSize(220, 140) << 16.0 << 2.0 << QColor(0, 0, 0, 84);
    QTest::newRow("card at 1.5x") << QSize(221, 139) << 18.0 << 1.5 << QColor(20, 40, 200, 255);
    QTest::newRow("tall panel") << QSize(320, 900) << 24.0 << 1.0 << QColor(0, 0, 0, 255);
    QTest::newRow("one point") << QSize(1, 1) << 12.0 << 1.0 << QColor(0, 0, 0, 255);
}

// The image has room for the whole blur: clear at its edges, darkest under the card, fading outwards,
// in valid premultiplied pixels of the shadow's colour.
void DropShadowTest::imageIsASoftOutline()
{
    QFETCH(QSize, card);
    QFETCH(qreal, blur);
    QFETCH(qreal, ratio);
    QFETCH(QColor, color);
    const DropShadow::Style style{color, blur, QPointF(0, 0), 6};
    const QImage image = DropShadow::render(card, style, ratio);
    const int reach = int(std::ceil(blur)) + 1;
    // The card plus the reach on each side, scaled by the ratio. For 220x140 at blur 16 and ratio
    // 2: (254x174) * 2 = 508x348.
    QCOMPARE(image.size(), (card + QSize(2 * reach, 2 * reach)) * ratio);
    QCOMPARE(image.devicePixelRatio(), ratio);
    const auto alphaAt = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };
    for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
                                QPoint(image.width() - 1, image.height() - 1)})
        QCOMPARE(alphaAt(corner.x(), corner.y()), 0);
    const int midY = image.height() / 2;
    int previous = -1;
    for (int x = 0; x <= image.width() / 2; ++x) {
        const int alpha = alphaAt(x, midY);
        QVERIFY2(alpha >= previous,
                 qPrintable(QStringLiteral("x %1: %2 after %3").arg(x).arg(alpha).arg(previous)));
        previous = alpha;
    }
    QVERIFY(previous > 0);
    QVERIFY(previous <= color.alpha());
    // Only a card wider and taller than four blur radii must reach within 2 of full alpha at its
    // centre. The one-point row (1 against 48) is exempt, while 220x140 at blur 16 (140 against
    // 64) is not.
    if (card.width() > 4 * blur && card.height() > 4 * blur)
        QVERIFY(previous >= color.alpha() - 2);
    // A premultiplied pixel never has a colour channel above its alpha.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY(qRed(pixel) <= qAlpha(pixel) && qGreen(pixel) <= qAlpha(pixel) &&
                    qBlue(pixel) <= qAlpha(pixel));
        }
    }
}

// A card larger than its corners takes a small card's shadow with the middle stretched; it must look as the
// shadow rendered whole at the card's size, at any size, blur, corner, offset and pixel ratio.
void DropShadowTest::paintedAsIfRenderedWhole()
{
    // A fixed seed makes the 40 rounds the same on every run.
    std::mt19937 random(777);
    const auto pick = [&random](auto... values) {
        const std::array all{values...};
        return all[std::uniform_int_distribution<size_t>(0, all.size() - 1)(random)];
    };
    for (int round = 0; round < 40; ++round) {
        const DropShadow::Style style{QColor(0, 0, 0, pick(84, 255)), pick(0.0, 8.0, 16.0, 24.0),
                                      QPointF(0, pick(0.0, 4.0, 4.5)), pick(0.0, 6.0, 12.0)};
        const qreal ratio = pick(1.0, 1.5, 2.0);
        const QSize card(std::uniform_int_distribution<int>(1, 420)(random),
                         std::uniform_int_distribution<int>(1, 300)(random));
        // render() is the reference drawn at full size; painted() is the stretched form that must
        // match it.
        const QImage whole = DropShadow::render(card, style, ratio);
        const QImage painted = DropShadow::painted(card, style, ratio);
        const QString context = QStringLiteral("round %1: %2x%3 at %4, blur %5, corner %6")
                                    .arg(round)
                                    .arg(card.width())
                                    .arg(card.height())
                                    .arg(ratio)
                                    .arg(style.blurRadius)
                                    .arg(style.cornerRadius);
        QVERIFY2(painted.size() == whole.size(), qPrintable(context));
        int worst = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                worst = std::max(worst, std::abs(qAlpha(whole.pixel(x, y)) - qAlpha(painted.pixel(x, y))));
        // No pixel's alpha may differ by more than 3 of 255.
        QVERIFY2(worst <= 3, qPrintable(context + QStringLiteral(": alpha off by %1").arg(worst)));
    }
}

QTEST_MAIN(DropShadowTest)
#include "tst_dropshadow.moc"
