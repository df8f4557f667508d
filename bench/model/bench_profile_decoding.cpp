// Decoding a profile list of 100,000 members, next to parsing the same bytes alone.
#include <map>
#include <random>

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CountingAllocator.h"
#include "model/JsonCoding.h"
#include "model/TradeloomProfile.h"

namespace {

// The reported size; a small list keeps instruction-level profiling (callgrind) quick.
constexpr int kProfiles = 100'000;
constexpr int kSmallList = 2'000;

QJsonObject makeProfile(int id, std::mt19937 &random)
{
    static const char *const cities[] = {"Berlin",    "Paris",  "Cupertino", "Tokyo",
                                         "São Paulo", "Zürich", "Austin"};
    static const char *const countries[] = {"Germany", "France", "USA", "Japan", "Brazil", "Switzerland"};
    static const char *const skills[] = {"Swift",     "SwiftUI", "Objective-C", "Metal",  "Final Cut Pro",
                                         "Logic Pro", "Xcode",   "AppleScript", "Design", "Photography"};
    static const char *const levels[] = {"learning", "working", "advanced", "expert"};
    static const char *const types[] = {"individual",   "business", "association",
                                        "organization", "school",   "community"};
    static const char *const links[] = {"https://github.com/", "https://www.linkedin.com/in/",
                                        "https://x.com/", "https://mastodon.social/@",
                                        "https://www.youtube.com/@"};
    const auto pick = [&random](const auto &list) {
        return QString::fromUtf8(list[random() % std::size(list)]);
    };
    const QString handle = QStringLiteral("member%1").arg(id);

    QJsonArray socialLinks;
    for (int i = 0, n = 1 + int(random() % 3); i < n; ++i) {
        socialLinks.append(QJsonObject{{QStringLiteral("id"), id * 10 + i},
                                       {QStringLiteral("title"), QStringLiteral("Profile %1").arg(i + 1)},
                                       {QStringLiteral("url"), QString(pick(links) + handle)}});
    }
    QJsonArray skillList;
    for (int i = 0, n = 2 + int(random() % 4); i < n; ++i) {
        skillList.append(QJsonObject{{QStringLiteral("id"), int(random() % 500) + 1},
                                     {QStringLiteral("name"), pick(skills)},
                                     {QStringLiteral("level"), pick(levels)}});
    }
    const bool visible = random() % 5 != 0;
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("display_name"), QStringLiteral("Member Number %1").arg(id)},
        {QStringLiteral("headline"), QStringLiteral("Indie developer and long-time Mac user")},
        {QStringLiteral("bio"), QStringLiteral("Building apps for the Mac since the PowerPC days. I like "
                                               "typography, photography and tidy code; ask me about %1.")
                                    .arg(pick(skills))},
        {QStringLiteral("street_address"), QStringLiteral("%1 Infinite Loop").arg(id % 200)},
        {QStringLiteral("city"), pick(cities)},
        {QStringLiteral("country"), pick(countries)},
        {QStringLiteral("latitude"), -80.0 + double(random() % 16000) / 100.0},
        {QStringLiteral("longitude"), -170.0 + double(random() % 34000) / 100.0},
        {QStringLiteral("is_visible_on_map"), visible},
        {QStringLiteral("account_type"), pick(types)},
        {QStringLiteral("membership"), random() % 3 == 0 ? QStringLiteral("pro") : QStringLiteral("free")},
        {QStringLiteral("map_visibility"), visible ? QStringLiteral("public") : QStringLiteral("hidden")},
        {QStringLiteral("moderation_hidden"), false},
        {QStringLiteral("location_precision"),
         random() % 2 ? QStringLiteral("exact") : QStringLiteral("approximate")},
        {QStringLiteral("pin_color_hex"),
         QStringLiteral("#%1").arg(uint(random() % 0xFFFFFF), 6, 16, QLatin1Char('0'))},
        {QStringLiteral("pin_symbol_name"), QStringLiteral("laptopcomputer")},
        {QStringLiteral("website"), QStringLiteral("https://%1.example.com/").arg(handle)},
        {QStringLiteral("avatar_url"), QStringLiteral("https://cdn.example.com/avatars/%1.jpg").arg(id)},
        {QStringLiteral("public_email"), random() % 2
                                             ? QJsonValue(QString(handle + QStringLiteral("@example.com")))
                                             : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("social_links"), socialLinks},
        {QStringLiteral("skills"), skillList},
        {QStringLiteral("spoken_languages"), QJsonArray{QStringLiteral("English"), QStringLiteral("German")}},
        {QStringLiteral("mac_computers"), QJsonArray{QStringLiteral("MacBook Pro (14-inch, M3, Nov 2023)"),
                                                     QStringLiteral("Mac mini (M2, 2023)")}},
        {QStringLiteral("main_computer"), QStringLiteral("MacBook Pro (14-inch, M3, Nov 2023)")},
        {QStringLiteral("main_os_version"), QStringLiteral("macOS 15.1")},
        {QStringLiteral("apple_devices"),
         QJsonArray{QStringLiteral("iPhone 15 Pro"), QStringLiteral("Apple Watch Series 9"),
                    QStringLiteral("AirPods Pro 2")}},
        {QStringLiteral("friendship_status"), QStringLiteral("none")},
        {QStringLiteral("role"), QStringLiteral("user")},
        {QStringLiteral("avatar_initials"), QStringLiteral("MN")},
    };
}

const QByteArray &profileListBytes(int count)
{
    static std::map<int, QByteArray> cache;
    QByteArray &bytes = cache[count];
    if (bytes.isEmpty()) {
        std::mt19937 random(2024);
        QJsonArray list;
        for (int id = 1; id <= count; ++id)
            list.append(makeProfile(id, random));
        bytes = QJsonDocument(list).toJson(QJsonDocument::Compact);
    }
    return bytes;
}

void reportThroughput(benchmark::State &state, const QByteArray &bytes)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes.size());
    state.counters["input_MB"] = double(bytes.size()) / 1e6;
}

// QJsonDocument::fromJson alone: the floor any decoder built on it pays.
void BM_ParseOnly(benchmark::State &state)
{
    const QByteArray &bytes = profileListBytes(int(state.range(0)));
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document.array().size());
    }
    reportThroughput(state, bytes);
}

// What the client does with a reply: parse, then decode every profile strictly.
void BM_ParseAndDecode(benchmark::State &state)
{
    const QByteArray &bytes = profileListBytes(int(state.range(0)));
    for (auto _ : state) {
        const QList<TradeloomProfile> profiles =
            decodeList<TradeloomProfile>(QJsonDocument::fromJson(bytes).array());
        benchmark::DoNotOptimize(profiles.size());
    }
    reportThroughput(state, bytes);
}

// The decoder's own share, from an already parsed document (freeing the profiles included).
void BM_DecodeOnly(benchmark::State &state)
{
    const QByteArray &bytes = profileListBytes(int(state.range(0)));
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    for (auto _ : state) {
        const QList<TradeloomProfile> profiles = decodeList<TradeloomProfile>(array);
        benchmark::DoNotOptimize(profiles.size());
    }
    reportThroughput(state, bytes);
}

// Peak heap above the input bytes: the parsed document alone, and the document plus the decoded list (the
// client holds both until the decoder returns). Also the size of the decoded list once the document is gone.
void BM_PeakMemory(benchmark::State &state)
{
    const bool decode = state.range(0) != 0;
    const QByteArray &bytes = profileListBytes(kProfiles);
    for (auto _ : state) {
        heap::setCounting(true);
        const std::int64_t baseline = heap::currentBytes();
        heap::resetPeak();
        QList<TradeloomProfile> profiles;
        {
            const QJsonDocument document = QJsonDocument::fromJson(bytes);
            if (decode)
                profiles = decodeList<TradeloomProfile>(document.array());
        }
        state.counters["heap_peak_MB"] = double(heap::peakBytes() - baseline) / 1e6;
        state.counters["kept_MB"] = double(heap::currentBytes() - baseline) / 1e6;
        heap::setCounting(false);
        benchmark::DoNotOptimize(profiles.size());
    }
    state.counters["input_MB"] = double(bytes.size()) / 1e6;
}

} // namespace

BENCHMARK(BM_ParseOnly)->Arg(kProfiles)->Arg(kSmallList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeOnly)->Arg(kProfiles)->Arg(kSmallList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseAndDecode)->Arg(kProfiles)->Arg(kSmallList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PeakMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
