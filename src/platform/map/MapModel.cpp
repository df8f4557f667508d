#include "platform/map/MapModel.h"

#include <algorithm>

#include "platform/HeapRelease.h"

namespace mapview {

namespace {
constexpr double kCollisionDiameter = 30.0; // logical hit area of an annotation view
// From this many points on, a finished build hands the memory it freed back to the system.
constexpr std::size_t kReleaseAfterInputs = 50'000;

uint64_t splitmix(uint64_t &state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
} // namespace

size_t qHash(const MapModel::ClusterKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.group, key.count, key.hash);
}

MapModel::MapModel() = default;

MapModel::~MapModel()
{
    // Builds under way have nobody to show them to.
    for (const Group &group : groups)
        group.buildStop.requestStop();
    for (const Entry &e : entries) {
        if (e.alive)
            setEntryOf(e.annotation.get(), -1);
    }
}

void MapModel::changed()
{
    if (onChanged)
        onChanged();
}

int MapModel::groupFor(const QString &identifier)
{
    if (identifier.isEmpty())
        return 0;
    auto it = m_groupIds.constFind(identifier);
    if (it != m_groupIds.constEnd())
        return *it;
    const int id = int(groups.size());
    Group group;
    group.identifier = identifier;
    groups.push_back(std::move(group));
    m_groupIds.insert(identifier, id);
    return id;
}

void MapModel::setEntryOf(MapAnnotation *a, int entry)
{
    a->relinkMap(this, entry);
}

int MapModel::add(const MapAnnotationPtr &a)
{
    if (!a || entryOf(a.get()) >= 0)
        return -1;
    Entry e;
    e.annotation = a;
    e.point = mapPointForCoordinate(a->coordinate());
    e.hash = splitmix(m_nextHash);
    // A removed annotation's place is taken again, so that the list never needs compacting (which for a
    // million annotations would hold the GUI thread up).
    uint32_t index = uint32_t(entries.size());
    if (m_freeSlots.empty()) {
        entries.push_back(std::move(e));
    } else {
        index = m_freeSlots.back();
        m_freeSlots.pop_back();
        entries[index] = std::move(e);
    }
    a->linkMap(this, int(index));
    ++m_liveEntries;
    return int(index);
}

void MapModel::remove(int index)
{
    Entry &e = entries[size_t(index)];
    setEntryOf(e.annotation.get(), -1);
    --m_liveEntries;
    if (e.group >= 0)
        leaveGroup(e.group, index);
    e.alive = false;
    e.annotation.reset();
    m_freeSlots.push_back(uint32_t(index));
}

void MapModel::setGroup(int index, int g)
{
    Entry &e = entries[size_t(index)];
    if (e.group == g)
        return;
    const int left = e.group;
    e.group = g;
    if (left >= 0)
        leaveGroup(left, index);
    if (g >= 0)
        joinGroup(g, index);
}

bool MapModel::followsMoves(const Group &group) const
{
    // A short index is rebuilt at once, on this thread.
    return group.snapshot && !group.dirty && !group.collecting && !group.building &&
           group.snapshot->inputCount() > kSynchronousClusteringLimit &&
           group.moved.size() < size_t(kMaximumWithdrawnInputs);
}

void MapModel::leaveGroup(int g, int index)
{
    Group &group = groups[size_t(g)];
    const Entry &e = entries[size_t(index)];
    if (--group.size == 0) {
        group.keepsMembers = true;
        group.members = {};
    } else if (group.keepsMembers) {
        const auto member = std::find(group.members.begin(), group.members.end(), uint32_t(index));
        if (member != group.members.end()) {
            *member = group.members.back();
            group.members.pop_back();
        }
    }
    // Whether it moved to another group or left the map is known once the moves are settled: the map
    // removes an annotation and adds it again to move it.
    if (followsMoves(group))
        group.moved.emplace_back(e.annotation, e.point);
    else
        group.dirty = true;
}

void MapModel::joinGroup(int g, int index)
{
    Group &group = groups[size_t(g)];
    const Entry &e = entries[size_t(index)];
    ++group.size;
    if (group.keepsMembers && group.size > kSynchronousClusteringLimit) {
        group.keepsMembers = false;
        group.members = {};
    } else if (group.keepsMembers) {
        group.members.push_back(uint32_t(index));
    }
    // Only an annotation the index holds can come back to it; a new one needs a new index.
    if (followsMoves(group) && group.snapshot->inputAt(e.annotation.get(), e.point.x / kMapWorldSize,
                                                       e.point.y / kMapWorldSize) >= 0)
        group.moved.emplace_back(e.annotation, e.point);
    else
        group.dirty = true;
}

void MapModel::settleMoves(int g)
{
    Group &group = groups[size_t(g)];
    if (group.moved.empty())
        return;
    const std::vector<std::pair<MapAnnotationPtr, MapPoint>> moved = std::exchange(group.moved, {});
    if (group.dirty || !group.snapshot)
        return;
    // Each annotation by where it is now: in this group, in another one, or gone from the map.
    std::vector<int> leaving;
    std::vector<int> returning;
    for (const auto &[annotation, point] : moved) {
        const int input =
            group.snapshot->inputAt(annotation.get(), point.x / kMapWorldSize, point.y / kMapWorldSize);
        const int index = entryOf(annotation.get());
        // Moved since: it is somewhere else in the index.
        if (input < 0 || (index >= 0 && (entries[size_t(index)].point.x != point.x ||
                                         entries[size_t(index)].point.y != point.y))) {
            group.dirty = true;
            return;
        }
        const bool withdrawn = group.withdrawn && group.withdrawn->contains(input);
        // Gone from the map, it is left out like one in another group; the index holds it until it is
        // built again.
        const bool here = index >= 0 && entries[size_t(index)].group == g;
        if (here && withdrawn)
            returning.push_back(input);
        else if (!here && !withdrawn)
            leaving.push_back(input);
    }
    if (leaving.empty() && returning.empty())
        return;
    auto withdrawal = group.snapshot->withdraw(group.withdrawn.get(), leaving, returning);
    if (withdrawal && withdrawal->size() > kMaximumWithdrawnInputs) {
        group.dirty = true;
        return;
    }
    group.withdrawn = std::move(withdrawal);
}

void MapModel::annotationMoved(MapAnnotation *a)
{
    const int index = entryOf(a);
    if (index < 0)
        return;
    Entry &e = entries[size_t(index)];
    e.point = mapPointForCoordinate(a->coordinate());
    if (e.group >= 0)
        groups[size_t(e.group)].dirty = true;
    changed();
}

void MapModel::annotationRetitled(MapAnnotation *a)
{
    if (onRetitled)
        onRetitled(a);
}

bool MapModel::rebuildGroup(int g, const StepBudget &budget)
{
    Group &group = groups[size_t(g)];
    // The inputs are gathered on the GUI thread, a part per turn for a long list; the index is built
    // on a worker.
    if (!group.collecting) {
        group.collecting = true;
        group.dirty = false;
        group.moved.clear();
        group.collectCursor = 0;
        group.collected.clear();
        // Room for every input at once (pages not written cost nothing): grown as it fills, a million
        // inputs would be copied into fresh memory in a single step of this thread.
        group.collected.reserve(size_t(group.size));
        // A short group knows its entries.
        if (group.keepsMembers) {
            for (const uint32_t index : group.members) {
                const Entry &e = entries[index];
                group.collected.push_back(
                    ClusterInput{e.point.x / kMapWorldSize, e.point.y / kMapWorldSize, e.annotation, e.hash});
            }
            group.collectCursor = entries.size();
        }
    }
    for (; group.collectCursor < entries.size(); ++group.collectCursor) {
        if (group.collectCursor % 4096 == 0 && budget.isSpent())
            return false;
        const Entry &e = entries[group.collectCursor];
        if (e.alive && e.group == g)
            group.collected.push_back(
                ClusterInput{e.point.x / kMapWorldSize, e.point.y / kMapWorldSize, e.annotation, e.hash});
    }
    group.collecting = false;
    std::vector<ClusterInput> inputs = std::move(group.collected);
    group.collected = {};
    const double radius = g == 0 ? 0.0 : kCollisionDiameter;
    const quint64 generation = ++group.generation;
    if (inputs.size() <= size_t(kSynchronousClusteringLimit)) {
        group.snapshot = ClusterSnapshot::build(std::move(inputs), radius, group.identifier);
        group.withdrawn.reset();
        group.building = false;
        return true;
    }
    group.building = true;
    // A build still under way is outdated by this one.
    group.buildStop.requestStop();
    group.buildStop = Concurrency::StopSource();
    QFuture<std::shared_ptr<ClusterSnapshot>> building =
        Concurrency::run([inputs = std::move(inputs), radius, id = group.identifier,
                          stop = group.buildStop.token()]() mutable {
            const bool large = inputs.size() >= kReleaseAfterInputs;
            auto snapshot = ClusterSnapshot::build(std::move(inputs), radius, id, stop);
            // The build's scratch is several times the index; the heap would keep it for nothing.
            if (large)
                HeapRelease::releaseFreeMemory();
            return snapshot;
        });
    Concurrency::whenFinished(building, this,
                              [this, g, generation](const QFuture<std::shared_ptr<ClusterSnapshot>> &built) {
                                  Group &current = groups[size_t(g)];
                                  if (current.generation != generation)
                                      return;
                                  current.snapshot = built.result();
                                  current.withdrawn.reset();
                                  current.building = false;
                                  changed();
                              });
    return true;
}

bool MapModel::isIndexing() const
{
    for (const auto &g : groups) {
        if (g.building || g.dirty || g.collecting || !g.moved.empty())
            return true;
    }
    return false;
}

} // namespace mapview
