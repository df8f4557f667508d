#include "platform/TextTools.h"

#include <memory>

#include <QLocale>
#include <QTextBoundaryFinder>

#include <unicode/ucol.h>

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

// The case-insensitive rules as ICU applies them for QCollator, for keys made as bytes: strength secondary
// (accents count, letter case does not), digits as text, punctuation counted, the text normalized first.
struct ThreadKeyCollator
{
    struct Close
    {
        void operator()(UCollator *collator) const { ucol_close(collator); }
    };
    QString rulesName;
    std::unique_ptr<UCollator, Close> collator;
};

UCollator *keyCollator()
{
    thread_local ThreadKeyCollator cached;
    const QLocale rules = collationRules(QLocale());
    if (cached.collator && cached.rulesName == rules.name())
        return cached.collator.get();
    cached.rulesName = rules.name();
    UErrorCode status = U_ZERO_ERROR;
    // ICU falls back to the nearest rules it has (the root order at worst) and says so with a warning.
    cached.collator.reset(ucol_open(rules.bcp47Name().replace(u'-', u'_').toLatin1().constData(), &status));
    if (U_FAILURE(status) || !cached.collator) {
        status = U_ZERO_ERROR;
        cached.collator.reset(ucol_open("", &status));
    }
    ucol_setAttribute(cached.collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(cached.collator.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(cached.collator.get(), UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(cached.collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return cached.collator.get();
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

SortKeyWriter::SortKeyWriter() : m_collator(keyCollator()) {}

std::size_t SortKeyWriter::append(QStringView text, std::string &keys) const
{
    auto *collator = static_cast<UCollator *>(m_collator);
    const std::size_t begin = keys.size();
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    const auto length = int32_t(text.size());
    // Most keys are a little longer than their text; the rare longer one is made again at its length.
    std::size_t room = std::size_t(text.size()) * 2 + 16;
    for (;;) {
        keys.resize(begin + room);
        const int32_t needed = ucol_getSortKey(
            collator, source, length, reinterpret_cast<uint8_t *>(keys.data() + begin), int32_t(room));
        if (needed > 0 && std::size_t(needed) <= room) {
            // `needed` counts the zero byte at the end.
            keys.resize(begin + std::size_t(needed));
            return begin;
        }
        if (needed <= 0) {
            keys.resize(begin);
            keys.push_back('\0');
            return begin;
        }
        room = std::size_t(needed);
    }
}

} // namespace TextTools
