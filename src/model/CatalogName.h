#pragma once

#include <QString>

// The form catalog names are compared in: lower case, each run of characters other than a-z and 0-9 one
// space, no leading or trailing space. "MacBook-Pro (M3)" becomes "macbook pro m3".
QString normalizedCatalogName(const QString &text);

// Finder-like order: case-insensitive, digits by numeric value. Negative, zero or positive.
int localizedStandardCompare(const QString &left, const QString &right);
