#include "platform/TextTools.h"

#include <QLocale>
#include <QTextBoundaryFinder>

namespace TextTools {

namespace {

struct ThreadCollators
{
    QString localeName;
    QCollator caseInsensitive;
    QCollator standard;
};

ThreadCollators &collators()
{
    thread_local ThreadCollators cached;
    const QLocale locale;
    if (cached.localeName != locale.name() || cached.localeName.isEmpty()) {
        cached.localeName = locale.name();
        cached.caseInsensitive = QCollator(locale);
        cached.caseInsensitive.setCaseSensitivity(Qt::CaseInsensitive);
        cached.standard = QCollator(locale);
        cached.standard.setCaseSensitivity(Qt::CaseInsensitive);
        cached.standard.setNumericMode(true);
    }
    return cached;
}

} // namespace

QString trimmed(const QString &text)
{
    // QChar::isSpace covers the Unicode separators and the control characters that break lines.
    return text.trimmed();
}

bool isBlank(const QString &text)
{
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QString localizedLowercase(const QString &text)
{
    // Only a few languages lower-case differently from the Unicode default (the dotted and dotless i);
    // the default mapping is many times faster than the locale-aware one.
    const QLocale locale;
    switch (locale.language()) {
    case QLocale::Turkish:
    case QLocale::Azerbaijani:
    case QLocale::Lithuanian:
    case QLocale::Tatar:
    case QLocale::Kazakh:
        return locale.toLower(text);
    default:
        return text.toLower();
    }
}

int localizedCaseInsensitiveCompare(const QString &a, const QString &b)
{
    return collators().caseInsensitive.compare(a, b);
}

bool localizedCaseInsensitiveEquals(const QString &a, const QString &b)
{
    return a == b || localizedCaseInsensitiveCompare(a, b) == 0;
}

int localizedStandardCompare(const QString &a, const QString &b)
{
    return collators().standard.compare(a, b);
}

QCollator &caseInsensitiveCollator()
{
    return collators().caseInsensitive;
}

QCollatorSortKey caseInsensitiveSortKey(const QString &text)
{
    return collators().caseInsensitive.sortKey(text);
}

} // namespace TextTools
