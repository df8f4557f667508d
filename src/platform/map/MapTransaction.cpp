#include "platform/map/MapTransaction.h"

#include "platform/map/MapViewPrivate.h"

namespace mapview {

namespace {
int g_depth = 0;
}

// Maps with work held back by an open transaction.
std::vector<QPointer<MapView>> &transactionMaps()
{
    static std::vector<QPointer<MapView>> maps;
    return maps;
}

MapTransaction::MapTransaction()
{
    ++g_depth;
}

MapTransaction::~MapTransaction()
{
    if (--g_depth > 0)
        return;
    // Committing may open new transactions (delegate callbacks); those flush themselves.
    auto maps = std::move(transactionMaps());
    transactionMaps().clear();
    for (const QPointer<MapView> &map : maps) {
        if (map && map->d->layoutNeeded)
            map->d->performLayout();
    }
}

bool MapTransaction::isActive()
{
    return g_depth > 0;
}

} // namespace mapview
