#include "platform/map/ClusterIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mapview {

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
    if (n > 0)
        sort(0, int(n) - 1, 0);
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

void KdTree::range(double minX, double minY, double maxX, double maxY, std::vector<uint32_t> &out) const
{
    if (m_ids.empty())
        return;
    struct Frame
    {
        int left, right, axis;
    };
    Frame stack[64];
    int top = 0;
    stack[top++] = {0, int(m_ids.size()) - 1, 0};
    while (top > 0) {
        const Frame f = stack[--top];
        if (f.right - f.left <= m_nodeSize) {
            for (int i = f.left; i <= f.right; ++i) {
                const double x = m_coords[2 * i];
                const double y = m_coords[2 * i + 1];
                if (x >= minX && x <= maxX && y >= minY && y <= maxY)
                    out.push_back(m_ids[i]);
            }
            continue;
        }
        const int m = (f.left + f.right) >> 1;
        const double x = m_coords[2 * m];
        const double y = m_coords[2 * m + 1];
        if (x >= minX && x <= maxX && y >= minY && y <= maxY)
            out.push_back(m_ids[m]);
        if (f.axis == 0 ? minX <= x : minY <= y)
            stack[top++] = {f.left, m - 1, 1 - f.axis};
        if (f.axis == 0 ? maxX >= x : maxY >= y)
            stack[top++] = {m + 1, f.right, 1 - f.axis};
    }
}

void KdTree::within(double qx, double qy, double r, std::vector<uint32_t> &out) const
{
    if (m_ids.empty())
        return;
    struct Frame
    {
        int left, right, axis;
    };
    Frame stack[64];
    int top = 0;
    stack[top++] = {0, int(m_ids.size()) - 1, 0};
    const double r2 = r * r;
    while (top > 0) {
        const Frame f = stack[--top];
        if (f.right - f.left <= m_nodeSize) {
            for (int i = f.left; i <= f.right; ++i) {
                const double dx = m_coords[2 * i] - qx;
                const double dy = m_coords[2 * i + 1] - qy;
                if (dx * dx + dy * dy <= r2)
                    out.push_back(m_ids[i]);
            }
            continue;
        }
        const int m = (f.left + f.right) >> 1;
        const double x = m_coords[2 * m];
        const double y = m_coords[2 * m + 1];
        const double dx = x - qx;
        const double dy = y - qy;
        if (dx * dx + dy * dy <= r2)
            out.push_back(m_ids[m]);
        if (f.axis == 0 ? qx - r <= x : qy - r <= y)
            stack[top++] = {f.left, m - 1, 1 - f.axis};
        if (f.axis == 0 ? qx + r >= x : qy + r >= y)
            stack[top++] = {m + 1, f.right, 1 - f.axis};
    }
}

std::shared_ptr<ClusterSnapshot> ClusterSnapshot::build(std::vector<ClusterInput> inputs, double radiusPoints,
                                                        QString clusteringIdentifier)
{
    auto snapshot = std::make_shared<ClusterSnapshot>();
    snapshot->m_identifier = std::move(clusteringIdentifier);
    snapshot->m_inputs = std::move(inputs);
    const size_t n = snapshot->m_inputs.size();
    auto &nodes = snapshot->m_nodes;
    nodes.reserve(n + n / 2);

    std::vector<uint32_t> current(n);
    std::vector<double> xs(n), ys(n);
    for (size_t i = 0; i < n; ++i) {
        const ClusterInput &in = snapshot->m_inputs[i];
        nodes.push_back(Node{in.x, in.y, 1, int32_t(i), in.hash, 0, 0});
        current[i] = uint32_t(i);
        xs[i] = in.x;
        ys[i] = in.y;
    }
    auto tree = std::make_shared<KdTree>(std::move(xs), std::move(ys));
    // The raw level serves every zoom beyond the finest clustered one.
    snapshot->m_levels.push_back(Level{std::numeric_limits<double>::infinity(), current, tree});
    if (radiusPoints <= 0 || n < 2)
        return snapshot;

    const int levels = int(kMaxClusterZoom) * kLevelsPerZoom;
    std::vector<uint32_t> neighbours;
    std::vector<uint8_t> visited;
    for (int step = levels; step >= 0; --step) {
        const double zoom = double(step) / kLevelsPerZoom;
        const double radius = radiusPoints / (256.0 * std::exp2(zoom));
        const std::vector<uint32_t> &finer = snapshot->m_levels.back().nodes;
        const KdTree &finerTree = *snapshot->m_levels.back().tree;
        visited.assign(finer.size(), 0);
        std::vector<uint32_t> next;
        next.reserve(finer.size());
        bool merged = false;
        for (size_t i = 0; i < finer.size(); ++i) {
            if (visited[i])
                continue;
            visited[i] = 1;
            const Node seed = nodes[finer[i]];
            neighbours.clear();
            finerTree.within(seed.x, seed.y, radius, neighbours);
            double wx = seed.x * seed.count;
            double wy = seed.y * seed.count;
            uint32_t count = seed.count;
            uint64_t hash = seed.hash;
            const size_t childStart = snapshot->m_children.size();
            for (uint32_t local : neighbours) {
                if (visited[local])
                    continue;
                visited[local] = 1;
                const Node &other = nodes[finer[local]];
                wx += other.x * other.count;
                wy += other.y * other.count;
                count += other.count;
                hash += other.hash;
                snapshot->m_children.push_back(finer[local]);
            }
            if (count == seed.count) {
                next.push_back(finer[i]);
                continue;
            }
            merged = true;
            snapshot->m_children.push_back(finer[i]);
            Node cluster;
            cluster.x = wx / count;
            cluster.y = wy / count;
            cluster.count = count;
            cluster.hash = hash;
            cluster.firstChild = uint32_t(childStart);
            cluster.childCount = uint32_t(snapshot->m_children.size() - childStart);
            next.push_back(uint32_t(nodes.size()));
            nodes.push_back(cluster);
        }
        std::shared_ptr<KdTree> levelTree;
        if (!merged) {
            levelTree = snapshot->m_levels.back().tree; // same nodes, same order
        } else {
            std::vector<double> lx(next.size()), ly(next.size());
            for (size_t i = 0; i < next.size(); ++i) {
                lx[i] = nodes[next[i]].x;
                ly[i] = nodes[next[i]].y;
            }
            levelTree = std::make_shared<KdTree>(std::move(lx), std::move(ly));
        }
        snapshot->m_levels.push_back(Level{zoom, std::move(next), std::move(levelTree)});
    }
    return snapshot;
}

const ClusterSnapshot::Level &ClusterSnapshot::levelForZoom(double zoom) const
{
    // The coarsest level whose zoom is not below the shown zoom: circles that overlap at that level's
    // zoom overlap at the shown one too.
    const Level *chosen = &m_levels.front();
    for (const Level &level : m_levels) {
        if (level.zoom + 1e-9 >= zoom)
            chosen = &level;
        else
            break;
    }
    return *chosen;
}

void ClusterSnapshot::query(double zoom, double minX, double minY, double maxX, double maxY,
                            std::vector<Hit> &out) const
{
    if (m_levels.empty())
        return;
    const Level &level = levelForZoom(zoom);
    std::vector<uint32_t> ids;
    const double firstWorld = std::floor(minX);
    const double lastWorld = std::floor(maxX);
    for (double world = firstWorld; world <= lastWorld && world - firstWorld < 4; world += 1) {
        ids.clear();
        level.tree->range(std::max(minX - world, 0.0), minY, std::min(maxX - world, 1.0), maxY, ids);
        for (uint32_t id : ids)
            out.push_back(Hit{level.nodes[id], world});
    }
}

void ClusterSnapshot::leaves(uint32_t nodeId, QList<MapAnnotationPtr> &out) const
{
    std::vector<uint32_t> stack{nodeId};
    while (!stack.empty()) {
        const Node &n = m_nodes[stack.back()];
        stack.pop_back();
        if (n.item >= 0) {
            out.push_back(m_inputs[size_t(n.item)].annotation);
            continue;
        }
        for (uint32_t c = 0; c < n.childCount; ++c)
            stack.push_back(m_children[n.firstChild + c]);
    }
}

} // namespace mapview
