// The skills list of the sidebar and the editor with a catalog of 200,000 skills: opening it until its
// first screen is drawn, and narrowing it as the member types (GUI-thread time, offscreen).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include "profile/SearchableListPopup.h"

using knackmap::profile::SearchableListPopup;

namespace {

QStringList catalog(int count)
{
    QStringList names;
    names.reserve(count);
    for (int i = 1; i <= count; ++i)
        names.append(QStringLiteral("Skill %1").arg(i, 6, 10, QLatin1Char('0')));
    return names;
}

void BM_OpenAndDraw(benchmark::State &state)
{
    const QStringList names = catalog(int(state.range(0)));
    QPushButton anchor(QStringLiteral("Skills"));
    anchor.resize(240, 28);
    SearchableListPopup popup;
    popup.setMarked([](const QString &name) { return name.endsWith(u'7'); });
    for (auto _ : state) {
        popup.setItems(names);
        popup.popup(&anchor);
        const QImage frame = popup.grab().toImage();
        benchmark::DoNotOptimize(frame.constBits());
        popup.close();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenAndDraw)->Arg(1000)->Arg(200000)->Unit(benchmark::kMillisecond);

// One keystroke: the list narrows and its first screen is drawn again.
void BM_TypeToNarrow(benchmark::State &state)
{
    const QStringList names = catalog(200000);
    QPushButton anchor(QStringLiteral("Skills"));
    SearchableListPopup popup;
    popup.setItems(names);
    popup.popup(&anchor);
    const QStringList typed{QStringLiteral("1"), QStringLiteral("19"), QStringLiteral("199"), QString()};
    qsizetype step = 0;
    for (auto _ : state) {
        popup.searchField()->setText(typed.at(step++ % typed.size()));
        const QImage frame = popup.listView()->viewport()->grab().toImage();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_TypeToNarrow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
