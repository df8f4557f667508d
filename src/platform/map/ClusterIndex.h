#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QString>

#include "platform/Concurrency.h"
#include "platform/map/MapAnnotation.h"

namespace mapview {

// A static 2-d tree over points (kdbush layout): built once, queried by rectangle and by radius. x is
// a longitude in world widths: the neighbour searches (by radius and nearest) wrap around with a period of
// 1, so that points on either side of the 180th meridian are neighbours; `range` does not.
class KdTree
{
public:
    KdTree() = default;
    // Indexes points[i] = (xs[i], ys[i]); ids are the positions in the input.
    KdTree(std::vector<double> xs, std::vector<double> ys, int nodeSize = 64);

    int size() const { return int(m_coords.size() / 2); }
    // The ids in the tree's own order, in which neighbours lie close together.
    const std::vector<uint32_t> &ids() const { return m_ids; }
    // Hands the ids over: from then on a point's id is its place in the tree's order.
    std::vector<uint32_t> takeIds()
    {
        std::vector<uint32_t> ids = std::move(m_ids);
        m_ids = {};
        return ids;
    }
    // A point by its place in the tree's order.
    double x(uint32_t place) const { return m_coords[2 * size_t(place)]; }
    double y(uint32_t place) const { return m_coords[2 * size_t(place) + 1]; }
    void range(double minX, double minY, double maxX, double maxY, std::vector<uint32_t> &out) const;
    // Each point within the radius once, across x = 0 and x = 1 too.
    void within(double x, double y, double radius, std::vector<uint32_t> &out) const;
    // Whether a second point (besides one at the query point) lies within the radius.
    bool hasNeighbour(double x, double y, double radius) const { return countWithin(x, y, radius, 2) >= 2; }
    // Points within the radius, counting no further than `limit`.
    int countWithin(double x, double y, double radius, int limit) const;
    // The squared distance from a point to the nearest point other than the one with this id.
    double nearestOther(uint32_t id, double x, double y) const;

private:
    // Calls visitCopy(shift) for each other whole-world shift of a circle around x that reaches the
    // points' x extent, until it returns false.
    template <class VisitCopy>
    void forEachOtherCopy(double x, double radius, VisitCopy visitCopy) const;
    // Visits the points within the radius, measured to their nearest copy, until `visit` returns false;
    // `goOn` tells whether to look at another copy.
    template <class Visit, class GoOn>
    void walkWithin(double x, double y, double radius, Visit visit, GoOn goOn) const;
    double nearestOtherFrom(uint32_t id, double x, double y, double best) const;
    void sort(int left, int right, int axis);
    void sortParallel(int left, int right, int axis, int depth);
    template <class Accept, class Visit>
    void walk(double minX, double minY, double maxX, double maxY, Accept accept, Visit visit) const;
    void select(int k, int left, int right, int axis);
    void swapItems(int i, int j);
    uint32_t idAt(int i) const { return m_ids.empty() ? uint32_t(i) : m_ids[size_t(i)]; }

    int m_nodeSize = 64;
    std::vector<uint32_t> m_ids;
    std::vector<double> m_coords; // x, y interleaved in tree order
    double m_minX = 0;
    double m_maxX = 0;
};

// Input of a clustering build: points in normalised mercator units (the world is [0, 1) on both axes).
struct ClusterInput
{
    double x = 0;
    double y = 0;
    MapAnnotationPtr annotation;
    uint64_t hash = 0; // identity of the annotation, for cluster identity across builds
};

// One item a map shows at a zoom: a node of the snapshot alone, or several nodes merged because their
// circles touch at exactly that zoom.
struct ShownItem
{
    double x = 0; // normalised, the world offset included
    double y = 0;
    double worldOffset = 0; // the copy of the world it stands in: its centre's, for nodes from two copies
    uint32_t count = 0;
    uint64_t hash = 0;      // sum of the member hashes: the same members give the same hash
    int32_t point = -1;     // input index when the item is one single point
    uint32_t firstNode = 0; // into ShownItems::nodes
    uint32_t nodeCount = 0;
};

struct ShownItems
{
    std::vector<ShownItem> items;
    std::vector<uint32_t> nodes; // snapshot nodes of each item, item by item
    void clear()
    {
        items.clear();
        nodes.clear();
    }
};

class ClusterSnapshot;

// Inputs taken out of a snapshot after it was built: annotations that moved to another group, a few at
// most. The nodes that held them show fewer members, in the places the build gave them, so that a pin that
// moves costs what it changes, not a new index. Made by ClusterSnapshot::withdraw; immutable.
class ClusterWithdrawal
{
public:
    bool contains(int input) const;
    int size() const { return int(m_inputs.size()); }
    // What left a node: how many of its members, and their hashes and coordinates summed.
    struct Change
    {
        uint32_t count = 0;
        uint64_t hash = 0;
        double x = 0;
        double y = 0;
    };
    const Change *changeOf(uint32_t node) const
    {
        const auto it = m_changes.find(node);
        return it == m_changes.end() ? nullptr : &it->second;
    }

private:
    friend class ClusterSnapshot;
    std::vector<int> m_inputs; // sorted
    std::unordered_map<uint32_t, Change> m_changes;
};

// Hierarchical greedy clustering (the supercluster approach): from the finest level down, every point
// absorbs the not yet absorbed points within the cluster radius at that level's zoom; each level keeps a
// static 2-d tree. Immutable once built, so frames query it while a newer one is built elsewhere. There
// are kLevelsPerZoom levels per whole zoom step; `resolve` finishes the work for the zoom actually shown.
class ClusterSnapshot
{
public:
    struct Node
    {
        double x = 0;
        double y = 0;
        uint32_t count = 1;
        int32_t item = -1; // index into the inputs for a single point, -1 for a cluster
        uint64_t hash = 0; // sum of the member hashes
        uint32_t firstChild = 0;
        uint32_t childCount = 0;
    };

    static constexpr double kMaxClusterZoom = 20.0;
    static constexpr int kLevelsPerZoom = 1;

    // radiusPoints: points at which two items collide (the sum of their collision radii); 0 disables
    // clustering and keeps a single level. A long build spreads over the cores; run it off the GUI thread.
    // Gives nothing once `stop` is set.
    static std::shared_ptr<ClusterSnapshot> build(std::vector<ClusterInput> inputs, double radiusPoints,
                                                  QString clusteringIdentifier,
                                                  const Concurrency::StopToken &stop = {});

    // Nodes visible at a zoom level within a rectangle in normalised units (x may leave [0, 1): the
    // query wraps and reports the world offset of each hit).
    struct Hit
    {
        uint32_t node;
        double worldOffset;
    };
    void query(double zoom, double minX, double minY, double maxX, double maxY, std::vector<Hit> &out) const;
    // What to show at exactly this zoom within the rectangle: the nodes of the nearest finer level, merged
    // (largest first, repeatedly) until no two items lie within the collision distance of each other.
    // Items near the rectangle's edges are judged with their neighbours outside it. Without the inputs of
    // `withdrawn`, when given: a node left with one member gives way to that member.
    void resolve(double zoom, double minX, double minY, double maxX, double maxY, ShownItems &out,
                 const ClusterWithdrawal *withdrawn = nullptr) const;
    // The collision distance in normalised units at a zoom.
    double radiusAt(double zoom) const { return m_radiusPoints / (256.0 * std::exp2(zoom)); }

    // What the snapshot keeps of an input; its point is in the index.
    struct Point
    {
        MapAnnotationPtr annotation;
        uint64_t hash = 0;
    };
    // Nodes below inputCount() are the single points, the others clusters.
    Node node(uint32_t id) const
    {
        if (id < m_points.size())
            return Node{m_rawTree->x(id), m_rawTree->y(id), 1, int32_t(id), m_points[id].hash, 0, 0};
        return m_clusters[id - m_points.size()];
    }
    // The inputs are numbered in the index's own order, not in the order given.
    const Point &input(int item) const { return m_points[size_t(item)]; }
    int inputCount() const { return int(m_points.size()); }
    int levelCount() const { return int(m_levels.size()); }
    void leaves(uint32_t node, QList<MapAnnotationPtr> &out,
                const ClusterWithdrawal *withdrawn = nullptr) const;
    // The input of an annotation, found at its point (normalised units); -1 when it is not there.
    int inputAt(const MapAnnotation *annotation, double x, double y) const;
    // The node that holds an input at a zoom (the input's own when it is shown alone at that level).
    uint32_t nodeAt(int input, double zoom) const;
    QString clusteringIdentifier() const { return m_identifier; }
    // `previous` (of this snapshot, or nothing) with the inputs `leaving` taken out and `returning` put
    // back; nothing once no input is left out.
    std::shared_ptr<const ClusterWithdrawal> withdraw(const ClusterWithdrawal *previous,
                                                      const std::vector<int> &leaving,
                                                      const std::vector<int> &returning) const;

private:
    // Single points are indexed once (m_rawTree); a level lists the clusters alive at its zoom and which
    // single points are still shown alone there (m_absorbedAt), so no level copies the whole input.
    struct Level
    {
        double zoom = 0;
        std::vector<uint32_t> clusters;
        std::shared_ptr<KdTree> clusterTree;
        // When few single points are left, a tree of just those.
        std::shared_ptr<std::vector<uint32_t>> singles;
        std::shared_ptr<KdTree> singlesTree;
    };
    int levelForZoom(double zoom) const;
    // A node as shown without the withdrawn inputs it holds.
    Node shownNode(uint32_t id, const ClusterWithdrawal *withdrawn) const;
    // Drops the hits that hold only withdrawn inputs; one left with a single member becomes that member.
    void withdrawHits(const ClusterWithdrawal &withdrawn, std::vector<Hit> &hits) const;
    bool singleAlive(uint32_t item, int level) const
    {
        return m_absorbedAt.empty() || m_absorbedAt[item] > level;
    }

    QString m_identifier;
    double m_radiusPoints = 0;
    std::vector<Point> m_points; // in the raw tree's order
    // The clusters only: a single point's node is made from its input when asked for, so that a million
    // points are not stored twice.
    std::vector<Node> m_clusters;
    std::vector<uint32_t> m_children;
    std::shared_ptr<KdTree> m_rawTree;
    std::vector<uint16_t> m_absorbedAt; // level index at which a single point joined a cluster
    static constexpr uint32_t kNoParent = 0xFFFFFFFF;
    std::vector<uint32_t> m_parents;  // per node: the cluster it joined
    std::vector<uint16_t> m_joinedAt; // per node: the level index at which it joined it
    std::vector<Level> m_levels;      // finest first; level 0 shows every point alone
};

} // namespace mapview
