/*
 * Resolves symbol and asset names to embedded SVG files through a tab-separated table that is
 * loaded once on first use, and draws them as images, pixmaps or QIcons. Drawing goes through a
 * per-path cache of parsed QSvgRenderer objects and, for pixmaps, through QPixmapCache keyed by
 * path, pixel size and tint. Icons are built on SvgIconEngine, which picks its tint for each icon
 * mode when it paints, so icons that follow the palette take on its disabled and selected colours.
 * The function meant for any thread parses its own renderers and reads no palette.
 */
#include "platform/gui/SymbolIcon.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <memory>

// Kept outside the namespace because Q_INIT_RESOURCE cannot be used inside one; loadTable() calls
// it before the table is first read.
static void initSymbolResources()
{
    // The icons live in a static library; make sure its resources are registered.
    Q_INIT_RESOURCE(knackmap_symbols);
}

namespace knackmap::platform {
namespace {

// Each row holds a kind, a name, a source path under :/knackmap/icons/ without ".svg", and an
// optional colour; empty lines and lines starting with '#' are skipped.
constexpr auto kTablePath = ":/knackmap/symbols/symbols.tsv";
// A non-asset row with this name sets the glyph that unknown symbol names resolve to.
constexpr auto kFallbackName = "__fallback__";

struct Entry
{
    QString resourcePath;
    QColor color;            // assets only; invalid means "draw in the text colour"
    // Set when the source path starts with "logo/"; such an asset is never tinted.
    bool ownColours = false; // logos: drawn as they are
};

struct SymbolTable
{
    QHash<QString, Entry> symbols;
    QHash<QString, Entry> assets;
    QString fallbackPath;
};

QString resourcePathForSource(const QString &source)
{
    return QStringLiteral(":/knackmap/icons/") + source + QStringLiteral(".svg");
}

SymbolTable loadTable()
{
    initSymbolResources();
    SymbolTable table;
    QFile file(QString::fromLatin1(kTablePath));
    // A missing table leaves both hashes and the fallback path empty, so every symbol resolves to
    // an empty path and draws nothing.
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Rows with fewer than three fields are dropped; a repeated name replaces the earlier row,
        // since QHash::insert overwrites.
        if (fields.size() < 3)
            continue;
        Entry entry{resourcePathForSource(fields.at(2)), {}, fields.at(2).startsWith(QLatin1String("logo/"))};
        if (fields.size() > 3 && !fields.at(3).isEmpty())
            entry.color = QColor::fromString(fields.at(3));
        // Any kind other than "asset" counts as a symbol row.
        if (fields.at(0) == QLatin1String("asset"))
            table.assets.insert(fields.at(1), entry);
        else if (fields.at(1) == QLatin1String(kFallbackName))
            table.fallbackPath = entry.resourcePath;
        else
            table.symbols.insert(fields.at(1), entry);
    }
    return table;
}

const SymbolTable &table()
{
    // A function-local static, so the table is loaded once, initialised thread-safely under the
    // language's rules, and only read afterwards.
    static const SymbolTable instance = loadTable();
    return instance;
}

// Parsed renderers are kept: the same few dozen glyphs are drawn over and over. GUI thread only.
QSvgRenderer *rendererFor(const QString &path)
{
    // Entries are never evicted; a path that fails to parse stays as an invalid renderer, for
    // which render() returns a null image.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(path);
    if (it == renderers.end())
        it = renderers.insert(path, std::make_shared<QSvgRenderer>(path));
    return it->get();
}

QSize pixelSize(const QSizeF &logical, qreal dpr)
{
    // Rounded and at least one pixel each way: 16 points at ratio 1.5 give 24 pixels, and 0.3
    // gives 1.
    return QSize(qMax(1, qRound(logical.width() * dpr)), qMax(1, qRound(logical.height() * dpr)));
}

// Draws the SVG centred into an image of `pixels`, keeping its aspect ratio, then fills the drawn
// shape with `tint` when one is given.
QImage render(QSvgRenderer *renderer, const QSize &pixels, const QColor &tint)
{
    if (!renderer->isValid() || pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fitted from the viewBox, else the default size; a 24x12 viewBox in 32x32 pixels becomes
    // 32x16, drawn starting at y 8.
    QSizeF content = renderer->viewBoxF().size();
    if (content.isEmpty())
        content = renderer->defaultSize();
    content.scale(pixels, Qt::KeepAspectRatio);
    const QRectF target((pixels.width() - content.width()) / 2.0, (pixels.height() - content.height()) / 2.0,
                        content.width(), content.height());
    renderer->render(&painter, target);
    if (tint.isValid()) {
        // SourceIn keeps each pixel's drawn alpha and replaces its colour, so antialiased edges
        // stay soft in the tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    painter.end();
    return image;
}

QImage render(const QString &path, const QSize &pixels, const QColor &tint)
{
    return render(rendererFor(path), pixels, tint);
}

// A symbol's image of `size` points at a device pixel ratio.
QImage symbolImageFrom(QSvgRenderer *renderer, const QSize &size, qreal devicePixelRatio, const QColor &tint)
{
    QImage image = render(renderer, pixelSize(size, devicePixelRatio), tint);
    // The ratio makes the image paint at `size` logical points.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QPixmap cachedPixmap(const QString &path, const QSize &pixels, qreal dpr, const QColor &tint)
{
    // The tint enters the key as eight hex digits of its ARGB value, 0 when untinted; the ratio is
    // left out of the key, so the same pixels at different ratios share one entry.
    const QString key = QStringLiteral("knackmap-symbol:%1:%2x%3:%4")
                            .arg(path)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(tint.isValid() ? tint.rgba() : 0u, 8, 16, QLatin1Char('0'));
    QPixmap pixmap;
    // QPixmapCache may drop entries at any time; a miss simply renders again.
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(render(path, pixels, tint));
        QPixmapCache::insert(key, pixmap);
    }
    // Set after the lookup because the key leaves the ratio out.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QColor paletteTint(QIcon::Mode mode)
{
    const QPalette palette = QGuiApplication::palette();
    // Normal and Active modes both take the active window text colour.
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    default:
        return palette.color(QPalette::Active, QPalette::WindowText);
    }
}

class SvgIconEngine final : public QIconEngine
{
public:
    // `tint` invalid and `followPalette` true: draw in the palette's text colour.
    // `tint` invalid and `followPalette` false: draw the SVG's own colours.
    SvgIconEngine(QString path, QColor tint, bool followPalette, QSizeF aspect)
        : m_path(std::move(path)), m_tint(tint), m_followPalette(followPalette), m_aspect(aspect)
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // A painter without a device draws at ratio 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The engine is asked for device pixels. The result carries the ratio and is centred in
        // `rect` by its logical size, since fitted() may make it narrower or shorter than `rect`.
        const QPixmap pm = scaledPixmap(rect.size() * dpr, mode, state, dpr);
        const QSizeF logical = pm.deviceIndependentSize();
        painter->drawPixmap(QPointF(rect.x() + (rect.width() - logical.width()) / 2.0,
                                    rect.y() + (rect.height() - logical.height()) / 2.0),
                            pm);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return fitted(size).toSize(); }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // Called without a ratio, so `size` is taken as pixels at ratio 1.
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels, as QIcon::pixmap(size, devicePixelRatio) passes it.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // An icon that follows the palette and has no tint of its own takes the mode's palette
        // colour. An explicit tint is instead dimmed to 40% of its alpha when disabled, so an
        // opaque tint becomes 0.4. An untinted icon that does not follow the palette draws the
        // SVG's own colours in every mode.
        QColor tint = m_tint;
        if (m_followPalette && !tint.isValid())
            tint = paletteTint(mode);
        else if (tint.isValid() && mode == QIcon::Disabled)
            tint.setAlphaF(tint.alphaF() * 0.4f);
        // `size` is already in device pixels, hence ratio 1 for pixelSize, while `scale` is used
        // only as the pixmap's ratio.
        return cachedPixmap(m_path, pixelSize(fitted(size), 1.0), scale, tint);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // A fixed list whatever the SVG's own size; other sizes are rendered on demand as well.
        return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(64, 64)};
    }

    QString key() const override { return QStringLiteral("knackmap-svg"); }
    QIconEngine *clone() const override { return new SvgIconEngine(*this); }
    // An empty path comes from an unknown symbol when the table has no fallback row.
    bool isNull() override { return m_path.isEmpty(); }

private:
    QSizeF fitted(const QSize &bounds) const
    {
        // An empty aspect fills the bounds. symbolIcon() passes 1x1, so 40x20 bounds give 20x20;
        // an asset with a 100x50 viewBox in 32x32 bounds gives 32x16.
        if (m_aspect.isEmpty())
            return QSizeF(bounds);
        return m_aspect.scaled(QSizeF(bounds), Qt::KeepAspectRatio);
    }

    QString m_path;
    QColor m_tint;
    bool m_followPalette;
    QSizeF m_aspect;
};

QSizeF defaultSizeOf(const QString &path)
{
    QSvgRenderer *renderer = rendererFor(path);
    QSizeF size = renderer->viewBoxF().size();
    // Same order as render(): the viewBox, else the renderer's default size.
    return size.isEmpty() ? QSizeF(renderer->defaultSize()) : size;
}

} // namespace

bool hasSymbol(const QString &name)
{
    return table().symbols.contains(name);
}

bool hasAsset(const QString &name)
{
    return table().assets.contains(name);
}

QStringList symbolNames()
{
    QStringList names = table().symbols.keys();
    names.sort();
    return names;
}

QStringList assetNames()
{
    QStringList names = table().assets.keys();
    names.sort();
    return names;
}

QString symbolResourcePath(const QString &name)
{
    const auto it = table().symbols.constFind(name);
    // Unknown names take the fallback glyph's path, which is empty when the table has no fallback
    // row.
    return it != table().symbols.constEnd() ? it->resourcePath : table().fallbackPath;
}

QString assetResourcePath(const QString &name)
{
    const auto it = table().assets.constFind(name);
    return it != table().assets.constEnd() ? it->resourcePath : QString();
}

QIcon symbolIcon(const QString &name, const QColor &tint)
{
    // Follows the palette whenever `tint` is invalid; the 1x1 aspect keeps symbols square.
    return QIcon(new SvgIconEngine(symbolResourcePath(name), tint, true, QSizeF(1, 1)));
}

QImage symbolImage(const QString &name, const QSize &size, qreal devicePixelRatio, const QColor &tint)
{
    // Uses the GUI thread's shared renderers and, without a tint, its palette.
    return symbolImageFrom(rendererFor(symbolResourcePath(name)), size, devicePixelRatio,
                           tint.isValid() ? tint : paletteTint(QIcon::Normal));
}

QList<QImage> symbolImagesOnAnyThread(const QStringList &names, const QSize &size, qreal devicePixelRatio,
                                      const QColor &tint)
{
    QList<QImage> images;
    images.reserve(names.size());
    for (const QString &name : names) {
        // A renderer of its own for each name, parsed anew on every call and never shared with
        // rendererFor()'s. With an invalid tint the SVG's own colours are drawn, since no palette
        // is read here.
        QSvgRenderer renderer(symbolResourcePath(name));
        images.append(symbolImageFrom(&renderer, size, devicePixelRatio, tint));
    }
    return images;
}

QPixmap symbolPixmap(const QString &name, const QSize &size, qreal devicePixelRatio, const QColor &tint)
{
    // Goes through QPixmapCache, unlike symbolImage().
    return cachedPixmap(symbolResourcePath(name), pixelSize(size, devicePixelRatio), devicePixelRatio,
                        tint.isValid() ? tint : paletteTint(QIcon::Normal));
}

QSizeF assetDefaultSize(const QString &name)
{
    const QString path = assetResourcePath(name);
    return path.isEmpty() ? QSizeF() : defaultSizeOf(path);
}

QIcon assetIcon(const QString &name, const QColor &fallbackTint)
{
    const auto it = table().assets.constFind(name);
    if (it == table().assets.constEnd())
        return {};
    // Three cases: a logo gets no tint and draws its own colours; an entry without a colour is a
    // template drawn in fallbackTint, or in the palette colour for each mode when fallbackTint is
    // invalid; an entry with a colour is drawn in that colour, dimmed when disabled.
    const bool template_ = !it->ownColours && !it->color.isValid();
    const QColor tint = it->ownColours ? QColor() : (template_ ? fallbackTint : it->color);
    return QIcon(new SvgIconEngine(it->resourcePath, tint, template_, defaultSizeOf(it->resourcePath)));
}

QImage assetImage(const QString &name, const QSize &size, qreal devicePixelRatio, const QColor &fallbackTint)
{
    const auto it = table().assets.constFind(name);
    if (it == table().assets.constEnd())
        return {};
    QColor tint;
    // Same choice as assetIcon(), but resolved now, with the palette's normal text colour as the
    // last resort.
    if (!it->ownColours)
        tint = it->color.isValid() ? it->color
                                   : (fallbackTint.isValid() ? fallbackTint : paletteTint(QIcon::Normal));
    // Fitted to the asset's own proportions: a 100x50 asset in 32x32 at ratio 2 gives 64x32 pixels
    // and a 32x16 logical size.
    const QSizeF logical = defaultSizeOf(it->resourcePath).scaled(QSizeF(size), Qt::KeepAspectRatio);
    QImage image = render(it->resourcePath, pixelSize(logical, devicePixelRatio), tint);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QPixmap assetPixmap(const QString &name, const QSize &size, qreal devicePixelRatio,
                    const QColor &fallbackTint)
{
    // Not cached, unlike symbolPixmap(); each call renders anew.
    return QPixmap::fromImage(assetImage(name, size, devicePixelRatio, fallbackTint));
}

QString symbolDescription(const QString &name)
{
    QString text = name;
    // Every ".fill" is removed wherever it appears, and then the dots become spaces.
    text.remove(QStringLiteral(".fill"));
    text.replace(u'.', u' ');
    QStringList words = text.split(u' ');
    for (QString &word : words) {
        // Empty words from doubled dots are kept, so "a..b" reads "A  B" with two spaces.
        if (word.isEmpty())
            continue;
        // The rest of each word is lowercased: "wifi.SLASH" reads "Wifi Slash".
        word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(u' ');
}

} // namespace knackmap::platform
