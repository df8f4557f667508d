#pragma once

#include <exception>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

class QNetworkAccessManager;

namespace knackmap::editor {

// Turns the address of the profile editor into coordinates through an HTTP geocoder that speaks the
// Nominatim protocol: a structured search of street, city and country first, then a free-text search of
// the joined address. Successes are cached for the life of the process; failures are not.
class ProfileGeocoder
{
public:
    struct Result
    {
        double latitude = 0;
        double longitude = 0;
        QString city;
        QString country;

        bool operator==(const Result &) const = default;
    };

    enum class ErrorKind
    {
        EmptyQuery,
        NotFound,
        ServiceUnavailable,
        Other // carries its own description
    };

    // A failed lookup, with the text the editor shows.
    class Failure : public std::exception
    {
    public:
        explicit Failure(ErrorKind kind, QString description = {});
        ErrorKind kind() const { return m_kind; }
        QString errorDescription() const;
        const char *what() const noexcept override { return "geocoding failed"; }

    private:
        ErrorKind m_kind;
        QString m_description;
    };

    // Answers larger than this are refused unread.
    static constexpr qint64 kMaximumReplyBytes = 512 * 1024;

    // Without a manager one of its own is made; without a base URL the configured geocoder is used.
    explicit ProfileGeocoder(QNetworkAccessManager *manager = nullptr, const QUrl &baseUrl = {});
    ~ProfileGeocoder();
    ProfileGeocoder(const ProfileGeocoder &) = delete;
    ProfileGeocoder &operator=(const ProfileGeocoder &) = delete;

    QUrl baseUrl() const { return m_baseUrl; }
    void setTransferTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // Throws Failure.
    QCoro::Task<Result> geocode(QString streetAddress, QString city, QString country);

    // The query sent for the three parts ("" when all are blank) and its cache key.
    static QString query(const QString &streetAddress, const QString &city, const QString &country);
    static QString cacheKey(const QString &query);

    // The first usable place of a search answer; nothing for an empty list. Throws Failure(Other) for an
    // answer that is not the expected JSON or whose coordinates are out of range.
    static std::optional<Result> parseSearchReply(const QByteArray &body);

    // The process-wide cache.
    static std::optional<Result> cached(const QString &key);
    static void clearCache();

private:
    QCoro::Task<std::optional<Result>> search(QUrl url);
    QUrl searchUrl(const QList<std::pair<QString, QString>> &items) const;

    QNetworkAccessManager *m_manager = nullptr;
    bool m_ownsManager = false;
    QUrl m_baseUrl;
    int m_timeoutMs = 15000;
};

} // namespace knackmap::editor
