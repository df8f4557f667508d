/*
 * Reads INI text the way QSettings does, one logical line at a time: an open quote, or a backslash
 * before a line break, carries the line onto the next one. On those lines it checks whether a file
 * is whole, mends lines that damage ran together, and decodes values. It also looks a key up,
 * falling back to another section or to a key within two edits. readLine is the single scanner:
 * lines() and withRunOnLinesMended step through the text with it, and isWhole, find and holds work
 * on what lines() returns.
 */
#include "platform/IniFileText.h"

#include <algorithm>

#include <QStringDecoder>

namespace inifile {

namespace {

bool isBreak(char c)
{
    return c == '\n' || c == '\r';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || isBreak(c);
}

// Every byte escapedKey writes is one of these: its '%' escapes, their hex digits, and the
// backslash it writes for '/'.
bool isKeyByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '%' || c == '\\';
}

QByteArrayView trimmed(QByteArrayView text)
{
    return text.trimmed();
}

// The UTF-8 byte order mark, three bytes, is skipped before the first line.
qsizetype skipBom(QByteArrayView text)
{
    return text.startsWith("\xef\xbb\xbf") ? 3 : 0;
}

// One line read from `pos` (at its first byte that is no white space) the way the INI reader reads it.
Line readLine(QByteArrayView text, qsizetype pos)
{
    const qsizetype n = text.size();
    Line line;
    line.start = pos;
    if (text[pos] == ';') {
        // A comment runs to the line break, whatever quotes it holds.
        while (pos < n && !isBreak(text[pos]))
            ++pos;
        line.kind = Line::Kind::Comment;
        line.end = pos;
        return line;
    }
    // A line break inside quotes does not end the line: the next physical line is taken in and the
    // line is marked joined.
    bool inQuotes = false;
    qsizetype i = pos;
    while (i < n) {
        const char c = text[i];
        if (c == '=') {
            // Only the first '=' outside quotes splits key from value; later ones belong to the
            // value.
            if (!inQuotes && line.equals < 0)
                line.equals = i;
            ++i;
        } else if (isBreak(c)) {
            if (!inQuotes)
                break;
            line.joined = true;
            ++i;
        } else if (c == '\\') {
            ++i;
            if (i < n) {
                const char escaped = text[i++];
                if (isBreak(escaped)) {
                    line.joined = true;
                    // A CR LF or LF CR pair after the backslash counts as one break; consuming
                    // only its first byte would end the line on the second.
                    if (i < n && isBreak(text[i]) && text[i] != escaped)
                        ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
            ++i;
        } else if (c == ';' && !inQuotes) {
            // The reader ends the line here and skips the rest of it as a comment.
            line.commentTail = true;
            while (i < n && !isBreak(text[i]))
                ++i;
            break;
        } else {
            ++i;
        }
    }
    line.end = i;
    line.open = inQuotes;
    // A line starting with '[' is a section even when it holds '=', which mendedSection reads as a
    // damaged key.
    if (text[line.start] == '[')
        line.kind = Line::Kind::Section;
    else if (line.equals >= 0)
        line.kind = Line::Kind::Entry;
    return line;
}

// The bytes from `from` to the next line break, or to the end.
qsizetype physicalEnd(QByteArrayView text, qsizetype from)
{
    while (from < text.size() && !isBreak(text[from]))
        ++from;
    return from;
}

// Whether the bytes of one line, on their own, are a line QSettings writes: a section, or a key and a value
// whose quotes close on the line.
bool isWholeLine(QByteArrayView piece)
{
    piece = trimmed(piece);
    if (piece.isEmpty())
        return false;
    // A section line must close its bracket and hold no quote.
    if (piece.front() == '[')
        return piece.back() == ']' && !piece.contains('"');
    const qsizetype equals = piece.indexOf('=');
    if (equals <= 0)
        return false;
    const QByteArrayView key = trimmed(piece.first(equals));
    if (key.isEmpty() || !std::all_of(key.begin(), key.end(), isKeyByte))
        return false;
    bool inQuotes = false;
    for (qsizetype i = equals + 1; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == '\\') {
            // A backslash at the very end would carry the line over.
            if (++i == piece.size())
                return false; // it would carry the line over
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';' && !inQuotes) {
            return false;
        }
    }
    return !inQuotes;
}

// A damaged line made to end where it ends: every quote escaped but the pair around its value, and a
// backslash that would take its last line break escaped too.
QByteArray standingAlone(QByteArrayView piece)
{
    QList<qsizetype> quotes;
    bool trailingBackslash = false;
    // Escaped bytes are stepped over, so only bare quotes are collected.
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (piece[i] == '\\') {
            if (++i == piece.size())
                trailingBackslash = true;
        } else if (piece[i] == '"') {
            quotes.append(i);
        }
    }
    qsizetype opening = -1;
    qsizetype closing = -1;
    // The outer pair is kept only where the first quote opens the value, right after '=' and
    // blanks, and the last has only white space after it. For key="a"b" the quotes at 4 and 8 stay
    // and the one at 6 is escaped: key="a\"b".
    if (quotes.size() >= 2) {
        const qsizetype equals = piece.indexOf('=');
        qsizetype valueStart = equals + 1;
        while (equals >= 0 && valueStart < piece.size() &&
               (piece[valueStart] == ' ' || piece[valueStart] == '\t'))
            ++valueStart;
        const bool endsWithQuote = trimmed(piece.sliced(quotes.back())).size() == 1;
        if (equals >= 0 && quotes.front() == valueStart && endsWithQuote) {
            opening = quotes.front();
            closing = quotes.back();
        }
    }
    QByteArray result;
    result.reserve(piece.size() + quotes.size() + 1);
    qsizetype copied = 0;
    for (qsizetype quote : std::as_const(quotes)) {
        if (quote == opening || quote == closing)
            continue;
        result += piece.sliced(copied, quote - copied);
        result += '\\';
        copied = quote;
    }
    result += piece.sliced(copied);
    // Doubled, the last backslash stands for itself and no longer joins the next line.
    if (trailingBackslash)
        result += '\\';
    return result;
}

// Edit distance between two short texts, or a number above `limit` once it is clearly above it.
int distance(QByteArrayView a, QByteArrayView b, int limit);

// A section line as it should stand when damage made it: a key whose first byte became '[' (QSettings would
// take every line after it into a section of that name), or a general section's name with a wrong byte
// (every key would move out of it).
std::optional<QByteArray> mendedSection(QByteArrayView piece)
{
    // '%5B' is how escapedKey writes '[': the line turns into an entry whose key starts with that
    // byte, instead of a section header.
    if (piece.contains('='))
        return "%5B" + piece.sliced(1).toByteArray();
    const QByteArrayView whole = trimmed(piece);
    if (!whole.endsWith(']'))
        return std::nullopt;
    // Only a near miss is mended. "[Genral]" is one edit from general and becomes [General];
    // general itself, in any case, and names starting with '%' are left as they are.
    const QByteArray name = trimmed(whole.sliced(1, whole.size() - 2)).toByteArray().toLower();
    if (name != "general" && !name.startsWith('%') && distance(name, "general", 2) <= 2)
        return QByteArray("[General]");
    return std::nullopt;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendCode(QByteArray &out, uint code)
{
    // Codes up to 0xff are one byte; a larger one is written as the UTF-8 of its low 16 bits, so
    // 0x100 gives two bytes.
    if (code <= 0xff)
        out += char(code);
    else
        out += QString(QChar(char16_t(code & 0xffff))).toUtf8();
}

bool isGeneral(QByteArrayView text, const QList<Line> &all, qsizetype section)
{
    // Entries before any section header belong to the general section.
    if (section < 0)
        return true;
    const Line &header = all.at(section);
    QByteArrayView name = text.sliced(header.start + 1, header.end - header.start - 1);
    const qsizetype close = name.indexOf(']');
    if (close >= 0)
        name = name.first(close);
    return trimmed(name).compare("general", Qt::CaseInsensitive) == 0;
}

// Edit distance between two short texts, or a number above `limit` once it is clearly above it.
int distance(QByteArrayView a, QByteArrayView b, int limit)
{
    // Sizes that differ by more than the limit already need more edits than it allows; texts over
    // 256 bytes are not measured.
    if (std::abs(a.size() - b.size()) > limit || a.size() > 256 || b.size() > 256)
        return limit + 1;
    QList<int> previous(b.size() + 1);
    QList<int> current(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        int best = current[0];
        for (qsizetype j = 1; j <= b.size(); ++j) {
            current[j] = std::min(
                {previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            best = std::min(best, current[j]);
        }
        // A row's smallest value never falls in later rows, so once it exceeds the limit the
        // result will too; distance("genral", "general", 2) ends at 1.
        if (best > limit)
            return limit + 1;
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// A line's key and value as they were meant when its key may be damaged: the value starts at its wrapper's
// '@' (or the quote before it) whatever became of the '=', else after the first '='.
std::optional<std::pair<QByteArrayView, QByteArrayView>> apparentEntry(QByteArrayView line)
{
    // The '@' of a wrapper such as @ByteArray( is sought first, because damage may have taken the
    // '=' itself; an '@' at the first byte, or none at all, falls back to the first '='.
    qsizetype split = line.indexOf('@');
    qsizetype valueStart = split;
    if (split > 0) {
        if (line[split - 1] == '"')
            valueStart = split - 1;
    } else {
        split = line.indexOf('=');
        if (split < 0)
            return std::nullopt;
        valueStart = split + 1;
    }
    QByteArrayView head = line.first(split);
    // Blanks, quotes and '=' left between key and value are cut off the key: for
    // name="@ByteArray(x)" the key is name and the value starts at the quote.
    while (!head.isEmpty() &&
           (head.back() == ' ' || head.back() == '\t' || head.back() == '"' || head.back() == '='))
        head.chop(1);
    return std::pair{head, line.sliced(valueStart)};
}

} // namespace

QByteArray escapedKey(QStringView key)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray result;
    result.reserve(key.size());
    // '/' becomes a backslash, and letters, digits, '_', '-' and '.' stay. Other codes up to 0xff
    // become '%' and two uppercase hex digits (a space gives %20); larger ones become %U and four
    // digits.
    for (QChar c : key) {
        const char16_t code = c.unicode();
        if (code == u'/') {
            result += '\\';
        } else if ((code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') ||
                   (code >= u'0' && code <= u'9') || code == u'_' || code == u'-' || code == u'.') {
            result += char(code);
        } else if (code <= 0xff) {
            result += '%';
            result += kHex[code / 16];
            result += kHex[code % 16];
        } else {
            result += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                result += kHex[(code >> shift) & 0xf];
        }
    }
    return result;
}

QList<Line> lines(QByteArrayView text)
{
    QList<Line> result;
    qsizetype pos = skipBom(text);
    qsizetype section = -1;
    while (true) {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
        if (pos == text.size())
            break;
        Line line = readLine(text, pos);
        // Set before a header updates it, so a header itself belongs to the section before it.
        line.section = section;
        if (line.kind == Line::Kind::Section)
            section = result.size();
        pos = line.end;
        result.append(line);
    }
    return result;
}

std::optional<QByteArray> withRunOnLinesMended(QByteArrayView text)
{
    // The copy is built only once a first mend is needed; copied marks how much of text has gone
    // into result.
    QByteArray result;
    bool mended = false;
    qsizetype copied = 0;
    qsizetype pos = skipBom(text);
    while (true) {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
        if (pos == text.size())
            break;
        const Line line = readLine(text, pos);
        const qsizetype firstEnd = physicalEnd(text, line.start);
        if (line.kind == Line::Kind::Section) {
            if (std::optional<QByteArray> section =
                    mendedSection(text.sliced(line.start, firstEnd - line.start))) {
                if (!mended)
                    result.reserve(text.size() + 16);
                mended = true;
                result += text.sliced(copied, line.start - copied);
                result += *section;
                // Scanning goes on after the header's first physical line, so whatever the header
                // had taken in is read again as lines of its own.
                copied = firstEnd;
                pos = firstEnd;
                continue;
            }
        }
        // Lines QSettings wrote never run on: a whole line taken in is one that damage swallowed. What
        // stands before the first such line is the damaged line (a line break put into it included).
        qsizetype damagedEnd = -1;
        // Each later physical line of the logical one is tested in turn, and the first whole one
        // ends the damaged part. Take a="x, a break, then b=1: the open quote takes b=1 in, but
        // b=1 is whole, so the damaged line ends at the break and becomes a=\"x.
        for (qsizetype piece = firstEnd; piece < line.end && damagedEnd < 0;) {
            const qsizetype pieceStart = piece;
            while (piece < line.end && isBreak(text[piece]))
                ++piece;
            const qsizetype pieceEnd = std::min(physicalEnd(text, piece), line.end);
            if (isWholeLine(text.sliced(piece, pieceEnd - piece)))
                damagedEnd = pieceStart;
            piece = pieceEnd;
        }
        if (damagedEnd < 0) {
            pos = line.end;
            continue;
        }
        if (!mended)
            result.reserve(text.size() + 16);
        mended = true;
        result += text.sliced(copied, line.start - copied);
        result += standingAlone(text.sliced(line.start, damagedEnd - line.start));
        copied = damagedEnd;
        // Resuming at the swallowed line reads it, and what follows, as lines of their own.
        pos = damagedEnd;
    }
    if (!mended)
        return std::nullopt;
    result += text.sliced(copied);
    return result;
}

bool isWhole(QByteArrayView text)
{
    text = text.sliced(skipBom(text));
    if (trimmed(text).isEmpty())
        return false;
    for (char c : text) {
        // Control bytes other than tab and line breaks mean damage.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && !isBreak(c))
            return false;
    }
    // Stateless, so an incomplete sequence at the end counts as an error too; the decoded text
    // itself goes unused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(text);
    if (decoder.hasError())
        return false;
    for (const Line &line : lines(text)) {
        switch (line.kind) {
        case Line::Kind::Comment:
            break;
        case Line::Kind::Section:
            // A header must stay on one physical line, close its quotes and hold a ']'.
            if (line.joined || line.open || !text.sliced(line.start, line.end - line.start).contains(']'))
                return false;
            break;
        case Line::Kind::Entry: {
            const QByteArrayView key = trimmed(text.sliced(line.start, line.equals - line.start));
            // An entry must end on its own physical line with no comment after it, and its key
            // must be non-empty and made of bytes escapedKey writes.
            if (line.joined || line.open || line.commentTail || key.isEmpty() ||
                !std::all_of(key.begin(), key.end(), isKeyByte))
                return false;
            break;
        }
        case Line::Kind::Other:
            // A line that is neither a header nor holds an '=' is not one QSettings writes.
            return false;
        }
    }
    return true;
}

QByteArray valueText(QByteArrayView value)
{
    // Only blanks are cut at the front, but any white space at the back, before the quotes are
    // looked at.
    while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
        value = value.sliced(1);
    while (!value.isEmpty() && isSpace(value.back()))
        value.chop(1);
    if (value.startsWith('"')) {
        value = value.sliced(1);
        qsizetype backslashes = 0;
        // The closing quote is cut only if unescaped, that is after an even run of backslashes.
        // For "a\" the run is one, so the quote stays and decodes into the value, giving a".
        while (backslashes < value.size() - 1 && value[value.size() - 2 - backslashes] == '\\')
            ++backslashes;
        if (value.endsWith('"') && backslashes % 2 == 0)
            value.chop(1);
    }

    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\\') {
            out += c; // a quote without its backslash too: most likely the backslash was lost
            continue;
        }
        if (++i == value.size())
            break;
        const char escaped = value[i];
        switch (escaped) {
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        case 'x': {
            uint code = 0;
            qsizetype digits = 0;
            // Up to eight hex digits; an \x with none adds nothing.
            while (i + 1 < value.size() && hexValue(value[i + 1]) >= 0 && digits < 8) {
                code = code * 16 + uint(hexValue(value[++i]));
                ++digits;
            }
            if (digits > 0)
                appendCode(out, code);
            break;
        }
        case '\n':
        case '\r':
            // A line carried over: nothing of it is in the value.
            if (i + 1 < value.size() && isBreak(value[i + 1]) && value[i + 1] != escaped)
                ++i;
            break;
        default:
            if (escaped >= '0' && escaped <= '7') {
                uint code = uint(escaped - '0');
                qsizetype digits = 1;
                while (i + 1 < value.size() && value[i + 1] >= '0' && value[i + 1] <= '7' && digits < 6) {
                    code = code * 8 + uint(value[++i] - '0');
                    ++digits;
                }
                appendCode(out, code);
            } else {
                out += escaped; // '"', '\\', '?', '\'' and whatever damage put after a backslash
            }
            break;
        }
    }

    static constexpr QByteArrayView kWrapper = "@ByteArray(";
    // The @ByteArray( wrapper and its closing ')' are taken off; @@ marks a value starting with
    // '@', so @@x gives @x.
    if (out.startsWith(kWrapper)) {
        out.remove(0, kWrapper.size());
        if (out.endsWith(')'))
            out.chop(1);
    } else if (out.startsWith("@@")) {
        out.remove(0, 1);
    }
    return out;
}

std::optional<Found> find(QByteArrayView text, QByteArrayView key)
{
    // The result is, in order of preference, an exact key in the general section (the last if
    // several), else the first exact key in another section, else the closest key within two edits
    // (the last among equals).
    const QList<Line> all = lines(text);
    std::optional<Found> exact;
    std::optional<Found> otherSection;
    std::optional<Found> similar;
    int similarDistance = 3;
    for (qsizetype index = 0; index < all.size(); ++index) {
        const Line &line = all.at(index);
        const QByteArrayView whole = text.sliced(line.start, line.end - line.start);
        if (line.kind == Line::Kind::Entry && trimmed(whole.first(line.equals - line.start)) == key) {
            Found found{Found::Where::Exact, valueText(whole.sliced(line.equals - line.start + 1))};
            if (isGeneral(text, all, line.section))
                exact = std::move(found);
            else if (!otherSection) {
                found.where = Found::Where::OtherSection;
                otherSection = std::move(found);
            }
            continue;
        }
        // Once an exact key is found anywhere, near misses are no longer looked for.
        if (exact || otherSection)
            continue;
        const auto apparent = apparentEntry(whole);
        if (!apparent)
            continue;
        // The apparent key is percent-decoded before it is measured against key.
        int d = distance(QByteArray::fromPercentEncoding(trimmed(apparent->first).toByteArray()), key, 2);
        // When this key is far off and the line before had no '=', the two joined together are
        // measured instead.
        if (d > 2 && index > 0 && all.at(index - 1).kind == Line::Kind::Other) {
            // A line break inside the key splits it over two lines.
            const Line &before = all.at(index - 1);
            const QByteArray joinedKey =
                trimmed(text.sliced(before.start, before.end - before.start)).toByteArray() +
                trimmed(apparent->first).toByteArray();
            d = distance(joinedKey, key, 2);
        }
        if (d <= similarDistance && d <= 2) {
            similarDistance = d;
            similar = Found{Found::Where::SimilarKey, valueText(apparent->second)};
        }
    }
    if (exact)
        return exact;
    if (otherSection)
        return otherSection;
    return similar;
}

bool holds(QByteArrayView text, QByteArrayView key)
{
    // Only exact entry keys count, in any section; unlike find, no near miss.
    for (const Line &line : lines(text)) {
        if (line.kind == Line::Kind::Entry &&
            trimmed(text.sliced(line.start, line.equals - line.start)) == key)
            return true;
    }
    return false;
}

} // namespace inifile
