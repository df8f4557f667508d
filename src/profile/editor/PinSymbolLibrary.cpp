/*
 * Holds a fixed catalogue of 144 symbols in ten titled categories, each symbol with
 * space-separated English search tags. categories() builds the translated Category list once, on
 * its first call. allEntries() flattens that list in table order, and filteredEntries() narrows
 * the flat list by a case-folded substring match on name or tags. readableName() passes a name to
 * the platform for a description, whether or not the name is in the catalogue.
 */
#include "profile/editor/PinSymbolLibrary.h"

#include <QCoreApplication>
#include <QStringList>

#include "platform/TextTools.h"
#include "platform/gui/SymbolIcon.h"

namespace knackmap::editor {
namespace {

// One symbol of the raw table: name and tags as plain C strings, turned into QStrings only when
// the list is built.
struct RawEntry
{
    // The symbol name; video.fill appears under two categories, so the flattened and filtered
    // lists hold it twice.
    const char *name;
    // Search words separated by spaces. The query is matched as a substring of this whole string,
    // so a query may span a space: "team people" matches the entry tagged "friends team people
    // group".
    const char *tags;
};

// A category of the raw table, with its title still untranslated.
struct RawCategory
{
    // The English source title, used as the lookup key for QCoreApplication::translate in the
    // PinSymbolLibrary context; without a translation, translate returns it unchanged.
    const char *title;
    // Entries keep the order written in the table, which is the order the lists and filter results
    // use.
    std::initializer_list<RawEntry> entries;
};

// Titles are translated when the list is built; the marker lets the translation tools find them.
const RawCategory kCategories[] = {
    {QT_TRANSLATE_NOOP("PinSymbolLibrary", "People & Social"),
     {{"person.crop.circle.fill", "profile user person account"},
      {"person.2.fill", "friends team people group"},
      {"person.3.fill", "community crowd group club"},
      {"figure.stand", "person standing human"},
      {"figure.wave", "hello greeting wave"},
      {"heart.fill", "love like favorite"},
      {"hand.wave.fill", "hello hi welcome"},
      {"bubble.left.and.bubble.right.fill", "chat talk conversation"},
      {"envelope.fill", "mail email letter contact"},
      {"phone.fill", "phone call contact"},
      {"video.fill", "video call meeting"},
      {"megaphone.fill", "announce marketing speaker"}}},
    {QT_TRANSLATE_NOOP("PinSymbolLibrary", "Apple & Devices"),
     {{"apple.logo", "apple logo fan"},
      {"desktopcomputer", "mac desktop imac"},
      {"laptopcomputer", "macbook laptop notebook"},
      {"macpro.gen3", "mac pro tower workstation"},
      {"macstudio", "mac studio desktop"},
      {"macmini", "mac mini small desktop"},
      {"iphone", "iphone phone mobile"},
      {"ipad", "ipad tablet"},
      {"applewatch", "watch wearable"},
      {"airpodspro", "airpods earbuds audio"},
      {"homepod.fill", "homepod speaker smart home"},
      {"appletv.fill", "tv television streaming"},
      {"display", "display monitor screen"},
      {"keyboard.fill", "keyboard typing input"},
      {"computermouse.fill", "mouse pointer input"},
      {"printer.fill", "printer print paper"},
      {"externaldrive.fill", "storage drive backup nas"}}},
    {QT_TRANSLATE_NOOP("PinSymbolLibrary", "Work & Business"),
     {{"briefcase.fill", "work job business career"},
      {"building.2.fill", "office company building"},
      {"chart.line.uptrend.xyaxis", "growth chart trend"},
      {"chart.bar.fill", "chart statistics bars"},
      {"chart.pie.fill", "chart analytics pie"},
      {"dollarsign.circle.fill", "money finance dollar"},
      {"creditcard.fill", "payment card finance"},
      {"doc.text.fill", "document text paper"},
      {"folder.fill", "folder files archive"},
      {"calendar", "calendar schedule date"},
      {"clock.fill", "time clock hours"},
      {"checkmark.seal.fill", "verified certified approved"},
      {"target", "goal target focus"},
      {"lightbulb.fill", "idea innovation light"},
      {"puzzlepiece.fill", "puzzle solution plugin"},
      {"network", "network connections graph"}}},
    {QT_TRANSLATE_NOOP("PinSymbolLibrary", "Code & Tech"),
     {{"curlybraces", "code braces developer"},
      {"terminal.fill", "terminal shell devops cli"},
      {"chevron.left.forwardslash.chevron.right", "html web code tags"},
      {"function", "function math formula"},
      {"cpu.fill", "cpu processor chip"},
      {"memorychip.fill", "memory ram hardware"},
      {"server.rack", "server hosting datacenter"},
      {"cloud.fill", "cloud online sync"},
      {"lock.fill", "security lock privacy"},
      {"key.fill", "key password access"},
      {"wifi", "wifi wireless internet"},
      {"antenna.radiowaves.left.and.right", "radio broadcast signal"},
      {"bolt.fill", "power energy fast"},
      {"gearshape.fill", "settings gear engineering"},
      {"wrench.and.screwdriver.fill", "repair fix support it"},
      {"hammer.fill", "build tools hammer"}}},
    {QT_TRANSLATE_NOOP("PinSymbolLibrary", "Creative & Media"),
     {{"paintpalette.fill", "art palette painting"},
      {"paintbrush.fill", "design brush paint"},
      {"pencil.and.outline", "draw sketch illustration"},
      {"camera.fill", "camera photography photo"},
      {"photo.fill", "photo picture image"},
      {"video.fill", "video film production"},
      {"film.fill", "film cinema movie"},
      {"music.note", "music song note"},
      {"headphones", "headphones audio listen"},
      {"mic.fill", "microphone podcast voice"},
      {"waveform", "audio sound waveform"},
      {"sparkles", "magic sparkles shine"},
      {"star.fill", "star favorite rating"},
      {"theatermasks.fill", "theater drama acting"},
      {"books.vertical.fill", "books library reading"},
      {"text.book.closed.fill", "book writing author"}}},
    {QT_TRANSLATE_NOOP("PinSymbolLibrary", "Education & Science"),
     {{"graduationcap.fill", "education teach learn school"},
      {"book.fill", "book study reading"},
      {"brain.head.profile", "brain mind thinking"},
      {"atom", "science physics atom"},
      {"flask.fill", "chemistry lab experiment"},
      {"microscope.fill", "biology research lab"},
      {"globe.americas.fill", "world globe travel"},
      {"map.fill", "map geography atlas"},
      {"compass.drawing", "geometry compass drawing"},
      {"binoculars.fill", "explore discover watch"},
      {"leaf.fill", "nature eco green"},
      {"tree.fill", "tree forest nature"},
      {"sun.max.fill", "sun sunny summer"},
      {"moon.stars.fill", "night astronomy stars"},
      {"sparkle.magnifyingglass", "search discover research"}}},
    {QT_TRANSLATE_NOOP("PinSymbolLibrary", "Health & Fitness"),
     {{"heart.text.square.fill", "health medical record"},
      {"cross.case.fill", "first aid doctor"},
      {"pills.fill", "pharmacy medicine pills"},
      {"figure.run", "running runner sport"},
      {"figure.walk", "walking hiking steps"},
      {"figure.yoga", "yoga wellness balance"},
      {"dumbbell.fill", "gym fitness training"},
      {"sportscourt.fill", "sports court basketball"},
      {"tennis.racket", "tennis racket sport"},
      {"bicycle", "cycling bike ride"},
      {"cup.and.saucer.fill", "coffee tea break"},
      {"carrot.fill", "food vegetable healthy"}}},
    {QT_TRANSLATE_NOOP("PinSymbolLibrary", "Food & Lifestyle"),
     {{"fork.knife", "restaurant food dining"},
      {"takeoutbag.and.cup.and.straw.fill", "takeout fast food"},
      {"wineglass.fill", "wine drinks bar"},
      {"birthday.cake.fill", "cake birthday party"},
      {"house.fill", "home house living"},
      {"bed.double.fill", "hotel bed sleep"},
      {"sofa.fill", "sofa interior furniture"},
      {"pawprint.fill", "pets animals dog cat"},
      {"gift.fill", "gift present surprise"},
      {"bag.fill", "shopping bag store"},
      {"cart.fill", "shop cart ecommerce"},
      {"airplane", "travel flight airplane"}}},
    {QT_TRANSLATE_NOOP("PinSymbolLibrary", "Maps & Places"),
     {{"mappin.circle.fill", "map pin location place"},
      {"location.fill", "location here gps"},
      {"location.north.line.fill", "navigation direction north"},
      {"signpost.right.fill", "signpost way direction"},
      {"car.fill", "car drive road"},
      {"bus.fill", "bus transit commute"},
      {"tram.fill", "tram train transit"},
      {"sailboat.fill", "sailing boat sea"},
      {"mountain.2.fill", "mountains hiking outdoors"},
      {"beach.umbrella.fill", "beach holiday vacation"},
      {"building.columns.fill", "museum government institution"},
      {"flag.fill", "flag country goal"}}},
    {QT_TRANSLATE_NOOP("PinSymbolLibrary", "Symbols & Misc"),
     {{"star.circle.fill", "star badge highlight"},
      {"bolt.circle.fill", "energy power quick"},
      {"flame.fill", "fire hot trending"},
      {"hands.clap.fill", "applause cheers clap"},
      {"trophy.fill", "trophy winner award"},
      {"medal.fill", "medal achievement award"},
      {"crown.fill", "leader premium top expert"},
      {"shield.fill", "shield protection safety"},
      {"exclamationmark.triangle.fill", "warning alert caution"},
      {"questionmark.circle.fill", "question help faq"},
      {"infinity", "infinity endless loop"},
      {"paperplane.fill", "send message paper plane"},
      {"link", "link url chain"},
      {"tag.fill", "tag label price"},
      {"bookmark.fill", "save bookmark favorite"},
      {"bell.fill", "bell notification alert"}}},
};

// Turns the raw table into Category values in table order, translating each title with whatever
// translators are installed at that moment.
QList<PinSymbolLibrary::Category> buildCategories()
{
    QList<PinSymbolLibrary::Category> categories;
    for (const RawCategory &raw : kCategories) {
        PinSymbolLibrary::Category category;
        // This runs only once because categories() caches the result, so a language installed
        // later does not retitle the list.
        category.title = QCoreApplication::translate("PinSymbolLibrary", raw.title);
        for (const RawEntry &entry : raw.entries)
            category.symbols.append({QString::fromLatin1(entry.name), QString::fromLatin1(entry.tags)});
        categories.append(category);
    }
    return categories;
}

} // namespace

// Built on the first call and kept for the program's life. C++ initialises a function-local static
// exactly once, even when first calls race on several threads, and every caller gets the same list
// by reference.
const QList<PinSymbolLibrary::Category> &PinSymbolLibrary::categories()
{
    static const QList<Category> categories = buildCategories();
    return categories;
}

const QList<PinSymbolLibrary::Entry> &PinSymbolLibrary::allEntries()
{
    // The immediately called lambda fills the static once; it calls categories(), which builds
    // that list first if no one has asked for it yet.
    static const QList<Entry> entries = [] {
        QList<Entry> all;
        // Each category's symbols are appended in turn, so the flat list follows category order
        // and then entry order within a category.
        for (const Category &category : categories())
            all.append(category.symbols);
        return all;
    }();
    return entries;
}

// Gives the whole catalogue for a blank query, otherwise the entries whose name or tags contain
// the query, ignoring case, in catalogue order.
QList<PinSymbolLibrary::Entry> PinSymbolLibrary::filteredEntries(const QString &query)
{
    const QString trimmed = TextTools::trimmed(query);
    // A query that trims to empty returns the unfiltered list instead of matching every entry by
    // an empty needle.
    if (trimmed.isEmpty())
        return allEntries();
    // Names and tags are fixed English words: folded without the member's locale, whose rules (a
    // Turkish dotless i) would miss them.
    const QString needle = trimmed.toCaseFolded();
    // Each entry is appended at most once, because name and tags are tested in a single condition
    // that stops at the first hit.
    QList<Entry> matches;
    for (const Entry &entry : allEntries()) {
        // Substring matching is broad: "car" finds car.fill, but also creditcard.fill, cart.fill
        // and carrot.fill by name, and briefcase.fill through its tag "career". Both sides are
        // folded on every call.
        if (entry.name.toCaseFolded().contains(needle) || entry.tags.toCaseFolded().contains(needle))
            matches.append(entry);
    }
    return matches;
}

QString PinSymbolLibrary::readableName(const QString &symbolName)
{
    // The name is passed straight to the platform's symbolDescription, with no check against this
    // catalogue.
    return platform::symbolDescription(symbolName);
}

} // namespace knackmap::editor
