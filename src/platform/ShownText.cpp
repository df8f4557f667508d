#include "platform/ShownText.h"

#include <algorithm>

#include <QTextBoundaryFinder>

namespace TextTools {

namespace {

// The length of shownPrefix.
qsizetype shownPrefixLength(const QString &text, qsizetype maxClusters)
{
    maxClusters = std::max<qsizetype>(maxClusters, 1);
    if (text.size() <= std::min(maxClusters, kShownClusterUnits))
        return text.size();
    const qsizetype budget = std::max(maxClusters * kShownUnitsPerCluster, kShownClusterUnits);
    // Only a window at the start is read. Its end, which need not be a boundary, lies past the budget; it
    // never falls between the halves of a surrogate pair.
    qsizetype window = std::min(text.size(), budget + 2);
    if (window < text.size() && text.at(window - 1).isHighSurrogate() && text.at(window).isLowSurrogate())
        --window;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(text).first(window));
    qsizetype end = 0;
    // Combining marks in a row, up to `end`: not every mark joins the cluster before it (Qt counts each Thai
    // vowel mark on its own), but a shaper stacks them all the same.
    qsizetype marks = 0;
    for (qsizetype clusters = 0; clusters < maxClusters; ++clusters) {
        qsizetype next = finder.toNextBoundary();
        // In a text with Thai in it Qt finds boundaries between the halves of a surrogate pair too.
        while (next > 0 && next < window && text.at(next - 1).isHighSurrogate() &&
               text.at(next).isLowSurrogate())
            next = finder.toNextBoundary();
        if (next <= end)
            break;
        qsizetype taken = next;
        if (next - end > kShownClusterUnits) {
            taken = std::min(end + kShownClusterUnits, budget);
            if (text.at(taken - 1).isHighSurrogate() && text.at(taken).isLowSurrogate())
                --taken;
        } else if (next > budget) {
            break;
        }
        for (qsizetype at = end; at < taken;) {
            char32_t codePoint = text.at(at).unicode();
            qsizetype units = 1;
            if (QChar::isHighSurrogate(codePoint) && at + 1 < text.size() &&
                text.at(at + 1).isLowSurrogate()) {
                codePoint = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
                units = 2;
            }
            marks = QChar::isMark(codePoint) ? marks + units : 0;
            if (marks > kShownClusterUnits)
                return at;
            at += units;
        }
        if (taken < next)
            return taken;
        end = next;
    }
    return end;
}

} // namespace

QString shownPrefix(const QString &text, qsizetype maxClusters)
{
    const qsizetype length = shownPrefixLength(text, maxClusters);
    return length == text.size() ? text : text.first(length);
}

QString shownText(const QString &text, qsizetype maxClusters)
{
    const qsizetype length = shownPrefixLength(text, maxClusters);
    return length == text.size() ? text : text.first(length) + QChar(0x2026);
}

QString shownJoin(const QStringList &items, QStringView separator)
{
    // More than any prefix reads (its window ends two code units past its budget), so that the join still
    // goes on past the window where the whole one does.
    constexpr qsizetype kRead = kShownLongTextClusters * kShownUnitsPerCluster + 3;
    QString result;
    for (qsizetype i = 0; i < items.size() && result.size() < kRead; ++i) {
        if (i > 0)
            result += separator;
        const qsizetype room = kRead - result.size();
        const QString &item = items.at(i);
        if (room > 0)
            result += QStringView(item).first(std::min(item.size(), room));
    }
    return result;
}

} // namespace TextTools
