/*
 * Builds and applies withdrawals. withdraw merges the inputs left out into one sorted set and
 * sums, for every node on each input's parent chain, what left it. shownNode and withdrawHits then
 * use those sums to show a node's remaining members, or to drop or narrow a hit, without building
 * a new snapshot.
 */
#include <algorithm>

#include "platform/map/ClusterIndex.h"

namespace mapview {

// Inputs taken out of a built snapshot, and how its nodes look without them.

bool ClusterWithdrawal::contains(int input) const
{
    return std::binary_search(m_inputs.begin(), m_inputs.end(), input);
}

std::shared_ptr<const ClusterWithdrawal> ClusterSnapshot::withdraw(const ClusterWithdrawal *previous,
                                                                   const std::vector<int> &leaving,
                                                                   const std::vector<int> &returning) const
{
    // Starting from the previous set makes withdrawals add up; sorting and unique make an input
    // that leaves twice count once.
    std::vector<int> inputs = previous ? previous->m_inputs : std::vector<int>();
    inputs.insert(inputs.end(), leaving.begin(), leaving.end());
    std::sort(inputs.begin(), inputs.end());
    inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
    if (!returning.empty()) {
        std::vector<int> back = returning;
        std::sort(back.begin(), back.end());
        // Returning wins: an input in both lists ends up not withdrawn.
        std::erase_if(inputs,
                      [&back](int input) { return std::binary_search(back.begin(), back.end(), input); });
    }
    if (inputs.empty())
        return nullptr;
    auto withdrawal = std::make_shared<ClusterWithdrawal>();
    // Every node above an input holds it: each loses one member, its hash and its place in the centroid.
    for (const int input : inputs) {
        // An input index is also its single point's node id and its place in the raw tree, because
        // the inputs are kept in tree order.
        const uint32_t point = uint32_t(input);
        const double x = m_rawTree->x(point);
        const double y = m_rawTree->y(point);
        const uint64_t hash = m_points[size_t(input)].hash;
        // With input 5 in cluster 1002, itself in 1010, the changes at 5, 1002 and 1010 each gain
        // one member. A node past the end of m_parents or with kNoParent ends the walk.
        for (uint32_t node = point;;) {
            ClusterWithdrawal::Change &change = withdrawal->m_changes[node];
            ++change.count;
            change.hash += hash;
            change.x += x;
            change.y += y;
            if (node >= m_parents.size() || m_parents[node] == kNoParent)
                break;
            node = m_parents[node];
        }
    }
    withdrawal->m_inputs = std::move(inputs);
    return withdrawal;
}

ClusterSnapshot::Node ClusterSnapshot::shownNode(uint32_t id, const ClusterWithdrawal *withdrawn) const
{
    Node n = node(id);
    const ClusterWithdrawal::Change *change = withdrawn ? withdrawn->changeOf(id) : nullptr;
    // A node whose members all left is returned as built; withdrawHits drops such nodes from the
    // hits.
    if (!change || change->count >= n.count)
        return n;
    // The centroid of the members that stay.
    const uint32_t count = n.count - change->count;
    // n.x * n.count gives back the members' summed x. A cluster of 3 at x = 0.5 that loses a
    // member at 0.2 moves to (1.5 - 0.2) / 2 = 0.65.
    n.x = (n.x * n.count - change->x) / count;
    n.y = (n.y * n.count - change->y) / count;
    n.count = count;
    n.hash -= change->hash;
    return n;
}

void ClusterSnapshot::withdrawHits(const ClusterWithdrawal &withdrawn, std::vector<Hit> &hits) const
{
    // Compacts in place: kept trails the loop, and the tail is cut off at the end.
    size_t kept = 0;
    for (Hit hit : hits) {
        const ClusterWithdrawal::Change *change = withdrawn.changeOf(hit.node);
        const uint32_t count = change ? node(hit.node).count : 0;
        if (change && change->count >= count)
            continue;
        // A cluster left with one member shows that member: down the children that still hold one.
        if (change && count - change->count == 1) {
            bool descended = true;
            // With one member left, at most one child per cluster still holds it, so the walk
            // follows one path, normally down to a single point's node; the hit keeps its world
            // offset.
            while (descended && hit.node >= m_points.size()) {
                const Node n = node(hit.node);
                descended = false;
                for (uint32_t c = 0; c < n.childCount && !descended; ++c) {
                    const uint32_t child = m_children[n.firstChild + c];
                    const ClusterWithdrawal::Change *left = withdrawn.changeOf(child);
                    if (!left || left->count < node(child).count) {
                        hit.node = child;
                        descended = true;
                    }
                }
            }
        }
        hits[kept++] = hit;
    }
    hits.resize(kept);
}

} // namespace mapview
