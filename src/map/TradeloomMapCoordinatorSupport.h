#pragma once

#include <memory>
#include <optional>

#include <QByteArray>

#include "map/ProfileMapAnnotation.h"
#include "platform/map/ClusterAnnotation.h"

// Small helpers the coordinator's files share.
namespace MapCoordinatorSupport {

// An optional number for the log: the number or "nil".
template <typename Number>
QByteArray optionalText(const std::optional<Number> &value)
{
    return value ? QByteArray::number(*value) : QByteArrayLiteral("nil");
}

inline ProfileMapAnnotation *asProfile(const mapview::MapAnnotationPtr &annotation)
{
    return dynamic_cast<ProfileMapAnnotation *>(annotation.get());
}

inline std::shared_ptr<mapview::ClusterAnnotation> asCluster(const mapview::MapAnnotationPtr &annotation)
{
    return std::dynamic_pointer_cast<mapview::ClusterAnnotation>(annotation);
}

} // namespace MapCoordinatorSupport
