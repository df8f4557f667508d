#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Tells the entries of a JSON array apart without reading them, as the text arrives in pieces. An entry
// that opens with '{', '[' or '"' ends where its brackets or its quotes close (within texts, escapes are
// followed and brackets ignored; the kind of a bracket is not checked); any other entry ends before the
// first space, comma, bracket or quote. So an entry that no parser reads (a byte that is not UTF-8, a
// number beyond a double, nesting too deep) still has bounds, and whoever decodes the list can leave it
// out alone. Only the list itself has to be well-formed: an optional UTF-8 byte-order mark, space, '[',
// entries separated by commas, ']', space.
class JsonListSplitter
{
public:
    struct Piece
    {
        enum class Kind
        {
            End,      // the bytes given are used up
            Entry,    // `bytes` are the next bytes of the entry being read
            NotAList, // the text does not begin as an array: takeLead(), then the bytes from `bytes` on
            Broken,   // the list is not well-formed: reason()
        };
        Kind kind = Kind::End;
        QByteArrayView bytes;
        bool begins = false;    // the entry's first bytes
        bool completes = false; // the entry's last bytes
    };

    // The next piece of what the bytes from `p` to `end` hold; `p` moves past it. After NotAList or Broken
    // the splitter reads nothing more.
    Piece read(const char *&p, const char *end);
    // The text ended after the bytes read: End when the list is complete, NotAList when the text held no
    // more than a byte-order mark or a part of one (its bytes are takeLead()), else Broken.
    Piece finish();
    // What stood before a text that is not a list, as a reader of the whole text must see it: the
    // byte-order mark or the part of one read, and one space for any space after it.
    QByteArray takeLead() { return std::exchange(m_lead, {}); }
    const QString &reason() const { return m_reason; }

    // The entries of a whole text, in order, or nothing when the text is not a well-formed list.
    static std::optional<std::vector<QByteArrayView>> entriesOf(QByteArrayView text);

private:
    enum class Place
    {
        BeforeList,
        ListStart,
        BeforeEntry,
        InEntry,
        AfterEntry,
        AfterList,
        Stopped
    };

    Piece broken(const char *reason);
    Piece notAList(const char *&p, const char *end);
    // Reads the entry up to its end or `end`; answers whether it ended.
    bool scanEntry(const char *&p, const char *end);

    Place m_place = Place::BeforeList;
    bool m_inToken = false; // an entry that is a number, a literal or garbage
    bool m_inString = false;
    bool m_escaped = false;
    bool m_begins = false;
    int m_depth = 0;
    // The part of a byte-order mark read so far, then the whole mark, before the list begins.
    QByteArray m_lead;
    bool m_pastMark = false; // the place where a byte-order mark may stand has been read
    bool m_spaceBeforeList = false;
    QString m_reason;
};
