#include "platform/StoredJsonList.h"

#include <algorithm>
#include <utility>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "platform/UserDefaults.h"

namespace {

// Deeper than any list written here, and as deep as the JSON reader goes.
constexpr qsizetype kMaximumDepth = 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The first byte at or after `pos` that is no white space; the text's size when there is none.
qsizetype skipSpace(QByteArrayView text, qsizetype pos)
{
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    return pos;
}

// The last byte before `pos` that is no white space; 0 when there is none.
char previousByte(QByteArrayView text, qsizetype pos)
{
    while (pos > 0 && isSpace(text[pos - 1]))
        --pos;
    return pos > 0 ? text[pos - 1] : '\0';
}

bool isScalarByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
           c == '-' || c == '.';
}

struct Scan
{
    qsizetype end = -1;        // one past the brace that closes the object; -1 when it is not whole
    qsizetype stop = 0;        // where the scan ended
    qsizetype lastString = -1; // where the last string it took in opens
};

// Follows JSON's grammar from the object opening at `start` to the brace that closes it, so that damage
// stops it at once rather than at the end of the text. Numbers and the words true, false and null are taken
// as runs of their bytes (the JSON reader checks them afterwards).
Scan scanObject(QByteArrayView text, qsizetype start)
{
    enum class Expect
    {
        KeyOrClose,
        Key,
        Colon,
        Value,
        ValueOrClose,
        CommaOrClose
    };
    Scan scan;
    const auto stopAt = [&scan](qsizetype at) {
        scan.stop = at;
        return scan;
    };
    QByteArray closers("}");
    Expect expect = Expect::KeyOrClose;
    qsizetype i = start + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (isSpace(c)) {
            ++i;
            continue;
        }
        if ((c == '}' || c == ']') && (expect == Expect::KeyOrClose || expect == Expect::ValueOrClose ||
                                       expect == Expect::CommaOrClose)) {
            if (c != closers.back())
                return stopAt(i);
            closers.chop(1);
            ++i;
            if (closers.isEmpty()) {
                scan.end = i;
                return stopAt(i);
            }
            expect = Expect::CommaOrClose;
            continue;
        }
        const bool valueExpected = expect == Expect::Value || expect == Expect::ValueOrClose;
        if (c == '"' && (valueExpected || expect == Expect::Key || expect == Expect::KeyOrClose)) {
            scan.lastString = i;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (static_cast<unsigned char>(text[i]) < 0x20)
                    return stopAt(i); // never raw in a JSON string: a quote went missing
                if (text[i] == '\\')
                    ++i;
            }
            if (i >= text.size())
                return stopAt(text.size());
            ++i;
            expect = valueExpected ? Expect::CommaOrClose : Expect::Colon;
        } else if (c == ':' && expect == Expect::Colon) {
            ++i;
            expect = Expect::Value;
        } else if (c == ',' && expect == Expect::CommaOrClose) {
            ++i;
            expect = closers.back() == '}' ? Expect::Key : Expect::Value;
        } else if ((c == '{' || c == '[') && valueExpected) {
            if (closers.size() == kMaximumDepth)
                return stopAt(i);
            closers.append(c == '{' ? '}' : ']');
            ++i;
            expect = c == '{' ? Expect::KeyOrClose : Expect::ValueOrClose;
        } else if (isScalarByte(c) && valueExpected) {
            while (i < text.size() && isScalarByte(text[i]))
                ++i;
            expect = Expect::CommaOrClose;
        } else {
            return stopAt(i);
        }
    }
    return stopAt(text.size());
}

// Whether a string opens at `pos` and is followed by a colon: a member's name.
bool isMemberName(QByteArrayView text, qsizetype pos)
{
    if (pos == text.size() || text[pos] != '"')
        return false;
    for (qsizetype i = pos + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return skipSpace(text, i + 1) < text.size() && text[skipSpace(text, i + 1)] == ':';
    }
    return false;
}

// Whether the object from `start` to `end` can be an element of the top-level array. One inside another
// object is followed by that object's end or by its next member, unless it stands after an element of the
// list: then what follows is the next entry without its opening brace, or with a wrong byte for it.
bool endsAnElement(QByteArrayView text, qsizetype start, qsizetype end)
{
    const char before = previousByte(text, start);
    const bool afterAnElement = before == ',' || before == '[';
    const qsizetype next = skipSpace(text, end);
    if (next == text.size())
        return true;
    switch (text[next]) {
    case '}': // unless it stands in for the list's closing bracket
        return skipSpace(text, next + 1) == text.size() ||
               (afterAnElement && isMemberName(text, skipSpace(text, next + 1)));
    case ':':
        return false;
    case ',':
        return afterAnElement || !isMemberName(text, skipSpace(text, next + 1));
    default:
        return true;
    }
}

// Every object at the top level of damaged array text that is whole, in one pass: each candidate is
// followed only as far as its grammar holds, and the pass never goes back further than into the last string
// a failed candidate took in. `visited` counts the bytes looked at.
QJsonArray intactObjects(QByteArrayView text, qsizetype &visited)
{
    QJsonArray objects;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype start = text.indexOf('{', pos);
        if (start < 0) {
            visited += text.size() - pos;
            break;
        }
        visited += start + 1 - pos;
        if (previousByte(text, start) == ':') {
            pos = start + 1;
            continue;
        }
        const Scan scan = scanObject(text, start);
        visited += scan.stop - start;
        if (scan.end > 0 && endsAnElement(text, start, scan.end)) {
            visited += scan.end - start;
            QJsonParseError error;
            const QJsonDocument object = QJsonDocument::fromJson(
                QByteArray::fromRawData(text.data() + start, scan.end - start), &error);
            if (error.error == QJsonParseError::NoError && object.isObject()) {
                objects.append(object.object());
                pos = scan.end;
                continue;
            }
        }
        // A string that ran over the damage may have taken in the opening of the next object.
        pos = scan.stop;
        if (scan.lastString > start)
            pos = std::min(pos, scan.lastString + 1);
        pos = std::max(pos, start + 1);
    }
    return objects;
}

// The list when the text is one whole JSON array.
std::optional<QJsonArray> wholeList(QByteArrayView text)
{
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

// Bytes of a value that QSettings read as another kind: a damaged wrapper makes it text, and a comma outside
// quotes a list.
QByteArray bytesOf(const QVariant &value)
{
    QString text;
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        text = value.toStringList().join(u',');
        break;
    default:
        text = value.toString();
        break;
    }
    const bool latin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xff; });
    return latin1 ? text.toLatin1() : text.toUtf8();
}

// Stored text read from the file or from a value QSettings misread. A damaged wrapper around a whole list
// costs nothing.
StoredJsonList::Contents readText(QByteArrayView text)
{
    const qsizetype open = text.indexOf('[');
    const qsizetype close = text.lastIndexOf(']');
    if (open >= 0 && open < 16 && close > open && text.size() - close <= 4) {
        if (std::optional<QJsonArray> list = wholeList(text.sliced(open, close + 1 - open)))
            return {std::move(*list), false};
    }
    return StoredJsonList::parse(text);
}

} // namespace

StoredJsonList::StoredJsonList(UserDefaults &defaults, QString key, QString setAsideKey)
    : m_defaults(defaults), m_key(std::move(key)), m_setAsideKey(std::move(setAsideKey))
{}

StoredJsonList::Contents StoredJsonList::parse(QByteArrayView text, qsizetype *visited)
{
    qsizetype steps = text.size();
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()), &error);
    Contents contents;
    if (error.error == QJsonParseError::NoError)
        contents = {document.isArray() ? document.array() : QJsonArray(), !document.isArray()};
    else
        contents = {intactObjects(text, steps), true};
    if (visited)
        *visited = steps;
    return contents;
}

StoredJsonList::Contents StoredJsonList::contents() const
{
    const QVariant value = m_defaults.value(m_key);
    std::optional<UserDefaults::FileValue> inFile;
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        if (std::optional<QJsonArray> list = wholeList(bytes))
            return {std::move(*list), false};
        // What QSettings made of a damaged line can lack bytes the file still has (a quote that lost its
        // backslash is dropped): read the file's own line when there is one.
        inFile = m_defaults.fileValue(m_key);
        if (!inFile || !inFile->exact)
            return parse(bytes);
        return readText(inFile->text);
    }
    inFile = m_defaults.fileValue(m_key);
    if (inFile && (inFile->exact || !value.isValid()))
        return readText(inFile->text);
    if (value.isValid())
        return readText(bytesOf(value));
    // Nothing to read: something may still have been lost when the file was damaged as a whole.
    return {QJsonArray(), m_defaults.fileWasDamaged()};
}

bool StoredJsonList::write(QJsonArray written, const std::function<bool(const QJsonValue &)> &isReadable)
{
    const Contents stored = contents();
    for (const QJsonValue &entry : stored.entries) {
        if (!isReadable(entry))
            written.append(entry);
    }
    if (stored.damaged) {
        // What could not be read stays as it was: a later damage must not replace an earlier copy. The
        // file's own text is kept where there is one, as QSettings may have read it short.
        const std::optional<UserDefaults::FileValue> inFile = m_defaults.fileValue(m_key);
        std::optional<QVariant> asItWas;
        if (inFile && (inFile->exact || !m_defaults.contains(m_key)))
            asItWas = QVariant(inFile->text);
        else if (m_defaults.contains(m_key))
            asItWas = m_defaults.value(m_key);
        if (asItWas) {
            int number = 1;
            while (isTaken(number))
                ++number;
            m_defaults.setValue(setAsideKey(number), *asItWas);
        }
    }
    m_defaults.setData(m_key, QJsonDocument(written).toJson(QJsonDocument::Compact));
    return m_defaults.sync();
}

QStringList StoredJsonList::setAsideKeys() const
{
    QStringList keys;
    for (int number = 1; isTaken(number); ++number)
        keys.append(setAsideKey(number));
    return keys;
}

bool StoredJsonList::isTaken(int number) const
{
    // Also a key the file holds under a damaged section, which QSettings does not see as this key.
    return m_defaults.contains(setAsideKey(number)) || m_defaults.fileHeld(setAsideKey(number));
}

QString StoredJsonList::setAsideKey(int number) const
{
    // The first keeps the key earlier versions set aside under.
    return number == 1 ? m_setAsideKey : m_setAsideKey + u'.' + QString::number(number);
}
