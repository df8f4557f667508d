#include "model/LinkURL.h"

#include <string_view>

#include "model/PackedText.h"

namespace {

// A UTF-8 byte or a UTF-16 code unit as a number, bytes beyond ASCII above 0x7F.
char32_t codeUnit(char c)
{
    return static_cast<unsigned char>(c);
}

char32_t codeUnit(char16_t c)
{
    return c;
}

// The rules below read UTF-16 code units or UTF-8 bytes alike: every character they accept is ASCII.
bool isAlpha(char32_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(char32_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(char32_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Characters a path, query or fragment may hold as they are (RFC 3986 pchar without '%', plus '/' and,
// outside the path, '?').
bool isPlainPathCharacter(char32_t c)
{
    if (isAlpha(c) || isDigit(c))
        return true;
    switch (c) {
    case u'-':
    case u'.':
    case u'_':
    case u'~':
    case u'!':
    case u'$':
    case u'&':
    case u'\'':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u',':
    case u';':
    case u'=':
    case u':':
    case u'@':
    case u'/':
        return true;
    default:
        return false;
    }
}

// A host name of letters, digits and single inner hyphens in dot-separated labels, ending in a label that
// begins with a letter (so never an IP address), without internationalised labels.
template <typename Char>
bool isPlainHost(std::basic_string_view<Char> host)
{
    if (host.empty() || host.size() > 253)
        return false;
    std::size_t labelStart = 0;
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != u'.')
            continue;
        const std::basic_string_view<Char> label = host.substr(labelStart, i - labelStart);
        if (label.empty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (std::size_t j = 0; j < label.size(); ++j) {
            const char32_t c = codeUnit(label[j]);
            if (!isAlpha(c) && !isDigit(c) && c != u'-')
                return false;
            if (c == u'-' && j > 0 && label[j - 1] == u'-')
                return false;
        }
        if (i == host.size() && !isAlpha(codeUnit(label.front())))
            return false;
        labelStart = i + 1;
    }
    return true;
}

// "scheme://host/path?query#fragment" of the plain characters above, which QUrl always accepts in strict
// mode. Anything else is left to QUrl.
template <typename Char>
bool isPlainWebAddress(std::basic_string_view<Char> text)
{
    std::size_t i = 0;
    if (text.empty() || !isAlpha(codeUnit(text[0])))
        return false;
    while (i < text.size() && (isAlpha(codeUnit(text[i])) || isDigit(codeUnit(text[i])) || text[i] == u'+' ||
                               text[i] == u'-' || text[i] == u'.'))
        ++i;
    if (i + 3 > text.size() || text[i] != u':' || text[i + 1] != u'/' || text[i + 2] != u'/')
        return false;
    i += 3;
    const std::size_t hostStart = i;
    while (i < text.size() && text[i] != u'/' && text[i] != u'?' && text[i] != u'#')
        ++i;
    if (!isPlainHost(text.substr(hostStart, i - hostStart)))
        return false;
    bool inPath = true;
    bool inFragment = false;
    for (; i < text.size(); ++i) {
        const char32_t c = codeUnit(text[i]);
        if (c == u'%') {
            if (i + 2 >= text.size() || !isHexDigit(codeUnit(text[i + 1])) ||
                !isHexDigit(codeUnit(text[i + 2])))
                return false;
            i += 2;
        } else if (c == u'?' && !inFragment) {
            inPath = false;
        } else if (c == u'#' && !inFragment) {
            inPath = false;
            inFragment = true;
        } else if (!isPlainPathCharacter(c) && (inPath || c != u'?')) {
            return false;
        }
    }
    return true;
}

} // namespace

LinkURL::LinkURL(const QUrl &url) : m_text(url.toString(QUrl::FullyEncoded)) {}

bool LinkURL::isStrictURL(QStringView text)
{
    if (text.isEmpty())
        return false;
    if (isPlainWebAddress(std::u16string_view(text.utf16(), std::size_t(text.size()))))
        return true;
    return QUrl(text.toString(), QUrl::StrictMode).isValid();
}

std::optional<LinkURL> LinkURL::parse(const QString &text)
{
    if (!isStrictURL(text))
        return std::nullopt;
    return LinkURL(CompactText(text));
}

bool LinkURL::isStrictUtf8URL(std::string_view text)
{
    if (text.empty())
        return false;
    if (isPlainWebAddress(text))
        return true;
    return QUrl(PackedText::fromUtf8(text), QUrl::StrictMode).isValid();
}

std::optional<LinkURL> LinkURL::parseUtf8(std::string_view text)
{
    if (!isStrictUtf8URL(text))
        return std::nullopt;
    return fromPacked(text);
}

QUrl LinkURL::url() const
{
    if (m_text.isEmpty())
        return QUrl();
    return QUrl(text(), QUrl::StrictMode);
}
