// Lower-casing the texts the directory's filters match, for 100,000 texts of a kind: the locale's rules as
// the filters apply them, beside Qt's plain conversion, which knows no locale and no final sigma.
#include <benchmark/benchmark.h>

#include <QLocale>
#include <QStringList>

#include "platform/TextTools.h"

namespace {

// The enumerators double as benchmark arguments, since kinds() registers the dense range from
// Latin1Short to CyrillicLong. A kind added after CyrillicLong needs that range end moved.
enum Kind
{
    Latin1Short,
    GreekShort,
    CyrillicShort,
    CyrillicLong,
};

// Each of the 100,000 texts is the base with its index appended, so the texts differ from one
// another. For example, index 42 gives "Иван Петров, Москва42".
QStringList texts(Kind kind)
{
    QString base;
    switch (kind) {
    case Latin1Short:
        base = QStringLiteral("Jürgen Müller, München");
        break;
    case GreekShort:
        base = QStringLiteral("Οδός Ερμού, Αθήνα");
        break;
    case CyrillicShort:
        base = QStringLiteral("Иван Петров, Москва");
        break;
    case CyrillicLong:
        base = QStringLiteral("Иван Петров, Москва. Разработчик приложений для Mac, учу Swift и SwiftUI, "
                              "помогаю соседям с резервными копиями и настройкой macOS.");
        break;
    }
    QStringList list;
    list.reserve(100'000);
    for (int i = 0; i < 100'000; ++i)
        list.append(base + QString::number(i));
    return list;
}

void BM_LocalizedLowercase(benchmark::State &state)
{
    // The texts are built before the timed loop, so only the lowercasing is measured.
    // Kind(state.range(0)) maps the registered argument back to a kind.
    const QStringList list = texts(Kind(state.range(0)));
    // A default-constructed QLocale follows the application's default locale, so results depend on
    // the machine's settings.
    const QLocale locale;
    for (auto _ : state) {
        // DoNotOptimize keeps each lowered string from being discarded as unused.
        for (const QString &text : list)
            benchmark::DoNotOptimize(TextTools::localizedLowercase(text, locale));
    }
}

void BM_PlainToLower(benchmark::State &state)
{
    const QStringList list = texts(Kind(state.range(0)));
    for (auto _ : state) {
        for (const QString &text : list)
            benchmark::DoNotOptimize(text.toLower());
    }
}

void kinds(benchmark::internal::Benchmark *b)
{
    // This registers one run per kind, named "kind" in the report and timed in milliseconds.
    b->ArgName("kind")->DenseRange(Latin1Short, CyrillicLong)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_LocalizedLowercase)->Apply(kinds);
BENCHMARK(BM_PlainToLower)->Apply(kinds);
