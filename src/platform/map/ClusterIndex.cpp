#include "platform/map/ClusterIndex.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "platform/Concurrency.h"

namespace mapview {

namespace {
// Work on large inputs is spread over the cores; small inputs stay on the calling thread.
constexpr size_t kParallelThreshold = 20000;

qsizetype chunksFor(size_t count)
{
    return count < kParallelThreshold ? 1 : Concurrency::maximumChunks();
}

template <class Body>
void parallelFor(size_t count, Body body)
{
    Concurrency::parallelChunks(
        qsizetype(count), chunksFor(count),
        [&body](qsizetype, qsizetype begin, qsizetype end) { body(size_t(begin), size_t(end)); });
}

// The elements that pass, in their order.
template <class Keep>
std::vector<uint32_t> parallelFilter(const std::vector<uint32_t> &in, Keep keep)
{
    return Concurrency::parallelFilter<uint32_t>(
        qsizetype(in.size()), chunksFor(in.size()), [&](qsizetype i) { return keep(in[size_t(i)]); },
        [&](qsizetype i) { return in[size_t(i)]; });
}
} // namespace

KdTree::KdTree(std::vector<double> xs, std::vector<double> ys, int nodeSize)
    : m_nodeSize(std::max(nodeSize, 2))
{
    const size_t n = xs.size();
    m_ids.resize(n);
    m_coords.resize(n * 2);
    for (size_t i = 0; i < n; ++i) {
        m_ids[i] = uint32_t(i);
        m_coords[2 * i] = xs[i];
        m_coords[2 * i + 1] = ys[i];
    }
    if (n > 0) {
        const auto [minX, maxX] = std::minmax_element(xs.begin(), xs.end());
        m_minX = *minX;
        m_maxX = *maxX;
    }
    if (n > 0)
        sortParallel(0, int(n) - 1, 0, n >= kParallelThreshold ? 3 : 0);
}

void KdTree::sortParallel(int left, int right, int axis, int depth)
{
    if (depth <= 0 || right - left <= m_nodeSize) {
        sort(left, right, axis);
        return;
    }
    // The two halves are disjoint ranges, so they sort independently.
    const int m = (left + right) >> 1;
    select(m, left, right, axis);
    Concurrency::parallelInvoke(
        [this, left, m, axis, depth] { sortParallel(left, m - 1, 1 - axis, depth - 1); },
        [this, m, right, axis, depth] { sortParallel(m + 1, right, 1 - axis, depth - 1); });
}

void KdTree::sort(int left, int right, int axis)
{
    if (right - left <= m_nodeSize)
        return;
    const int m = (left + right) >> 1;
    select(m, left, right, axis);
    sort(left, m - 1, 1 - axis);
    sort(m + 1, right, 1 - axis);
}

// Floyd-Rivest selection, as kdbush does it.
void KdTree::select(int k, int left, int right, int axis)
{
    while (right > left) {
        if (right - left > 600) {
            const double n = right - left + 1;
            const double m = k - left + 1;
            const double z = std::log(n);
            const double s = 0.5 * std::exp(2 * z / 3);
            const double sd = 0.5 * std::sqrt(z * s * (n - s) / n) * (m - n / 2 < 0 ? -1 : 1);
            const int newLeft = std::max(left, int(std::floor(k - m * s / n + sd)));
            const int newRight = std::min(right, int(std::floor(k + (n - m) * s / n + sd)));
            select(k, newLeft, newRight, axis);
        }
        const double t = m_coords[2 * k + axis];
        int i = left;
        int j = right;
        swapItems(left, k);
        if (m_coords[2 * right + axis] > t)
            swapItems(left, right);
        while (i < j) {
            swapItems(i, j);
            ++i;
            --j;
            while (m_coords[2 * i + axis] < t)
                ++i;
            while (m_coords[2 * j + axis] > t)
                --j;
        }
        if (m_coords[2 * left + axis] == t)
            swapItems(left, j);
        else {
            ++j;
            swapItems(j, right);
        }
        if (j <= k)
            left = j + 1;
        if (k <= j)
            right = j - 1;
    }
}

void KdTree::swapItems(int i, int j)
{
    std::swap(m_ids[i], m_ids[j]);
    std::swap(m_coords[2 * i], m_coords[2 * j]);
    std::swap(m_coords[2 * i + 1], m_coords[2 * j + 1]);
}

// Visits the points inside a box that `accept` takes, in tree order, until `visit` returns false.
template <class Accept, class Visit>
void KdTree::walk(double minX, double minY, double maxX, double maxY, Accept accept, Visit visit) const
{
    if (m_coords.empty())
        return;
    struct Frame
    {
        int left, right, axis;
    };
    Frame stack[64];
    int top = 0;
    stack[top++] = {0, size() - 1, 0};
    while (top > 0) {
        const Frame f = stack[--top];
        if (f.right - f.left <= m_nodeSize) {
            for (int i = f.left; i <= f.right; ++i) {
                if (accept(m_coords[2 * i], m_coords[2 * i + 1]) && !visit(idAt(i)))
                    return;
            }
            continue;
        }
        const int m = (f.left + f.right) >> 1;
        const double x = m_coords[2 * m];
        const double y = m_coords[2 * m + 1];
        if (accept(x, y) && !visit(idAt(m)))
            return;
        if (f.axis == 0 ? minX <= x : minY <= y)
            stack[top++] = {f.left, m - 1, 1 - f.axis};
        if (f.axis == 0 ? maxX >= x : maxY >= y)
            stack[top++] = {m + 1, f.right, 1 - f.axis};
    }
}

void KdTree::range(double minX, double minY, double maxX, double maxY, std::vector<uint32_t> &out) const
{
    walk(
        minX, minY, maxX, maxY,
        [&](double x, double y) { return x >= minX && x <= maxX && y >= minY && y <= maxY; },
        [&](uint32_t id) {
            out.push_back(id);
            return true;
        });
}

namespace {
// The x distance to the nearest copy of a point, a whole number of worlds away.
double wrappedDeltaX(double dx)
{
    return dx - std::round(dx);
}
} // namespace

template <class VisitCopy>
void KdTree::forEachOtherCopy(double qx, double r, VisitCopy visitCopy) const
{
    // Other copies reach the points only near the seam: with points in [0, 1], within r of x = 0 or 1.
    if (m_coords.empty() || (qx - r > m_maxX - 1 && qx + r < m_minX + 1))
        return;
    const double first = std::ceil(m_minX - qx - r);
    const double last = std::floor(m_maxX - qx + r);
    for (double shift = first; shift <= last; shift += 1) {
        if (shift != 0 && !visitCopy(shift))
            return;
    }
}

template <class Visit, class GoOn>
void KdTree::walkWithin(double qx, double qy, double r, Visit visit, GoOn goOn) const
{
    const double r2 = r * r;
    if (r >= 0.5) {
        // Every longitude is within reach of one copy or another: one pass, measured to the nearest copy.
        const double inf = std::numeric_limits<double>::infinity();
        walk(
            -inf, qy - r, inf, qy + r,
            [&](double x, double y) {
                const double dx = wrappedDeltaX(x - qx);
                return dx * dx + (y - qy) * (y - qy) <= r2;
            },
            visit);
        return;
    }
    walk(
        qx - r, qy - r, qx + r, qy + r,
        [&](double x, double y) { return (x - qx) * (x - qx) + (y - qy) * (y - qy) <= r2; }, visit);
    // Copies of the circle a world apart are more than 2r apart, so no point is in two of them.
    forEachOtherCopy(qx, r, [&](double shift) {
        if (!goOn())
            return false;
        const double cx = qx + shift;
        walk(
            cx - r, qy - r, cx + r, qy + r,
            [&](double x, double y) { return (x - cx) * (x - cx) + (y - qy) * (y - qy) <= r2; }, visit);
        return true;
    });
}

void KdTree::within(double qx, double qy, double r, std::vector<uint32_t> &out) const
{
    walkWithin(
        qx, qy, r,
        [&](uint32_t id) {
            out.push_back(id);
            return true;
        },
        [] { return true; });
}

int KdTree::countWithin(double qx, double qy, double r, int limit) const
{
    int hits = 0;
    walkWithin(
        qx, qy, r, [&](uint32_t) { return ++hits < limit; }, [&] { return hits < limit; });
    return hits;
}

double KdTree::nearestOther(uint32_t id, double qx, double qy) const
{
    double best = nearestOtherFrom(id, qx, qy, std::numeric_limits<double>::infinity());
    if (m_coords.empty())
        return best;
    // A copy of the point a world away is searched only when the points' extent is nearer to it than the
    // best so far: for most points it is not.
    const double eastGap = qx + 1 - m_maxX;
    const double westGap = m_minX - (qx - 1);
    if (eastGap > 0 && westGap > 0 && eastGap * eastGap >= best && westGap * westGap >= best)
        return best;
    const double first = std::floor(m_minX - qx) - 1;
    const double last = std::ceil(m_maxX - qx) + 1;
    for (double shift = first; shift <= last; shift += 1) {
        const double cx = qx + shift;
        const double gap = std::max({0.0, m_minX - cx, cx - m_maxX});
        if (shift != 0 && gap * gap < best)
            best = nearestOtherFrom(id, cx, qy, best);
    }
    return best;
}

double KdTree::nearestOtherFrom(uint32_t id, double qx, double qy, double best) const
{
    if (m_coords.empty())
        return best;
    struct Frame
    {
        int left, right, axis;
        double bound; // squared distance from the query to the frame's side of the split
    };
    Frame stack[128];
    int top = 0;
    stack[top++] = {0, size() - 1, 0, 0.0};
    auto consider = [&](int i) {
        if (idAt(i) == id)
            return;
        const double dx = m_coords[2 * i] - qx;
        const double dy = m_coords[2 * i + 1] - qy;
        best = std::min(best, dx * dx + dy * dy);
    };
    while (top > 0) {
        const Frame f = stack[--top];
        if (f.bound > best)
            continue;
        if (f.right - f.left <= m_nodeSize) {
            for (int i = f.left; i <= f.right; ++i)
                consider(i);
            continue;
        }
        const int m = (f.left + f.right) >> 1;
        consider(m);
        const double delta = f.axis == 0 ? qx - m_coords[2 * m] : qy - m_coords[2 * m + 1];
        const Frame low{f.left, m - 1, 1 - f.axis, delta > 0 ? delta * delta : 0.0};
        const Frame high{m + 1, f.right, 1 - f.axis, delta < 0 ? delta * delta : 0.0};
        // The far side first onto the stack, so that the near side is searched first.
        if (delta > 0) {
            stack[top++] = low;
            stack[top++] = high;
        } else {
            stack[top++] = high;
            stack[top++] = low;
        }
    }
    return best;
}

std::shared_ptr<ClusterSnapshot> ClusterSnapshot::build(std::vector<ClusterInput> inputs, double radiusPoints,
                                                        QString clusteringIdentifier,
                                                        const Concurrency::StopToken &stop)
{
    // A large snapshot releases its million annotations and nodes on a worker thread, wherever its last
    // user lets go of it.
    const bool large = inputs.size() >= kParallelThreshold;
    std::shared_ptr<ClusterSnapshot> snapshot(new ClusterSnapshot, [large](ClusterSnapshot *p) {
        if (large)
            Concurrency::start([p] { delete p; });
        else
            delete p;
    });
    ClusterSnapshot &s = *snapshot;
    s.m_identifier = std::move(clusteringIdentifier);
    s.m_radiusPoints = std::max(0.0, radiusPoints);
    const size_t n = inputs.size();
    std::vector<double> xs(n), ys(n);
    for (size_t i = 0; i < n; ++i) {
        xs[i] = inputs[i].x;
        ys[i] = inputs[i].y;
    }
    s.m_rawTree = std::make_shared<KdTree>(std::move(xs), std::move(ys), 16);
    // From here on a point is known by its place in the tree, which keeps its coordinates: the snapshot
    // keeps the rest of each input in that order, and neither the tree's ids nor a second copy of the
    // coordinates.
    {
        const std::vector<uint32_t> order = s.m_rawTree->takeIds();
        s.m_points.resize(n);
        parallelFor(n, [&](size_t begin, size_t end) {
            for (size_t p = begin; p < end; ++p) {
                ClusterInput &in = inputs[order[p]];
                s.m_points[p] = Point{std::move(in.annotation), in.hash};
            }
        });
        std::vector<ClusterInput>().swap(inputs);
    }
    s.m_levels.push_back(Level{std::numeric_limits<double>::infinity(), {}, {}, {}, {}});
    if (radiusPoints <= 0 || n < 2)
        return snapshot;

    const int levelCount = int(kMaxClusterZoom) * kLevelsPerZoom + 1;
    auto zoomOf = [&](int k) { return double(levelCount - k) / kLevelsPerZoom; };
    auto radiusOf = [&](int k) { return radiusPoints / (256.0 * std::exp2(zoomOf(k))); };
    constexpr uint16_t kNever = 0xFFFF;
    s.m_absorbedAt.assign(n, kNever);
    s.m_parents.assign(n, kNoParent);
    s.m_joinedAt.assign(n, kNever);

    // The first level at which each point has another point within reach (the radius grows with the
    // level). Until then it can only meet clusters.
    // Points are visited in the tree's order, neighbours one after the other, here and at every level.
    std::vector<uint16_t> firstCrowded(n);
    parallelFor(n, [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p) {
            const uint32_t i = uint32_t(p);
            const double nearest = s.m_rawTree->nearestOther(i, s.m_rawTree->x(i), s.m_rawTree->y(i));
            int k = 1;
            while (k <= levelCount && radiusOf(k) * radiusOf(k) < nearest)
                ++k;
            firstCrowded[i] = uint16_t(k);
        }
    });

    std::vector<uint32_t> singles(n);
    for (size_t i = 0; i < n; ++i)
        singles[i] = uint32_t(i);
    std::shared_ptr<std::vector<uint32_t>> singlesList;
    std::shared_ptr<KdTree> singlesTree;
    std::vector<uint32_t> clusters;
    std::shared_ptr<KdTree> clusterTree;
    // Level stamps: a single that has a cluster within reach, a cluster that was absorbed.
    std::unique_ptr<std::atomic<uint16_t>[]> nearClusterAt(new std::atomic<uint16_t>[n]);
    for (size_t i = 0; i < n; ++i)
        nearClusterAt[i].store(0, std::memory_order_relaxed);
    std::vector<uint16_t> clusterTakenAt(n, 0);

    // Single points within reach of a point that are alive at the finer level and not taken yet.
    auto singlesWithin = [&](double x, double y, double r, std::vector<uint32_t> &found,
                             std::vector<uint32_t> &out) {
        found.clear();
        if (singlesTree) {
            singlesTree->within(x, y, r, found);
            for (uint32_t local : found) {
                const uint32_t id = (*singlesList)[local];
                if (s.m_absorbedAt[id] == kNever)
                    out.push_back(id);
            }
        } else {
            s.m_rawTree->within(x, y, r, found);
            for (uint32_t id : found) {
                if (s.m_absorbedAt[id] == kNever)
                    out.push_back(id);
            }
        }
    };

    // A new cluster made while merging a strip; its children are in the strip's own list.
    struct Strip
    {
        std::vector<std::pair<uint32_t, bool>> seeds; // node id, whether it is a single point
        std::vector<Node> made;
        std::vector<uint32_t> children;
    };
    std::vector<Strip> strips;

    for (int k = 1; k <= levelCount; ++k) {
        // An outdated build ends between levels; nobody will look at it.
        if (stop.stopRequested())
            return nullptr;
        const double r = radiusOf(k);
        // Which clusters have anything within reach, and which single points have a cluster within
        // reach (seen from the clusters, which are fewer where it matters).
        std::vector<uint8_t> crowdedCluster(clusters.size(), 0);
        parallelFor(clusters.size(), [&](size_t begin, size_t end) {
            std::vector<uint32_t> found;
            std::vector<uint32_t> near;
            for (size_t j = begin; j < end; ++j) {
                const Node &node = s.m_clusters[clusters[j] - n];
                near.clear();
                singlesWithin(node.x, node.y, r, found, near);
                for (uint32_t id : near)
                    nearClusterAt[id].store(uint16_t(k), std::memory_order_relaxed);
                crowdedCluster[j] = !near.empty() || clusterTree->hasNeighbour(node.x, node.y, r);
            }
        });

        // Merging runs in vertical strips at least 2.5 radii wide: strips two apart cannot reach the
        // same point, so the even strips merge in parallel, then the odd ones. The strips depend only
        // on the level, so the result does not depend on the number of threads. Reach wraps around the
        // world, so the first and the last strip are neighbours too: their number is even.
        int stripCount = int(std::clamp(std::floor(1.0 / (2.5 * r)), 1.0, 256.0));
        if (stripCount > 1)
            stripCount &= ~1;
        const double stripWidth = 1.0 / stripCount;
        auto stripOf = [&](double x) {
            return std::clamp(int((x - std::floor(x)) / stripWidth), 0, stripCount - 1);
        };
        strips.assign(size_t(stripCount), Strip{});
        const std::vector<uint32_t> crowdedSingles = parallelFilter(singles, [&](uint32_t id) {
            return firstCrowded[id] <= k || nearClusterAt[id].load(std::memory_order_relaxed) == k;
        });
        size_t crowdedCount = crowdedSingles.size();
        for (uint32_t id : crowdedSingles)
            strips[size_t(stripOf(s.m_rawTree->x(id)))].seeds.push_back({id, true});
        for (size_t j = 0; j < clusters.size(); ++j) {
            if (crowdedCluster[j]) {
                strips[size_t(stripOf(s.m_clusters[clusters[j] - n].x))].seeds.push_back(
                    {clusters[j], false});
                ++crowdedCount;
            }
        }

        auto mergeStrip = [&](Strip &strip, std::vector<uint32_t> &found, std::vector<uint32_t> &absorbed) {
            for (const auto &[seedId, seedIsSingle] : strip.seeds) {
                if (seedIsSingle ? s.m_absorbedAt[seedId] != kNever : clusterTakenAt[seedId] == k)
                    continue;
                const Node seed = s.node(seedId);
                absorbed.clear();
                singlesWithin(seed.x, seed.y, r, found, absorbed);
                const size_t singleCount = absorbed.size();
                if (clusterTree) {
                    found.clear();
                    clusterTree->within(seed.x, seed.y, r, found);
                    for (uint32_t local : found)
                        absorbed.push_back(clusters[local]);
                }
                double wx = seed.x * seed.count;
                double wy = seed.y * seed.count;
                uint32_t count = seed.count;
                uint64_t hash = seed.hash;
                const size_t childStart = strip.children.size();
                for (size_t a = 0; a < absorbed.size(); ++a) {
                    const uint32_t id = absorbed[a];
                    if (id == seedId)
                        continue;
                    if (a < singleCount) {
                        s.m_absorbedAt[id] = uint16_t(k);
                    } else {
                        if (clusterTakenAt[id] == k)
                            continue;
                        clusterTakenAt[id] = uint16_t(k);
                    }
                    const Node other = s.node(id);
                    // Across the seam, the copy of the other a world away is the one within reach.
                    double ox = other.x;
                    if (ox - seed.x > 0.5)
                        ox -= 1;
                    else if (ox - seed.x < -0.5)
                        ox += 1;
                    wx += ox * other.count;
                    wy += other.y * other.count;
                    count += other.count;
                    hash += other.hash;
                    strip.children.push_back(id);
                }
                if (count == seed.count)
                    continue; // nothing left within reach: it stays as it is
                strip.children.push_back(seedId);
                if (seedIsSingle)
                    s.m_absorbedAt[seedId] = uint16_t(k);
                else
                    clusterTakenAt[seedId] = uint16_t(k);
                Node cluster;
                cluster.x = wx / count;
                if (cluster.x < 0 || cluster.x >= 1)
                    cluster.x -= std::floor(cluster.x); // back into the world its queries cover
                cluster.y = wy / count;
                cluster.count = count;
                cluster.hash = hash;
                cluster.firstChild = uint32_t(childStart);
                cluster.childCount = uint32_t(strip.children.size() - childStart);
                strip.made.push_back(cluster);
            }
        };
        for (int phase = 0; phase < 2; ++phase) {
            const int phaseStrips = (stripCount - phase + 1) / 2;
            std::atomic<int> nextStrip{0};
            auto worker = [&](qsizetype, qsizetype, qsizetype) {
                std::vector<uint32_t> found;
                std::vector<uint32_t> absorbed;
                for (int i = nextStrip++; i < phaseStrips; i = nextStrip++)
                    mergeStrip(strips[size_t(2 * i + phase)], found, absorbed);
            };
            const qsizetype workers = crowdedCount < kParallelThreshold / 4
                                          ? 1
                                          : std::min<qsizetype>(Concurrency::maximumChunks(), phaseStrips);
            Concurrency::parallelChunks(workers, workers, worker);
        }

        // The new clusters join the index in strip order.
        std::vector<uint32_t> madeIds;
        for (int phase = 0; phase < 2; ++phase) {
            for (int i = phase; i < stripCount; i += 2) {
                Strip &strip = strips[size_t(i)];
                const uint32_t base = uint32_t(s.m_children.size());
                s.m_children.insert(s.m_children.end(), strip.children.begin(), strip.children.end());
                for (Node node : strip.made) {
                    node.firstChild += base;
                    const uint32_t id = uint32_t(n + s.m_clusters.size());
                    madeIds.push_back(id);
                    s.m_clusters.push_back(node);
                    // Each child learns its parent and the level at which it joined it.
                    s.m_parents.resize(size_t(id) + 1, kNoParent);
                    s.m_joinedAt.resize(size_t(id) + 1, kNever);
                    for (uint32_t c = 0; c < node.childCount; ++c) {
                        const uint32_t child = s.m_children[node.firstChild + c];
                        s.m_parents[child] = id;
                        s.m_joinedAt[child] = uint16_t(k);
                    }
                }
            }
        }
        if (!madeIds.empty()) {
            clusterTakenAt.resize(n + s.m_clusters.size(), 0);
            std::vector<uint32_t> nextClusters;
            nextClusters.reserve(clusters.size() + madeIds.size());
            for (uint32_t id : clusters) {
                if (clusterTakenAt[id] != k)
                    nextClusters.push_back(id);
            }
            nextClusters.insert(nextClusters.end(), madeIds.begin(), madeIds.end());
            clusters = std::move(nextClusters);
            std::vector<double> cx(clusters.size()), cy(clusters.size());
            for (size_t j = 0; j < clusters.size(); ++j) {
                cx[j] = s.m_clusters[clusters[j] - n].x;
                cy[j] = s.m_clusters[clusters[j] - n].y;
            }
            clusterTree = clusters.empty() ? nullptr : std::make_shared<KdTree>(std::move(cx), std::move(cy));
            std::vector<uint32_t> nextSingles =
                parallelFilter(singles, [&](uint32_t id) { return s.m_absorbedAt[id] == kNever; });
            const bool singlesChanged = nextSingles.size() != singles.size();
            singles = std::move(nextSingles);
            if (singlesChanged && singles.size() < n / 4) {
                singlesList = std::make_shared<std::vector<uint32_t>>(singles);
                std::vector<double> sx(singles.size()), sy(singles.size());
                for (size_t j = 0; j < singles.size(); ++j) {
                    sx[j] = s.m_rawTree->x(singles[j]);
                    sy[j] = s.m_rawTree->y(singles[j]);
                }
                singlesTree = std::make_shared<KdTree>(std::move(sx), std::move(sy));
            }
        }
        s.m_levels.push_back(Level{zoomOf(k), clusters, clusterTree, singlesList, singlesTree});
    }
    // Grown in steps while the levels were made; kept for as long as the snapshot is shown.
    s.m_clusters.shrink_to_fit();
    s.m_children.shrink_to_fit();
    s.m_parents.shrink_to_fit();
    s.m_joinedAt.shrink_to_fit();
    return snapshot;
}

int ClusterSnapshot::levelForZoom(double zoom) const
{
    // The coarsest level whose zoom is not below the shown zoom: circles that overlap at that level's
    // zoom overlap at the shown one too.
    int chosen = 0;
    for (int k = 0; k < int(m_levels.size()); ++k) {
        if (m_levels[size_t(k)].zoom + 1e-9 >= zoom)
            chosen = k;
        else
            break;
    }
    return chosen;
}

void ClusterSnapshot::query(double zoom, double minX, double minY, double maxX, double maxY,
                            std::vector<Hit> &out) const
{
    if (m_levels.empty())
        return;
    const int k = levelForZoom(zoom);
    const Level &level = m_levels[size_t(k)];
    std::vector<uint32_t> ids;
    const double firstWorld = std::floor(minX);
    const double lastWorld = std::floor(maxX);
    for (double world = firstWorld; world <= lastWorld && world - firstWorld < 4; world += 1) {
        const double x0 = std::max(minX - world, 0.0);
        const double x1 = std::min(maxX - world, 1.0);
        ids.clear();
        if (level.singlesTree) {
            level.singlesTree->range(x0, minY, x1, maxY, ids);
            for (uint32_t local : ids)
                out.push_back(Hit{(*level.singles)[local], world});
        } else {
            m_rawTree->range(x0, minY, x1, maxY, ids);
            for (uint32_t id : ids) {
                if (singleAlive(id, k))
                    out.push_back(Hit{id, world});
            }
        }
        if (level.clusterTree) {
            ids.clear();
            level.clusterTree->range(x0, minY, x1, maxY, ids);
            for (uint32_t local : ids)
                out.push_back(Hit{level.clusters[local], world});
        }
    }
}

void ClusterSnapshot::resolve(double zoom, double minX, double minY, double maxX, double maxY,
                              ShownItems &out, const ClusterWithdrawal *withdrawn) const
{
    out.clear();
    if (m_levels.empty())
        return;
    const double r = m_radiusPoints > 0 ? radiusAt(zoom) : 0.0;
    // Neighbours just outside the rectangle take part, so that items at its edges merge as they would
    // anywhere else.
    const double reach = 3 * r;
    std::vector<Hit> hits;
    query(zoom, minX - reach, minY - reach, maxX + reach, maxY + reach, hits);
    if (withdrawn)
        withdrawHits(*withdrawn, hits);

    struct Work
    {
        double x;
        double y;
        uint32_t count;
        uint64_t hash;
        uint32_t head; // first hit of the item's chain of hits
        uint32_t tail;
    };
    constexpr uint32_t kEnd = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> next(hits.size(), kEnd);
    std::vector<Work> merged;
    std::vector<uint32_t> order;
    struct Cell
    {
        int64_t cx;
        int64_t cy;
        uint32_t item;
        bool operator<(const Cell &o) const
        {
            return cx != o.cx ? cx < o.cx : cy != o.cy ? cy < o.cy : item < o.item;
        }
    };
    std::vector<Cell> cells;
    std::vector<uint8_t> taken;
    const double r2 = r * r;

    // The copies of the world together: items on either side of the seam merge as anywhere else.
    std::vector<Work> items;
    items.reserve(hits.size());
    for (size_t h = 0; h < hits.size(); ++h) {
        const Node n = shownNode(hits[h].node, withdrawn);
        items.push_back(Work{n.x + hits[h].worldOffset, n.y, n.count, n.hash, uint32_t(h), uint32_t(h)});
    }
    // Largest first, then by identity: the order depends only on the items, not on the rectangle.
    for (int pass = 0; r > 0 && items.size() > 1 && pass < 64; ++pass) {
        const size_t n = items.size();
        order.resize(n);
        cells.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            order[i] = i;
            cells[i] = Cell{int64_t(std::floor(items[i].x / r)), int64_t(std::floor(items[i].y / r)), i};
        }
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            if (items[a].count != items[b].count)
                return items[a].count > items[b].count;
            if (items[a].hash != items[b].hash)
                return items[a].hash < items[b].hash;
            return a < b;
        });
        std::sort(cells.begin(), cells.end());
        taken.assign(n, 0);
        merged.clear();
        bool any = false;
        for (uint32_t i : order) {
            if (taken[i])
                continue;
            taken[i] = 1;
            Work acc = items[i];
            double wx = acc.x * acc.count;
            double wy = acc.y * acc.count;
            const int64_t cx = int64_t(std::floor(acc.x / r));
            const int64_t cy = int64_t(std::floor(acc.y / r));
            for (int64_t dx = -1; dx <= 1; ++dx) {
                for (int64_t dy = -1; dy <= 1; ++dy) {
                    auto it = std::lower_bound(cells.begin(), cells.end(), Cell{cx + dx, cy + dy, 0});
                    for (; it != cells.end() && it->cx == cx + dx && it->cy == cy + dy; ++it) {
                        const uint32_t j = it->item;
                        if (taken[j])
                            continue;
                        const Work &o = items[j];
                        const double ddx = o.x - items[i].x;
                        const double ddy = o.y - items[i].y;
                        if (ddx * ddx + ddy * ddy > r2)
                            continue;
                        taken[j] = 1;
                        wx += o.x * o.count;
                        wy += o.y * o.count;
                        acc.count += o.count;
                        acc.hash += o.hash;
                        next[acc.tail] = o.head;
                        acc.tail = o.tail;
                        any = true;
                    }
                }
            }
            acc.x = wx / acc.count;
            acc.y = wy / acc.count;
            merged.push_back(acc);
        }
        items.swap(merged);
        if (!any)
            break;
    }
    for (const Work &w : items) {
        if (w.x < minX || w.x > maxX || w.y < minY || w.y > maxY)
            continue;
        ShownItem shown;
        shown.x = w.x;
        shown.y = w.y;
        // The world whose copy of the single node is shown, or the one the item's centre lies in.
        shown.worldOffset = w.head == w.tail ? hits[w.head].worldOffset : std::floor(w.x);
        shown.count = w.count;
        shown.hash = w.hash;
        shown.firstNode = uint32_t(out.nodes.size());
        for (uint32_t h = w.head; h != kEnd; h = next[h])
            out.nodes.push_back(hits[h].node);
        shown.nodeCount = uint32_t(out.nodes.size()) - shown.firstNode;
        if (shown.nodeCount == 1)
            shown.point = node(out.nodes[shown.firstNode]).item;
        out.items.push_back(shown);
    }
}

int ClusterSnapshot::inputAt(const MapAnnotation *annotation, double x, double y) const
{
    std::vector<uint32_t> found;
    m_rawTree->within(x, y, 1e-12, found);
    for (uint32_t i : found) {
        if (m_points[i].annotation.get() == annotation)
            return int(i);
    }
    return -1;
}

uint32_t ClusterSnapshot::nodeAt(int item, double zoom) const
{
    uint32_t node = uint32_t(item);
    const int level = levelForZoom(zoom);
    while (node < m_joinedAt.size() && m_joinedAt[node] <= level)
        node = m_parents[node];
    return node;
}

void ClusterSnapshot::leaves(uint32_t nodeId, QList<MapAnnotationPtr> &out,
                             const ClusterWithdrawal *withdrawn) const
{
    std::vector<uint32_t> stack{nodeId};
    while (!stack.empty()) {
        const Node n = node(stack.back());
        stack.pop_back();
        if (n.item >= 0) {
            if (!withdrawn || !withdrawn->contains(n.item))
                out.push_back(m_points[size_t(n.item)].annotation);
            continue;
        }
        for (uint32_t c = 0; c < n.childCount; ++c)
            stack.push_back(m_children[n.firstChild + c]);
    }
}

} // namespace mapview
