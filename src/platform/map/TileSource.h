#pragma once

#include <QHashFunctions>
#include <QImage>
#include <QObject>
#include <QString>

namespace mapview {

enum class TileLayer
{
    Standard,
    Satellite,
    Labels
};

// One 256-point web-mercator tile: zoom z, column x, row y (x and y in [0, 2^z)).
struct TileKey
{
    TileLayer layer = TileLayer::Standard;
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileKey &) const = default;
};

inline size_t qHash(const TileKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, int(key.layer), key.z, key.x, key.y);
}

// Where tiles come from. Requests may be answered at once (from a cache, inside requestTile) or later;
// a cancelled request may still be answered and is then ignored by the map if it no longer needs it.
class TileSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void requestTile(const TileKey &key) = 0;
    virtual void cancelTile(const TileKey &key) = 0;
    // Whether a layer can be served at all (a missing URL means no).
    virtual bool hasLayer(TileLayer layer) const = 0;
    // Credit line shown on the map for a layer.
    virtual QString attribution(TileLayer layer) const = 0;
    virtual int maximumZoom() const { return 19; }

Q_SIGNALS:
    void tileLoaded(const mapview::TileKey &key, const QImage &image);
    void tileFailed(const mapview::TileKey &key, const QString &error);
};

} // namespace mapview
