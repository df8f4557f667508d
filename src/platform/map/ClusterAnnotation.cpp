/*
 * Gathers a cluster's member annotations from its shared snapshot on the first request and keeps
 * them for later calls.
 */
#include "platform/map/ClusterAnnotation.h"

#include "platform/map/ClusterIndex.h"

namespace mapview {

ClusterAnnotation::ClusterAnnotation(QString clusteringIdentifier, int count)
    : m_clusteringIdentifier(std::move(clusteringIdentifier)), m_count(count)
{}

ClusterAnnotation::~ClusterAnnotation() = default;

QList<MapAnnotationPtr> ClusterAnnotation::memberAnnotations() const
{
    // Without a snapshot the list stays empty and the walk is tried again on the next call;
    // leaves() leaves out withdrawn inputs.
    if (!m_membersReady && m_snapshot) {
        m_members.reserve(m_count);
        for (uint32_t node : m_nodes)
            m_snapshot->leaves(node, m_members, m_withdrawn.get());
        m_membersReady = true;
    }
    return m_members;
}

} // namespace mapview
