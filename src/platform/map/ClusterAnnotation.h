#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QList>
#include <QString>

#include "platform/map/MapAnnotation.h"

namespace mapview {

class ClusterSnapshot;
class ClusterWithdrawal;

// Annotations folded together by the map because their views' collision circles overlap. A cluster keeps
// its identity while its members stay the same.
class ClusterAnnotation : public MapAnnotation
{
public:
    ~ClusterAnnotation() override;

    // The folded annotations (in no particular order).
    QList<MapAnnotationPtr> memberAnnotations() const;
    int memberCount() const { return m_count; }
    QString clusteringIdentifier() const { return m_clusteringIdentifier; }

private:
    friend class MapViewPrivate;
    ClusterAnnotation(QString clusteringIdentifier, int count);
    QString m_clusteringIdentifier;
    int m_count = 0;
    std::shared_ptr<const ClusterSnapshot> m_snapshot;
    std::shared_ptr<const ClusterWithdrawal> m_withdrawn; // its inputs that left the group
    std::vector<uint32_t> m_nodes;                        // the snapshot's nodes folded into this cluster
    mutable QList<MapAnnotationPtr> m_members;
    mutable bool m_membersReady = false;
};

} // namespace mapview
