#include "platform/StoredJsonList.h"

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

// One past the bracket that closes the object or array opening at `start`, following strings, escapes
// and nesting; -1 when the text ends first or a bracket does not match.
qsizetype valueEnd(QByteArrayView text, qsizetype start)
{
    QByteArray closers;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            else if (static_cast<unsigned char>(c) < 0x20)
                return -1; // never raw in a JSON string: a quote went missing
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            if (closers.size() == kMaximumDepth)
                return -1;
            closers.append(c == '{' ? '}' : ']');
            break;
        case '}':
        case ']':
            if (closers.isEmpty() || closers.back() != c)
                return -1;
            closers.chop(1);
            if (closers.isEmpty())
                return i + 1;
            break;
        default:
            break;
        }
    }
    return -1;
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

// Whether an object that ends at `end` can be an element of the top-level array. One inside another
// object is followed by that object's end or by its next member.
bool endsAnElement(QByteArrayView text, qsizetype end)
{
    const qsizetype next = skipSpace(text, end);
    if (next == text.size())
        return true;
    switch (text[next]) {
    case '}': // unless it stands in for the list's closing bracket
        return skipSpace(text, next + 1) == text.size();
    case ':':
        return false;
    case ',':
        return !isMemberName(text, skipSpace(text, next + 1));
    default:
        return true;
    }
}

// Every object at the top level of damaged array text that is whole. Each object is parsed on its own;
// after one that cannot be, the scan goes on from the next opening brace that is not a member's value.
QJsonArray intactObjects(QByteArrayView text)
{
    QJsonArray objects;
    qsizetype pos = 0;
    while (true) {
        pos = text.indexOf('{', pos);
        if (pos < 0)
            break;
        if (previousByte(text, pos) == ':') {
            ++pos;
            continue;
        }
        const qsizetype end = valueEnd(text, pos);
        if (end > 0 && endsAnElement(text, end)) {
            QJsonParseError error;
            const QJsonDocument object =
                QJsonDocument::fromJson(text.sliced(pos, end - pos).toByteArray(), &error);
            if (error.error == QJsonParseError::NoError && object.isObject()) {
                objects.append(object.object());
                pos = end;
                continue;
            }
        }
        ++pos;
    }
    return objects;
}

} // namespace

StoredJsonList::StoredJsonList(UserDefaults &defaults, QString key, QString setAsideKey)
    : m_defaults(defaults), m_key(std::move(key)), m_setAsideKey(std::move(setAsideKey))
{}

StoredJsonList::Contents StoredJsonList::parse(QByteArrayView text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error == QJsonParseError::NoError)
        return {document.isArray() ? document.array() : QJsonArray(), !document.isArray()};
    return {intactObjects(text), true};
}

StoredJsonList::Contents StoredJsonList::contents() const
{
    if (!m_defaults.contains(m_key))
        return {};
    if (const std::optional<QByteArray> bytes = m_defaults.data(m_key))
        return parse(*bytes);
    return {QJsonArray(), true};
}

void StoredJsonList::write(QJsonArray written, const std::function<bool(const QJsonValue &)> &isReadable)
{
    const Contents stored = contents();
    for (const QJsonValue &entry : stored.entries) {
        if (!isReadable(entry))
            written.append(entry);
    }
    if (stored.damaged) {
        // What could not be read stays as it was: a later damage must not replace an earlier copy.
        int number = 1;
        while (m_defaults.contains(setAsideKey(number)))
            ++number;
        m_defaults.setValue(setAsideKey(number), m_defaults.value(m_key));
    }
    m_defaults.setData(m_key, QJsonDocument(written).toJson(QJsonDocument::Compact));
}

QStringList StoredJsonList::setAsideKeys() const
{
    QStringList keys;
    for (int number = 1; m_defaults.contains(setAsideKey(number)); ++number)
        keys.append(setAsideKey(number));
    return keys;
}

QString StoredJsonList::setAsideKey(int number) const
{
    // The first keeps the key earlier versions set aside under.
    return number == 1 ? m_setAsideKey : m_setAsideKey + u'.' + QString::number(number);
}
