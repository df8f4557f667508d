#pragma once

#include <optional>

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <QUrl>

// A member's link (website, avatar, social link) kept as the text it was read from, known to parse as a URL
// in strict mode; the QUrl is made when one is asked for. Long profile lists hold hundreds of thousands of
// links that are mostly never opened, and a QUrl costs several times the text in time and memory.
class LinkURL
{
public:
    LinkURL() = default;
    // From a URL made elsewhere (drafts, uploads): kept as its fully encoded text.
    LinkURL(const QUrl &url); // NOLINT(google-explicit-constructor): stands where a QUrl stood

    // The text as a link when QUrl reads it in strict mode (see json::parseUrl), else none.
    static std::optional<LinkURL> parse(const QString &text);
    // Whether QUrl reads the text in strict mode. Common web addresses are recognised without a QUrl.
    static bool isStrictURL(QStringView text);

    const QString &text() const { return m_text; }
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

private:
    explicit LinkURL(QString text) : m_text(std::move(text)) {}

    QString m_text;
};

inline size_t qHash(const LinkURL &link, size_t seed = 0) noexcept
{
    return qHash(link.text(), seed);
}
