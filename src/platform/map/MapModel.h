#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <QHash>
#include <QObject>
#include <QString>

#include "platform/Concurrency.h"
#include "platform/map/ClusterAnnotation.h"
#include "platform/map/ClusterIndex.h"
#include "platform/map/MapAnnotation.h"
#include "platform/map/Scheduler.h"

namespace mapview {

class MapAnnotationView;

// Indexes of up to this many annotations are built at once on the GUI thread, longer ones off it.
inline constexpr int kSynchronousClusteringLimit = 4000;
// GUI-thread time one layout pass spends on learning identifiers or on making views before it leaves
// the rest to the next turn.
inline constexpr std::chrono::milliseconds kLayoutStepBudget{8};
// Up to this many annotations that moved to another group or left the map are taken out of a long group's
// index (and put back when they return) instead of the index being rebuilt.
inline constexpr int kMaximumWithdrawnInputs = 4096;

// The map's data: its annotations, in groups by clustering identifier, each group with the clustering
// index of its annotations, rebuilt off the GUI thread when the group changed, and the cluster
// annotations made from the indexes. No widget: the map widget lays out and draws what the model holds.
// GUI thread only.
class MapModel : public QObject, public AnnotationContainer
{
public:
    // One per annotation, a million of them: the small members last, so that they share one word.
    struct Entry
    {
        MapAnnotationPtr annotation;
        MapPoint point;
        MapAnnotationView *view = nullptr; // the widget's view of it, while shown
        uint64_t hash = 0;
        int group = -1; // -1 unknown (no view asked for yet), 0 no clustering, >0 a clustering identifier
        bool alive = true;
    };
    static_assert(sizeof(Entry) <= 56);

    struct Group
    {
        QString identifier;
        std::shared_ptr<const ClusterSnapshot> snapshot;
        // The inputs of the snapshot that have moved to another group since it was built, or nothing.
        std::shared_ptr<const ClusterWithdrawal> withdrawn;
        // Annotations that left the group or came back to it since the last settleMoves, with their points.
        std::vector<std::pair<MapAnnotationPtr, MapPoint>> moved;
        // The entries in the group; while it is short, which they are too, so that its index is gathered
        // without a walk over every entry.
        int size = 0;
        bool keepsMembers = true;
        std::vector<uint32_t> members;
        bool dirty = false;
        bool collecting = false; // gathering the inputs of the next build
        bool building = false;
        quint64 generation = 0;
        Concurrency::StopSource buildStop; // of the build under way
        std::vector<ClusterInput> collected;
        size_t collectCursor = 0;
        // What the snapshot shows at one zoom over an area a little larger than the view (normalised
        // units), kept while the map pans at that zoom.
        ShownItems shown;
        std::shared_ptr<const ClusterSnapshot> shownSnapshot;
        std::shared_ptr<const ClusterWithdrawal> shownWithdrawn;
        double shownZoom = -1;
        double shownMinX = 0, shownMinY = 0, shownMaxX = 0, shownMaxY = 0;
    };

    struct ClusterKey
    {
        int group;
        uint32_t count;
        uint64_t hash;
        bool operator==(const ClusterKey &) const = default;
    };

    MapModel();
    ~MapModel() override;

    // Something the map shows changed: an annotation moved, or a group's index was built.
    std::function<void()> onChanged;
    // An annotation's title changed.
    std::function<void(MapAnnotation *)> onRetitled;

    // Adds an annotation that is not in the model yet: its entry, or -1.
    int add(const MapAnnotationPtr &annotation);
    // Takes out the annotation of an entry; a later one takes its place.
    void remove(int entry);
    // The entry of an annotation in this model, -1 when it is not in it. The annotation keeps it, so that
    // a million annotations need no hash table that grows in steps.
    int entryOf(const MapAnnotation *annotation) const;
    int count() const { return m_liveEntries; }
    int groupFor(const QString &identifier);
    // Puts an entry in a group (-1: none), telling the group it leaves and the one it joins.
    void setGroup(int entry, int group);
    // A long group's index leaves out the annotations that moved to another group or left the map since it
    // was built and takes back those that returned, so that a pin taken out of its cluster or removed costs
    // no rebuild; any other change to the group (a new annotation, one that moved, too many changes) has
    // the index rebuilt. An annotation that left the map stays in the index, left out, until it is built
    // again. Run before the group's index is read.
    void settleMoves(int group);
    // Gathers a group's inputs within the budget and starts its index build; false when the gathering
    // goes on next turn.
    bool rebuildGroup(int group, const StepBudget &budget);
    // Some group's index is outdated, being gathered or being built.
    bool isIndexing() const;

    void annotationMoved(MapAnnotation *annotation) override;
    void annotationRetitled(MapAnnotation *annotation) override;

    std::deque<Entry> entries;          // grows without moving what it holds
    std::vector<Group> groups{Group{}}; // group 0: no clustering
    QHash<ClusterKey, std::shared_ptr<ClusterAnnotation>> clusters;

private:
    void changed();
    void setEntryOf(MapAnnotation *annotation, int entry);
    // Whether the group's index can follow moves without a rebuild.
    bool followsMoves(const Group &group) const;
    void leaveGroup(int group, int entry);
    void joinGroup(int group, int entry);

    int m_liveEntries = 0;
    std::vector<uint32_t> m_freeSlots; // entries of removed annotations, taken again by new ones
    QHash<QString, int> m_groupIds;
    uint64_t m_nextHash = 0x9E3779B97F4A7C15ull;
};

// On the layout pass's hot path: inline.
inline int MapModel::entryOf(const MapAnnotation *a) const
{
    if (a->m_container == this)
        return a->m_entry;
    if (a->m_moreMaps) {
        for (const MapAnnotation::MapLink &link : *a->m_moreMaps) {
            if (link.container == this)
                return link.entry;
        }
    }
    return -1;
}

size_t qHash(const MapModel::ClusterKey &key, size_t seed = 0) noexcept;

} // namespace mapview
