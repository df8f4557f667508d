/*
 * Keeps request headers as an ordered list of name/value pairs. Each lookup is a linear,
 * case-insensitive scan over that list.
 */
#include "api/APIRequest.h"

void APIRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &[key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            // The entry keeps its position but takes the new spelling. Setting "accept" after
            // "Accept" leaves one entry named "accept".
            key = name;
            existing = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray APIRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    // A header set to an empty value also yields empty here; hasHeader tells the two apart.
    return {};
}

bool APIRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
