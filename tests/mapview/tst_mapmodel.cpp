/*
 * Tests MapModel by building instances on the stack and watching them through counters captured by
 * the onChanged and onRetitled hooks. The tests then read the public entries and groups vectors
 * directly. Removal leaves dead slots in entries, so the tests check entry numbers as well as
 * counts. groupAll gives the live entries one group so that rebuildGroup has something to index.
 * One annotation is shared between several models, and between a model and the code that outlives
 * it, to show that change reports follow membership.
 */
#include <memory>
#include <vector>

#include <QTest>

#include "platform/map/MapModel.h"
#include "support/EventNet.h"

using namespace mapview;

// The map's data without a widget: entries, groups, index builds and what annotations report.
class MapModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addAndRemoveKeepEntries();
    void changesReachTheModelsHoldingTheAnnotation();
    void annotationOnSeveralModels();
    void annotationTexts();
    void indexBuilds_data();
    void indexBuilds();
    void goneModelHearsNothing();
};

namespace {

// Only positions matter to these tests, so annotations are made from a coordinate alone.
MapAnnotationPtr annotationAt(double latitude, double longitude)
{
    return std::make_shared<MapAnnotation>(Coordinate{latitude, longitude});
}

// Puts every annotation of the model in the group of the identifier.
int groupAll(MapModel &model, const QString &identifier)
{
    // Only live entries are grouped, because removed slots stay in entries with alive cleared.
    const int group = model.groupFor(identifier);
    for (size_t entry = 0; entry < model.entries.size(); ++entry) {
        if (model.entries[entry].alive)
            model.setGroup(int(entry), group);
    }
    return group;
}

} // namespace

void MapModelTest::addAndRemoveKeepEntries()
{
    MapModel model;
    const MapAnnotationPtr first = annotationAt(47, 8);
    const MapAnnotationPtr second = annotationAt(48, 9);
    const MapAnnotationPtr third = annotationAt(49, 10);
    // Each new annotation gets a non-negative entry index.
    for (const MapAnnotationPtr &a : {first, second, third})
        QVERIFY(model.add(a) >= 0);
    QCOMPARE(model.add(second), -1); // already there
    // A null annotation is refused with -1, the same answer as a duplicate.
    QCOMPARE(model.add(nullptr), -1);
    QCOMPARE(model.count(), 3);

    const int secondEntry = model.entryOf(second.get());
    // remove takes an entry index, not the annotation, so the index is looked up first.
    model.remove(secondEntry);
    QCOMPARE(model.entryOf(second.get()), -1);
    QCOMPARE(model.count(), 2);
    // The slot stays in entries, marked dead, so the other entries keep their indices.
    QVERIFY(!model.entries[size_t(secondEntry)].alive);
    // The place is taken again; the others keep theirs.
    const int firstEntry = model.entryOf(first.get());
    const MapAnnotationPtr fourth = annotationAt(50, 11);
    // The next add reuses the freed slot rather than appending.
    QCOMPARE(model.add(fourth), secondEntry);
    QCOMPARE(model.entryOf(first.get()), firstEntry);
    QCOMPARE(model.entries[size_t(secondEntry)].annotation, fourth);

    // One annotation in two models has an entry in each.
    MapModel other;
    // Each model numbers its own entries from zero, so the shared annotation is entry 0 in other
    // whatever its index in model.
    QCOMPARE(other.add(first), 0);
    model.remove(model.entryOf(first.get()));
    QCOMPARE(other.entryOf(first.get()), 0);
    QCOMPARE(model.entryOf(first.get()), -1);
}

void MapModelTest::changesReachTheModelsHoldingTheAnnotation()
{
    MapModel model;
    MapModel other;
    int changes = 0;
    int otherChanges = 0;
    QList<MapAnnotation *> retitled;
    model.onChanged = [&changes] { ++changes; };
    other.onChanged = [&otherChanges] { ++otherChanges; };
    model.onRetitled = [&retitled](MapAnnotation *a) { retitled.append(a); };
    const MapAnnotationPtr pin = annotationAt(47, 8);
    const MapAnnotationPtr elsewhere = annotationAt(10, 10);
    model.add(pin);
    other.add(elsewhere);
    const int group = groupAll(model, QStringLiteral("pins"));
    // Clearing the flag here means the check below passes only if the coordinate change itself
    // marks the group dirty.
    model.groups[size_t(group)].dirty = false;

    pin->setCoordinate({46, 7});
    // Only the model holding pin hears of the move: changes becomes 1 and otherChanges stays 0.
    QCOMPARE(changes, 1);
    QCOMPARE(otherChanges, 0);
    QVERIFY(model.groups[size_t(group)].dirty);
    // The entry's stored map point is recomputed from the new coordinate.
    QCOMPARE(model.entries[size_t(model.entryOf(pin.get()))].point, mapPointForCoordinate({46, 7}));
    pin->setTitle(QStringLiteral("Moved"));
    // Title changes go to onRetitled with the annotation's raw pointer, once per change.
    QCOMPARE(retitled, QList<MapAnnotation *>{pin.get()});

    // Once removed, the annotation's changes are no longer the model's.
    model.remove(model.entryOf(pin.get()));
    pin->setCoordinate({45, 6});
    // Still 1, so the move after removal reached no hook.
    QCOMPARE(changes, 1);
}

void MapModelTest::annotationOnSeveralModels()
{
    // The first model an annotation joins is kept inline, the others apart: leaving in any order keeps
    // each remaining model's entry and its changes.
    MapModel models[3];
    // One counter per model, indexed like models.
    int changes[3] = {0, 0, 0};
    for (int m = 0; m < 3; ++m)
        models[m].onChanged = [&changes, m] { ++changes[m]; };
    // The fillers put the pin at a different entry in each model (0, 1 and 2), so every entryOf
    // check below also tells the models apart.
    const MapAnnotationPtr filler = annotationAt(0, 0);
    models[1].add(filler);
    models[2].add(filler);
    models[2].add(annotationAt(1, 1));
    const MapAnnotationPtr pin = annotationAt(47, 8);
    QCOMPARE(models[0].add(pin), 0);
    QCOMPARE(models[1].add(pin), 1);
    QCOMPARE(models[2].add(pin), 2);
    // Adding again to a model that already holds the pin is refused.
    QCOMPARE(models[1].add(pin), -1);

    pin->setCoordinate({46, 7});
    // A single coordinate change reaches all three models exactly once.
    QCOMPARE((std::vector<int>{changes[0], changes[1], changes[2]}), (std::vector<int>{1, 1, 1}));
    // Removing the pin from models[0], which it joined first, must leave the other two still
    // hearing: the counts go to 1, 2, 2.
    models[0].remove(0);
    QCOMPARE(models[0].entryOf(pin.get()), -1);
    QCOMPARE(models[1].entryOf(pin.get()), 1);
    QCOMPARE(models[2].entryOf(pin.get()), 2);
    pin->setCoordinate({45, 6});
    QCOMPARE((std::vector<int>{changes[0], changes[1], changes[2]}), (std::vector<int>{1, 2, 2}));
    // After this only models[1] still holds the pin.
    models[2].remove(2);
    QCOMPARE(models[1].entryOf(pin.get()), 1);
    QCOMPARE(models[2].entryOf(pin.get()), -1);
    // Taken again by another model, it gets an entry there.
    QCOMPARE(models[0].add(pin), 0);
    pin->setCoordinate({44, 5});
    // Now models[0] and models[1] hear the move and models[2] does not: 2, 3, 2.
    QCOMPARE((std::vector<int>{changes[0], changes[1], changes[2]}), (std::vector<int>{2, 3, 2}));
    QCOMPARE(models[0].entryOf(pin.get()), 0);
    QCOMPARE(models[1].entryOf(pin.get()), 1);
}

void MapModelTest::annotationTexts()
{
    MapAnnotation plain(Coordinate{47, 8}, QStringLiteral("Title"));
    QCOMPARE(plain.title(), QStringLiteral("Title"));
    // An unset subtitle is a null string, while setting "" gives an empty but non-null one, so the
    // two stay distinguishable.
    QVERIFY(plain.subtitle().isNull());
    plain.setSubtitle(QStringLiteral(""));
    QVERIFY(plain.subtitle().isEmpty() && !plain.subtitle().isNull());
    plain.setSubtitle(QStringLiteral("Later"));
    QCOMPARE(plain.subtitle(), QStringLiteral("Later"));
    const MapAnnotation full(Coordinate{47, 8}, QStringLiteral("Title"), QStringLiteral("Subtitle"));
    QCOMPARE(full.subtitle(), QStringLiteral("Subtitle"));
}

void MapModelTest::indexBuilds_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("offThread");
    QTest::newRow("short list, at once") << 10 << false;
    // One past kSynchronousClusteringLimit is the smallest count that takes the off-thread path.
    QTest::newRow("long list, off the GUI thread") << kSynchronousClusteringLimit + 1 << true;
}

void MapModelTest::indexBuilds()
{
    QFETCH(int, count);
    QFETCH(bool, offThread);
    MapModel model;
    int changes = 0;
    model.onChanged = [&changes] { ++changes; };
    std::vector<MapAnnotationPtr> annotations;
    for (int i = 0; i < count; ++i) {
        // Points lie on a grid: latitude cycles from -60 to 59 with i, and longitude steps every
        // 120 points. For example, i = 121 gives (-59, -169).
        annotations.push_back(annotationAt(-60 + (i % 120), -170 + (i / 120) % 340));
        model.add(annotations.back());
    }
    const int group = groupAll(model, QStringLiteral("pins"));
    // Grouping alone leaves the model indexing until the group has a snapshot.
    QVERIFY(model.isIndexing());
    // On a clock that stands still the budget never runs out: the gathering ends in this one call.
    VirtualScheduler clock;
    // The test requires rebuildGroup to report true when the budget cannot run out.
    QVERIFY(model.rebuildGroup(group, StepBudget(clock, kLayoutStepBudget)));
    const MapModel::Group &built = model.groups[size_t(group)];
    // building stays set only when the work went to another thread.
    QCOMPARE(built.building, offThread);
    if (offThread) {
        QVERIFY(model.isIndexing());
        // The off-thread result is reported through onChanged exactly once, within the event-loop
        // timeout.
        QTRY_COMPARE_WITH_TIMEOUT(changes, 1, testsupport::kEventNetMs);
    }
    QVERIFY(!model.isIndexing());
    QVERIFY(built.snapshot);
    // The snapshot counts every added annotation as an input.
    QCOMPARE(built.snapshot->inputCount(), count);
    QCOMPARE(built.snapshot->clusteringIdentifier(), QStringLiteral("pins"));
}

void MapModelTest::goneModelHearsNothing()
{
    const MapAnnotationPtr pin = annotationAt(47, 8);
    {
        MapModel model;
        int changes = 0;
        model.onChanged = [&changes] { ++changes; };
        model.add(pin);
        pin->setCoordinate({46, 7});
        QCOMPARE(changes, 1);
    }
    // The annotation outlives its model and no longer reports to it.
    pin->setCoordinate({45, 6});
    // Both setters still run after the model is destroyed, with no hook left to call.
    pin->setTitle(QStringLiteral("After"));
    QCOMPARE(pin->coordinate(), (Coordinate{45, 6}));
}

QTEST_GUILESS_MAIN(MapModelTest)
#include "tst_mapmodel.moc"
