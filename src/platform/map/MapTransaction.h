#pragma once

namespace mapview {

// A scope in which annotation changes, region changes and repaints of every map are coalesced and
// applied when the outermost scope ends, and in which nothing animates. Scopes nest.
class MapTransaction
{
public:
    MapTransaction();
    ~MapTransaction();
    MapTransaction(const MapTransaction &) = delete;
    MapTransaction &operator=(const MapTransaction &) = delete;

    static bool isActive();
    // Animation is off inside every transaction; this only reports it.
    static bool disablesActions() { return isActive(); }
};

} // namespace mapview
