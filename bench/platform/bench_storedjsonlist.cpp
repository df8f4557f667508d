// Reading a damaged megabyte of saved list: the salvage of its JSON on its own, and the whole road from a
// damaged settings file (read as text, mended, read by QSettings, the list's line found and salvaged).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/StoredJsonList.h"
#include "platform/UserDefaults.h"

namespace {

constexpr qsizetype kMegabyte = 1 << 20;

// What a member can type into a search's name, a megabyte of it, and the text cut inside it.
QByteArray quotesAndBraces()
{
    QByteArray text = "[{\"name\":\"";
    while (text.size() < kMegabyte)
        text += "\\\"{";
    return text;
}

// A megabyte of entries shaped like saved searches, one of them with a wrong byte in the middle.
QByteArray entriesWithOneDamaged()
{
    QJsonArray entries;
    qsizetype size = 0;
    for (int i = 0; size < kMegabyte; ++i) {
        const QJsonObject entry{
            {QStringLiteral("id"),
             QStringLiteral("6F9619FF-8B86-D011-B42D-%1").arg(i, 12, 10, QLatin1Char('0'))},
            {QStringLiteral("name"), QStringLiteral("Search \"%1\" {in} [Caf\u00e9]").arg(i)},
            {QStringLiteral("filters"),
             QJsonObject{{QStringLiteral("query"), QStringLiteral("swift")},
                         {QStringLiteral("selectedSkills"),
                          QJsonArray{QStringLiteral("Swift"), QStringLiteral("C")}}}},
            {QStringLiteral("createdAt"), 700000000.5 + i},
        };
        size += QJsonDocument(entry).toJson(QJsonDocument::Compact).size() + 1;
        entries.append(entry);
    }
    QByteArray text = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    text[text.size() / 2] = '"';
    return text;
}

void salvage(benchmark::State &state, const QByteArray &text)
{
    qsizetype entries = 0;
    for (auto _ : state) {
        const StoredJsonList::Contents contents = StoredJsonList::parse(text);
        entries = contents.entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

void salvageQuotesAndBraces(benchmark::State &state)
{
    salvage(state, quotesAndBraces());
}

void salvageEntriesWithOneDamaged(benchmark::State &state)
{
    salvage(state, entriesWithOneDamaged());
}

// The settings file as QSettings writes it, with a stray quote in the list's line that would run into the
// line after it.
void openDamagedSettingsFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.conf"));
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("list"), entriesWithOneDamaged());
        settings.setValue(QStringLiteral("listSetAside"), QByteArray("[{"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return state.SkipWithError("no settings file");
    QByteArray damaged = file.readAll();
    file.close();
    damaged.insert(damaged.indexOf("Search", damaged.size() / 3), '"');
    qsizetype entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!file.open(QIODevice::WriteOnly) || file.write(damaged) != damaged.size())
            return state.SkipWithError("cannot write the settings file");
        file.close();
        state.ResumeTiming();
        UserDefaults defaults(path);
        entries =
            StoredJsonList(defaults, QStringLiteral("list"), QStringLiteral("listSetAside")).entries().size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
    state.SetBytesProcessed(int64_t(state.iterations()) * damaged.size());
}

} // namespace

BENCHMARK(salvageQuotesAndBraces)->Unit(benchmark::kMillisecond);
BENCHMARK(salvageEntriesWithOneDamaged)->Unit(benchmark::kMillisecond);
BENCHMARK(openDamagedSettingsFile)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
