#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

// Symbols are monochrome glyphs named like the system symbols of the original platform
// ("person.crop.circle.fill"); each name maps to a bundled open icon. Assets are images drawn in their
// own colours: the social-platform icons (named by platform key) and the two logos.
//
// A name that is not in the table draws a fallback glyph; callers keep the name they were given.
namespace knackmap::platform {

// True when the name is in the symbol table (so it does not draw the fallback glyph).
bool hasSymbol(const QString &name);
bool hasAsset(const QString &name);

// All names of the table, sorted.
QStringList symbolNames();
QStringList assetNames();

// The embedded SVG behind a name (the fallback's for an unknown symbol, empty for an unknown asset).
QString symbolResourcePath(const QString &name);
QString assetResourcePath(const QString &name);

// How a symbol is read aloud: "person.crop.circle.fill" reads "Person Crop Circle".
QString symbolDescription(const QString &name);

// An icon that renders the symbol on demand at the requested size and device pixel ratio. Without a
// tint it follows the palette's text colour (and its disabled and selected forms).
QIcon symbolIcon(const QString &name, const QColor &tint = {});

// The symbol drawn into a square of `size` logical pixels at `devicePixelRatio`.
QImage symbolImage(const QString &name, const QSize &size, qreal devicePixelRatio, const QColor &tint);
// The same for each name, on any thread: each symbol is read on its own, never from the GUI thread's
// parsed ones. `tint` must be valid (the palette belongs to the GUI thread).
QList<QImage> symbolImagesOnAnyThread(const QStringList &names, const QSize &size, qreal devicePixelRatio,
                                      const QColor &tint);
QPixmap symbolPixmap(const QString &name, const QSize &size, qreal devicePixelRatio, const QColor &tint);

// Assets keep their brand colour; an asset without one is drawn in `fallbackTint` (the text colour when
// invalid). An asset image is fitted into `size` with its aspect ratio kept, so a wide logo gives a wide
// image. An unknown asset gives a null icon or image.
QSizeF assetDefaultSize(const QString &name);
QIcon assetIcon(const QString &name, const QColor &fallbackTint = {});
QImage assetImage(const QString &name, const QSize &size, qreal devicePixelRatio,
                  const QColor &fallbackTint = {});
QPixmap assetPixmap(const QString &name, const QSize &size, qreal devicePixelRatio,
                    const QColor &fallbackTint = {});

} // namespace knackmap::platform
