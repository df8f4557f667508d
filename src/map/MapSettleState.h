#pragma once

#include <memory>

// Whether the map screen's pins follow every move or hold still. One per map view, shared by the view (the
// motion guard), its coordinator (the protected settle) and its pin views, which read both; a guard step
// may still lower its flag after the view has gone. GUI thread only.
struct MapSettleState
{
    // A moving gesture happened less than the settle interval ago.
    bool motionGuardActive = false;
    // A programmatic region change, cluster zoom or collapse is settling behind hidden pins.
    bool protectedSettleActive = false;
};
using MapSettleStatePtr = std::shared_ptr<MapSettleState>;
