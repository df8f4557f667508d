#include "platform/TextTools.h"

#include <QLocale>
#include <QTextBoundaryFinder>

namespace TextTools {

namespace {

struct ThreadCollators
{
    QLocale locale;
    QString rulesName;
    QCollator caseInsensitive;
    QCollator standard;
};

// The locale whose collation rules a locale's comparisons follow. The C locale (a fresh system's
// default) has none: Qt then compares code unit by code unit, ignores letter case in comparisons but
// not in sort keys, and has no numeric mode. English rules, the root order, stand in for it.
QLocale collationRules(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

ThreadCollators &collators()
{
    thread_local ThreadCollators cached;
    const QLocale locale;
    // Called for every comparison of a sort: the rules are only looked at when the locale changed.
    if (locale == cached.locale && !cached.rulesName.isEmpty())
        return cached;
    cached.locale = locale;
    const QLocale rules = collationRules(locale);
    if (cached.rulesName != rules.name()) {
        cached.rulesName = rules.name();
        cached.caseInsensitive = QCollator(rules);
        cached.caseInsensitive.setCaseSensitivity(Qt::CaseInsensitive);
        cached.standard = QCollator(rules);
        cached.standard.setCaseSensitivity(Qt::CaseInsensitive);
        cached.standard.setNumericMode(true);
    }
    return cached;
}

// Greek writes a small sigma as ς at a word's end and as σ elsewhere; the locale's lower-casing follows
// that rule, so "ΟΔΟΣ" becomes "οδος" alone and "οδοσ" at the start of "ΟΔΟΣΚΟΠΙΟ". Matched texts take σ for
// both, so that a word matches wherever it stands and however it was typed.
QString withOneSigma(QString lowercase)
{
    return lowercase.replace(QChar(u'\u03C2'), QChar(u'\u03C3'));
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
    return localizedLowercase(text, QLocale());
}

QString localizedLowercase(const QString &text, const QLocale &locale)
{
    // Latin-1 text is lower-cased here directly; it is most of what members type, and no language lower-
    // cases it differently but the Turkic ones (dotted and dotless i) and Lithuanian.
    switch (locale.language()) {
    case QLocale::Turkish:
    case QLocale::Azerbaijani:
    case QLocale::Lithuanian:
    case QLocale::Tatar:
    case QLocale::Kazakh:
        return withOneSigma(locale.toLower(text));
    default:
        break;
    }
    // Capitals there lie in A-Z and U+00C0-U+00DE (but U+00D7).
    const auto isCapital = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
    };
    const qsizetype n = text.size();
    const QChar *in = text.constData();
    qsizetype firstCapital = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i].unicode();
        if (c >= 0x100)
            return withOneSigma(locale.toLower(text));
        if (firstCapital < 0 && isCapital(c))
            firstCapital = i;
    }
    if (firstCapital < 0)
        return text;
    QString result(text);
    QChar *out = result.data();
    for (qsizetype i = firstCapital; i < n; ++i) {
        const char16_t c = out[i].unicode();
        if (isCapital(c))
            out[i] = QChar(char16_t(c + 0x20));
    }
    return result;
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
