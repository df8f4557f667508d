/*
 * Intercepts HarfBuzz's hb_buffer_add_utf16 so that every item Qt shapes is counted before the
 * call goes on to the next definition the dynamic linker finds. Two process-wide atomics hold the
 * totals: the code units shaped and the longest run of combining marks seen in any one item.
 * reset() zeroes both and tally() reads them. isCounting() shapes a probe word between two resets
 * to see whether this function is reached at all.
 */
#include "support/ShapingMeter.h"

#include <atomic>
#include <cstdint>

#include <dlfcn.h>

#include <QChar>
#include <QFont>
#include <QFontMetrics>
#include <QString>

namespace {
// Atomic because shaping may run on any thread; the values add up until reset().
std::atomic<qint64> g_units{0};
std::atomic<qint64> g_longestMarkRun{0};
} // namespace

extern "C" {
struct hb_buffer_t;

// HarfBuzz's own signature; Qt passes each item of a text it shapes.
void hb_buffer_add_utf16(hb_buffer_t *buffer, const uint16_t *text, int textLength, unsigned int itemOffset,
                         int itemLength)
{
    using AddUtf16 = void (*)(hb_buffer_t *, const uint16_t *, int, unsigned int, int);
    // Resolved once, on the first call, to the next definition in lookup order; every call is
    // passed on to it.
    static const auto next = reinterpret_cast<AddUtf16>(dlsym(RTLD_NEXT, "hb_buffer_add_utf16"));
    if (itemLength > 0) {
        g_units += itemLength;
        qint64 run = 0;
        qint64 longest = 0;
        for (int i = 0; i < itemLength; ++i) {
            // Only the item's own range is scanned, from itemOffset for itemLength units. A mark
            // extends the run and any other unit restarts it: for base, mark, mark, base, mark the
            // runs are 0, 1, 2, 0, 1, so longest is 2.
            run = QChar(char16_t(text[itemOffset + unsigned(i)])).isMark() ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        qint64 seen = g_longestMarkRun.load();
        // Raises the shared maximum without losing a larger value that another thread stored: a
        // failed exchange reloads seen, and the loop ends once seen is at least longest.
        while (longest > seen && !g_longestMarkRun.compare_exchange_weak(seen, longest)) {
        }
    }
    next(buffer, text, textLength, itemOffset, itemLength);
}
}

namespace shaping {

void reset()
{
    g_units = 0;
    g_longestMarkRun = 0;
}

Tally tally()
{
    return Tally{g_units.load(), g_longestMarkRun.load()};
}

bool isCounting()
{
    reset();
    const QString word = QStringLiteral("counting");
    (void)QFontMetrics(QFont()).horizontalAdvance(word);
    // The probe word has 8 code units, so at least 8 counted units show that Qt's shaping reached
    // this function.
    const bool counted = tally().units >= word.size();
    reset();
    return counted;
}

} // namespace shaping
