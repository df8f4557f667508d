/*
 * Splits a JSON array into the byte ranges of its entries without parsing them, using a state
 * machine that can take the text in chunks. Each read() call moves p forward and returns one
 * piece, and finish() is called once the text has ended. The state kept between calls (place, text
 * and escape flags, bracket depth, the byte-order-mark prefix) lets an entry, an escape or the
 * mark be split across any chunk boundary. Scans test 16 bytes at a time with SSE2 where it is
 * available, with a byte loop for the tail. entriesOf runs the same machine over a whole text and
 * joins the pieces into views of it.
 */
#include "model/JsonListSplitter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isSpace(char c)
{
    // Only the four bytes JSON counts as whitespace. Any other byte, such as a form feed, is not
    // skipped: before '[' it makes the text not a list, and inside the list it begins a token
    // entry.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where a value that is neither a text nor an object nor an array ends.
bool endsToken(char c)
{
    // The ending byte is not consumed. read()'s AfterEntry step sees it, so a comma or ']' is
    // accepted, but a bracket or quote straight after a token, as in 12"a", breaks the list.
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case ',':
    case ']':
    case '}':
    case '[':
    case '{':
    case '"':
        return true;
    default:
        return false;
    }
}

// The first '"' or '\\' from p on, or end.
const char *findQuoteOrBackslash(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // movemask sets one bit per byte in lane order, so the count of trailing zeros is the
        // offset of the first match. For example, a quote at offset 5 gives mask 0x20 and ctz 5.
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (found)
            return p + __builtin_ctz(unsigned(found));
    }
#endif
    // Fewer than 16 bytes remain, or there is no SSE2: the rest is scanned one byte at a time.
    while (p < end && *p != '"' && *p != '\\')
        ++p;
    return p;
}

// The first '"', '{', '}', '[' or ']' from p on, or end.
const char *findQuoteOrBracket(const char *p, const char *end)
{
#if defined(__SSE2__)
    // '[' and ']' differ from '{' and '}' only in the bit 0x20, and no other byte becomes a brace with it.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    const __m128i bit = _mm_set1_epi8(0x20);
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i folded = _mm_or_si128(bytes, bit);
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                         _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close))));
        if (found)
            return p + __builtin_ctz(unsigned(found));
    }
#endif
    while (p < end && *p != '"' && *p != '{' && *p != '}' && *p != '[' && *p != ']')
        ++p;
    return p;
}

const char *skipSpace(const char *p, const char *end)
{
#if defined(__SSE2__)
    // A list may hold long runs of nothing but spaces; they cost what the rest of the text does.
    if (end - p >= 16 && isSpace(*p)) {
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i newline = _mm_set1_epi8('\n');
        const __m128i carriageReturn = _mm_set1_epi8('\r');
        for (; end - p >= 16; p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i blank = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, tab)),
                _mm_or_si128(_mm_cmpeq_epi8(bytes, newline), _mm_cmpeq_epi8(bytes, carriageReturn)));
            // Inverting the mask marks the bytes that are not space; the result is cut to 16 bits
            // because ~ also sets the int's upper bits. Sixteen blanks give 0, and the loop goes
            // on.
            const int other = ~_mm_movemask_epi8(blank) & 0xFFFF;
            if (other)
                return p + __builtin_ctz(unsigned(other));
        }
    }
#endif
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

// The UTF-8 byte-order mark, which QJsonDocument skips at the start of a text.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

} // namespace

// Stopped makes every later read() consume its bytes and return End, and makes finish() return
// End, so the caller must act on this Broken piece itself.
JsonListSplitter::Piece JsonListSplitter::broken(const char *reason)
{
    m_place = Place::Stopped;
    m_reason = QString::fromLatin1(reason);
    return {Piece::Kind::Broken, {}, false, false};
}

// The bytes returned start at p, the first byte that fits neither a mark nor a list. The lead
// holds what came before, so takeLead() followed by these bytes and the rest of the text gives a
// whole-text parser an equivalent text.
JsonListSplitter::Piece JsonListSplitter::notAList(const char *&p, const char *end)
{
    m_place = Place::Stopped;
    // What space stood before stands there still: QJsonDocument takes a mark only at the very start.
    if (m_spaceBeforeList)
        m_lead += ' ';
    const QByteArrayView rest(p, end - p);
    p = end;
    return {Piece::Kind::NotAList, rest, false, false};
}

// Steps that only consume structure (mark, spaces, '[', commas, ']') break back into the loop. One
// call can therefore pass through several places but returns at most one entry piece. Running out
// of bytes gives the default End piece.
JsonListSplitter::Piece JsonListSplitter::read(const char *&p, const char *end)
{
    while (p < end) {
        switch (m_place) {
        case Place::BeforeList: {
            // One byte-order mark may open the text, before anything else, as QJsonDocument takes it; then
            // spaces.
            if (!m_pastMark) {
                // m_lead.size() is 0 to 2 here and is the mark position to match next, so a mark
                // split across calls resumes where it stopped. For example, two mark bytes in one
                // call and the third in the next set m_pastMark on the third.
                if (*p == kByteOrderMark[m_lead.size()]) {
                    m_lead.append(*p++);
                    m_pastMark = m_lead.size() == 3;
                    break;
                }
                // A partial mark followed by another byte cannot open a list; the bytes read stay
                // in m_lead for takeLead().
                if (!m_lead.isEmpty())
                    return notAList(p, end);
                m_pastMark = true;
            }
            const char *const text = skipSpace(p, end);
            // Kept across calls because spaces may run over chunk boundaries; notAList uses it.
            m_spaceBeforeList = m_spaceBeforeList || text != p;
            p = text;
            if (p == end)
                break;
            if (*p != '[')
                return notAList(p, end);
            // The lead only matters for a text that is not a list.
            m_lead = {};
            m_place = Place::ListStart;
            ++p;
            break;
        }
        case Place::ListStart:
        case Place::BeforeEntry: {
            p = skipSpace(p, end);
            if (p == end)
                break;
            const char first = *p;
            // ']' right after '[' closes an empty list; right after a comma it is a trailing
            // comma, which JSON forbids.
            if (first == ']') {
                if (m_place == Place::BeforeEntry)
                    return broken("a value is missing after a comma");
                m_place = Place::AfterList;
                ++p;
                break;
            }
            // No entry begins with these: the list lacks one.
            if (first == ',' || first == '}')
                return broken("a value is missing");
            // Decides how scanEntry finds the end. Bracketed and quoted entries end by matching;
            // anything else ends at the first endsToken byte. For example, -1.5e3 is a token,
            // while [1,2] is tracked by depth.
            m_inToken = first != '{' && first != '[' && first != '"';
            m_inString = false;
            m_escaped = false;
            m_depth = 0;
            m_begins = true;
            m_place = Place::InEntry;
            [[fallthrough]];
        }
        case Place::InEntry: {
            const char *const start = p;
            // An unfinished entry keeps the InEntry place and its scan state, and the next read()
            // resumes it. A piece can be empty: a token that ends exactly at a chunk boundary
            // completes on the next call, with zero bytes, when that call starts with its comma.
            const bool completes = scanEntry(p, end);
            if (completes)
                m_place = Place::AfterEntry;
            return {Piece::Kind::Entry, QByteArrayView(start, p - start), std::exchange(m_begins, false),
                    completes};
        }
        case Place::AfterEntry:
            p = skipSpace(p, end);
            if (p == end)
                break;
            if (*p == ',')
                m_place = Place::BeforeEntry;
            else if (*p == ']')
                m_place = Place::AfterList;
            else
                return broken("a comma or the end of the list is missing");
            ++p;
            break;
        case Place::AfterList:
            p = skipSpace(p, end);
            // Only space may follow ']'; trailing bytes fail even when they arrive in a later
            // call.
            if (p != end)
                return broken("garbage at the end of the document");
            break;
        case Place::Stopped:
            // After Broken or NotAList, every byte given is consumed without any output.
            p = end;
            break;
        }
    }
    return {};
}

bool JsonListSplitter::scanEntry(const char *&p, const char *end)
{
    // A token scan stops before its ending byte. Reaching end means the token may go on in the
    // next chunk, so it is not complete.
    if (m_inToken) {
        while (p < end && !endsToken(*p))
            ++p;
        return p < end;
    }
    while (p < end) {
        if (m_inString) {
            // The byte after a backslash is skipped whatever it is, so an escaped quote never
            // closes the text. m_escaped carries a backslash that ended the previous chunk into
            // the next one.
            if (m_escaped) {
                m_escaped = false;
                ++p;
                continue;
            }
            p = findQuoteOrBackslash(p, end);
            if (p == end)
                break;
            if (*p++ == '\\') {
                m_escaped = true;
            } else {
                m_inString = false;
                // A closing quote at depth 0 ends a top-level text entry; inside brackets the scan
                // goes on.
                if (m_depth == 0)
                    return true;
            }
            continue;
        }
        p = findQuoteOrBracket(p, end);
        if (p == end)
            break;
        // Depth is at least 1 when a closing bracket of either kind is met, because an entry never
        // begins with '}' or ']'. For example, {"a":[1]} goes 1, 2, 1, 0 and ends at the last
        // brace.
        const char c = *p++;
        if (c == '"')
            m_inString = true;
        else if (c == '{' || c == '[')
            ++m_depth;
        else if (--m_depth == 0)
            return true;
    }
    return false;
}

JsonListSplitter::Piece JsonListSplitter::finish()
{
    switch (m_place) {
    case Place::BeforeList:
        // Nothing in the lead means the text was empty or all space. With mark bytes read and
        // nothing else, the text is reported as NotAList with no bytes, so the caller can replay
        // the lead.
        if (m_lead.isEmpty())
            return broken("the document ends within the list");
        m_place = Place::Stopped;
        return {Piece::Kind::NotAList, {}, false, false};
    case Place::AfterList:
    case Place::Stopped:
        return {};
    // Any place inside the list: the closing ']' never came, which includes a token that ran to
    // the very end.
    default:
        return broken("the document ends within the list");
    }
}

// All the bytes go through one splitter, so each piece points into text and the pieces of one
// entry are adjacent. The span from the begins piece's start to the end of the completes piece is
// the whole entry. The views share text's storage.
std::optional<std::vector<QByteArrayView>> JsonListSplitter::entriesOf(QByteArrayView text)
{
    JsonListSplitter splitter;
    std::vector<QByteArrayView> entries;
    const char *p = text.data();
    const char *const end = p + text.size();
    const char *start = nullptr;
    for (;;) {
        const Piece piece = splitter.read(p, end);
        switch (piece.kind) {
        case Piece::Kind::End:
            // End from read() only means the bytes are used up. finish() decides whether the list
            // was closed, so a text such as [1,2 fails here.
            if (splitter.finish().kind != Piece::Kind::End)
                return std::nullopt;
            return entries;
        case Piece::Kind::Entry:
            if (piece.begins)
                start = piece.bytes.data();
            if (piece.completes)
                entries.emplace_back(start, piece.bytes.data() + piece.bytes.size() - start);
            break;
        case Piece::Kind::NotAList:
        case Piece::Kind::Broken:
            return std::nullopt;
        }
    }
}
