#pragma once

#include <string_view>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// A text kept in as few bytes as it allows, for values that long lists hold by the hundred thousand: as
// UTF-8, or, for a text UTF-8 cannot carry (a lone surrogate), as a 0xFF byte and its UTF-16 code units.
// UTF-8 never holds a 0xFF byte, so the two forms never meet and equal texts pack to equal bytes.
class PackedText
{
public:
    static QByteArray pack(QStringView text);
    // Appends the packed form of a text to `packed`.
    static void append(QByteArray &packed, QStringView text);
    static QString unpack(QByteArrayView packed);
    // UTF-8 as a QString, keeping every leading U+FEFF, the first of which QString::fromUtf8 drops as a
    // byte-order mark: a member's text may begin with any number of them, and is read as it was sent.
    static QString fromUtf8(QByteArrayView utf8);
    static QString fromUtf8(std::string_view utf8)
    {
        return fromUtf8(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    }
};
