#pragma once

#include <optional>
#include <string_view>

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <QUrl>

#include "model/CompactText.h"

// A member's link (website, avatar, social link) kept as the text it was read from, known to parse as a URL
// in strict mode; the QUrl is made when one is asked for. Long profile lists hold hundreds of thousands of
// links that are mostly never opened, and a QUrl costs several times the text in time and memory. The text
// is kept compact (CompactText): links are nearly always ASCII, which UTF-8 keeps in half the bytes.
class LinkURL
{
public:
    LinkURL() = default;
    // From a URL made elsewhere (drafts, uploads): kept as its fully encoded text.
    LinkURL(const QUrl &url); // NOLINT(google-explicit-constructor): stands where a QUrl stood

    // The text as a link when QUrl reads it in strict mode (see json::parseUrl), else none.
    static std::optional<LinkURL> parse(const QString &text);
    // The same for valid UTF-8 text (as the list decoder reads it), whose bytes are then the packed text; a
    // common web address is recognised without a QString.
    static std::optional<LinkURL> parseUtf8(std::string_view text);
    static bool isStrictUtf8URL(std::string_view text);
    // Whether QUrl reads the text in strict mode. Common web addresses are recognised without a QUrl.
    static bool isStrictURL(QStringView text);

    QString text() const { return m_text.toString(); }
    bool isEmpty() const { return m_text.isEmpty(); }
    QUrl url() const;
    operator QUrl() const { return url(); } // NOLINT(google-explicit-constructor)
    QString toString(QUrl::FormattingOptions options = QUrl::PrettyDecoded) const
    {
        return url().toString(options);
    }

    // Links are equal when their texts are; a URL is compared with the link's URL.
    bool operator==(const LinkURL &other) const { return m_text == other.m_text; }
    bool operator==(const QUrl &other) const { return url() == other; }

    // The packed text, for lists that keep links in one block (SocialLinkList).
    std::string_view packed() const { return m_text.packed(); }
    // A link from the packed text of one made before.
    static LinkURL fromPacked(std::string_view packed) { return LinkURL(CompactText::fromPacked(packed)); }
    // The heap block of the text, for memory counts.
    const void *storage() const { return m_text.storage(); }

private:
    explicit LinkURL(CompactText text) : m_text(std::move(text)) {}

    CompactText m_text;
};

inline size_t qHash(const LinkURL &link, size_t seed = 0) noexcept
{
    return qHash(link.text(), seed);
}
