// Decoding a profile list of 100,000 members: our simdjson decoder next to its floor (simdjson parsing the
// same bytes and making every text a QString) and next to QJsonDocument, in one run. Run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare the medians.
//
// BM_KeptPerJsonByte gives what a decoded list keeps for each byte of its JSON, for lists of different
// make; with KNACKMAP_PROFILE_LIST naming a file (a reply of the sample service saved with curl), that list
// is measured too.
#include <cstdlib>
#include <map>
#include <random>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <simdjson.h>

#include "CountingAllocator.h"
#include "model/JsonCoding.h"
#include "model/ProfileJsonDecoder.h"
#include "model/ProfileListDecoding.h"
#include "model/ProfileListStream.h"
#include "model/TradeloomProfile.h"
#include "platform/Concurrency.h"

namespace {

// The reported size; a small list keeps instruction-level profiling (callgrind) quick.
constexpr int kProfiles = 100'000;
constexpr int kSmallList = 2'000;
// What a network reply hands over at a time.
constexpr qsizetype kChunkBytes = 64 * 1024;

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

// The list's text, followed by the padding simdjson reads beyond the end, so no parser copies it.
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
        bytes.reserve(bytes.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    }
    return bytes;
}

// A profile made mostly of long texts, none repeated: the bio, the headline and the address, as a member
// who writes a lot would have them. Texts are kept as UTF-16, two bytes for each ASCII byte.
QJsonObject makeTextHeavyProfile(int id, std::mt19937 &random)
{
    static const char *const words[] = {"macOS",    "typography", "photography", "Swift",       "keyboard",
                                        "workflow", "automation", "vintage",     "restoration", "community"};
    QString bio;
    while (bio.size() < 1800) {
        bio += QString::fromUtf8(words[random() % std::size(words)]);
        bio += QStringLiteral(" %1 ").arg(random() % 100000);
    }
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("display_name"), QStringLiteral("Member with a long story %1").arg(id)},
        {QStringLiteral("headline"), QStringLiteral("Writes about %1 and %2 since %3, every week")
                                         .arg(QString::fromUtf8(words[random() % std::size(words)]),
                                              QString::fromUtf8(words[random() % std::size(words)]))
                                         .arg(1990 + random() % 35)},
        {QStringLiteral("bio"), bio},
        {QStringLiteral("street_address"),
         QStringLiteral("%1 Long Street, Flat %2").arg(id).arg(random() % 90)},
    };
}

// The worst make for memory per byte: many short texts, none repeated (each a QString of its own).
QJsonObject makeShortTextsProfile(int id, std::mt19937 &random)
{
    QJsonArray languages;
    for (int i = 0; i < 60; ++i)
        languages.append(QString::number(random() % 1000000, 36));
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("display_name"), QStringLiteral("M%1").arg(id)},
                       {QStringLiteral("spoken_languages"), languages}};
}

// The lists BM_KeptPerJsonByte measures.
enum class ListMake
{
    Generated,  // as profileListBytes
    TextHeavy,  // long texts
    ShortTexts, // many short distinct texts
    FromFile,   // KNACKMAP_PROFILE_LIST
};

QByteArray withPadding(QByteArray bytes)
{
    bytes.reserve(bytes.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    return bytes;
}

QByteArray madeList(ListMake make)
{
    std::mt19937 random(2024);
    QJsonArray list;
    switch (make) {
    case ListMake::Generated:
        return profileListBytes(kProfiles);
    case ListMake::TextHeavy:
        for (int id = 1; id <= kProfiles / 2; ++id)
            list.append(makeTextHeavyProfile(id, random));
        break;
    case ListMake::ShortTexts:
        for (int id = 1; id <= kProfiles / 2; ++id)
            list.append(makeShortTextsProfile(id, random));
        break;
    case ListMake::FromFile: {
        QFile file(QString::fromLocal8Bit(qgetenv("KNACKMAP_PROFILE_LIST")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return withPadding(file.readAll());
    }
    }
    return withPadding(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

void reportThroughput(benchmark::State &state, const QByteArray &bytes)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes.size());
    state.counters["input_MB"] = double(bytes.size()) / 1e6;
}

simdjson::dom::element parseWithSimdjson(simdjson::dom::parser &parser, const QByteArray &bytes)
{
    simdjson::dom::element root;
    if (parser.parse(bytes.constData(), size_t(bytes.size()), false).get(root))
        std::abort();
    return root;
}

// Visits every value of a document: each text goes to `onText` as its UTF-8 bytes (what simdjson gives),
// numbers and booleans into `sink` as they are.
template <typename OnText>
void visitEveryValue(simdjson::dom::element value, const OnText &onText, std::size_t &sink)
{
    switch (value.type()) {
    case simdjson::dom::element_type::ARRAY: {
        const simdjson::dom::array array = value.get_array().value_unsafe();
        for (const simdjson::dom::element item : array)
            visitEveryValue(item, onText, sink);
        break;
    }
    case simdjson::dom::element_type::OBJECT: {
        const simdjson::dom::object object = value.get_object().value_unsafe();
        for (const auto field : object)
            visitEveryValue(field.value, onText, sink);
        break;
    }
    case simdjson::dom::element_type::STRING:
        onText(value.get_string().value_unsafe());
        break;
    case simdjson::dom::element_type::DOUBLE:
        sink += std::size_t(value.get_double().value_unsafe());
        break;
    default:
        sink += std::size_t(value.get_int64().value_unsafe());
        break;
    }
}

// Reads every value, texts as their bytes.
void readEveryValue(simdjson::dom::element value, std::size_t &sink)
{
    visitEveryValue(
        value, [&sink](std::string_view text) { sink += text.size(); }, sink);
}

// The same walk, making a QString of every text and keeping it, as any decoder that keeps the texts must.
void convertEveryText(simdjson::dom::element value, std::vector<QString> &texts, std::size_t &sink)
{
    visitEveryValue(
        value,
        [&texts](std::string_view text) {
            texts.push_back(QString::fromUtf8(text.data(), qsizetype(text.size())));
        },
        sink);
}

// QJsonDocument::fromJson alone: the floor any decoder built on it pays.
void BM_QJsonParseOnly(benchmark::State &state)
{
    const QByteArray &bytes = profileListBytes(int(state.range(0)));
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document.array().size());
    }
    reportThroughput(state, bytes);
}

// The decoder single objects still use: QJsonDocument, then every profile strictly, bad entries left out.
void BM_QJsonDecode(benchmark::State &state)
{
    const QByteArray &bytes = profileListBytes(int(state.range(0)));
    for (auto _ : state) {
        const ProfileListDecoding list = ProfileListDecoding::fromJson(parseJsonDocument(bytes));
        benchmark::DoNotOptimize(list.profiles.size());
    }
    reportThroughput(state, bytes);
}

// simdjson parsing and reading every value: what the bytes cost before any text becomes a QString.
void BM_SimdjsonReadOnly(benchmark::State &state)
{
    const QByteArray &bytes = profileListBytes(int(state.range(0)));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        std::size_t sink = 0;
        readEveryValue(parseWithSimdjson(parser, bytes), sink);
        benchmark::DoNotOptimize(sink);
    }
    reportThroughput(state, bytes);
}

// The floor of a decoder that hands out QStrings: simdjson, and a QString for every text, kept until the
// list is dropped.
void BM_SimdjsonToQStringFloor(benchmark::State &state)
{
    const QByteArray &bytes = profileListBytes(int(state.range(0)));
    simdjson::dom::parser parser;
    std::size_t expected = 0;
    for (auto _ : state) {
        std::vector<QString> texts;
        texts.reserve(expected);
        std::size_t sink = 0;
        convertEveryText(parseWithSimdjson(parser, bytes), texts, sink);
        expected = texts.size();
        benchmark::DoNotOptimize(sink);
    }
    state.counters["texts"] = double(expected);
    reportThroughput(state, bytes);
}

// Our decoder on one thread, whole text at once (freeing the list included, as in the floor).
void BM_SimdjsonDecode(benchmark::State &state)
{
    const QByteArray &bytes = profileListBytes(int(state.range(0)));
    ProfileJsonDecoder decoder;
    for (auto _ : state) {
        ProfileListDecoding list;
        if (!decoder.appendList(bytes, 0, list))
            state.SkipWithError("simdjson could not read the list");
        list.requireSomeReadable();
        benchmark::DoNotOptimize(list.profiles.size());
    }
    reportThroughput(state, bytes);
}

// A list of three members, one of whose bio is a long run of U+FEFF and a letter: decoded as it arrives,
// then the bio made a QString once, as the profile view and the search each do.
void BM_LeadingMarks(benchmark::State &state)
{
    QByteArray bio;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        bio += "\xEF\xBB\xBF";
    const QByteArray bytes = "[{\"id\": 1, \"display_name\": \"A\"}, {\"id\": 2, \"display_name\": \"B\", "
                             "\"bio\": \"" +
                             bio + "x\"}, {\"id\": 3, \"display_name\": \"C\"}]";
    for (auto _ : state) {
        ProfileListStream stream;
        for (qsizetype at = 0; at < bytes.size(); at += kChunkBytes)
            stream.append(QByteArrayView(bytes).sliced(at, std::min(kChunkBytes, bytes.size() - at)));
        const ProfileListDecoding list = stream.finish().result();
        benchmark::DoNotOptimize(list.profiles.at(1).bio.toString().size());
    }
    reportThroughput(state, bytes);
}

// What the client does with a reply: the bytes handed over as they arrive, decoded in batches on the
// worker threads. Wall time from the first chunk to the decoded list.
void BM_StreamDecode(benchmark::State &state)
{
    const QByteArray &bytes = profileListBytes(int(state.range(0)));
    for (auto _ : state) {
        ProfileListStream stream;
        for (qsizetype at = 0; at < bytes.size(); at += kChunkBytes)
            stream.append(QByteArrayView(bytes).sliced(at, std::min(kChunkBytes, bytes.size() - at)));
        const ProfileListDecoding list = stream.finish().result();
        benchmark::DoNotOptimize(list.profiles.size());
    }
    reportThroughput(state, bytes);
}

// The list of BM_StreamDecode in which every range(0)-th member holds, in a key nobody reads, a value
// simdjson refuses: range(1) 0, an integer beyond 64 bits, which QJsonDocument reads; 1, a number beyond a
// double, which nothing reads, so that member is left out. Wall time from the first chunk to the list.
void BM_StreamDecodeRefusedEntries(benchmark::State &state)
{
    static std::map<std::pair<std::int64_t, std::int64_t>, QByteArray> cache;
    QByteArray &bytes = cache[{state.range(0), state.range(1)}];
    if (bytes.isEmpty()) {
        const QByteArray value = state.range(1) == 0 ? "123456789012345678901234" : "1e400";
        const QByteArray start = "{\"account_type\"";
        const QByteArray &list = profileListBytes(kProfiles);
        bytes.reserve(list.size() + list.size() / 16);
        std::int64_t member = 0;
        qsizetype copied = 0;
        for (qsizetype at = list.indexOf(start); at >= 0; at = list.indexOf(start, at + 1)) {
            if (member++ % state.range(0) != 0)
                continue;
            bytes.append(list.constData() + copied, at + 1 - copied).append("\"x\":" + value + ",");
            copied = at + 1;
        }
        bytes.append(list.constData() + copied, list.size() - copied);
    }
    qsizetype listed = 0;
    for (auto _ : state) {
        ProfileListStream stream;
        for (qsizetype at = 0; at < bytes.size(); at += kChunkBytes)
            stream.append(QByteArrayView(bytes).sliced(at, std::min(kChunkBytes, bytes.size() - at)));
        try {
            listed = stream.finish().result().profiles.size();
        } catch (const DecodingError &error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    state.counters["listed"] = double(listed);
    reportThroughput(state, bytes);
}

// Peak heap above the input bytes while decoding, and what the decoded list keeps, per profile next to its
// JSON size. 0: QJsonDocument (the document and the list live together until the decoder returns);
// 1: the stream (the reply's bytes never held whole).
void BM_PeakMemory(benchmark::State &state)
{
    const bool stream = state.range(0) != 0;
    const QByteArray &bytes = profileListBytes(kProfiles);
    for (auto _ : state) {
        heap::setCounting(true);
        const std::int64_t baseline = heap::currentBytes();
        heap::resetPeak();
        {
            QList<TradeloomProfile> profiles;
            if (stream) {
                ProfileListStream decoding;
                for (qsizetype at = 0; at < bytes.size(); at += kChunkBytes)
                    decoding.append(
                        QByteArrayView(bytes).sliced(at, std::min(kChunkBytes, bytes.size() - at)));
                profiles = decoding.finish().result().profiles;
            } else {
                profiles = ProfileListDecoding::fromJson(parseJsonDocument(bytes)).profiles;
            }
            // The stream's jobs let go of their share of the result once they have ended.
            Concurrency::awaitedPool().waitForDone();
            const double kept = double(heap::currentBytes() - baseline);
            state.counters["heap_peak_MB"] = double(heap::peakBytes() - baseline) / 1e6;
            state.counters["kept_MB"] = kept / 1e6;
            state.counters["kept_per_json_byte"] = kept / double(bytes.size());
            benchmark::DoNotOptimize(profiles.size());
        }
        // Everything counted is freed while counting, so the next repetition starts level.
        heap::setCounting(false);
    }
    state.counters["input_MB"] = double(bytes.size()) / 1e6;
}

// What the streamed list keeps, and its peak while decoding, for each byte of JSON, by the list's make.
void BM_KeptPerJsonByte(benchmark::State &state)
{
    const auto make = ListMake(state.range(0));
    const QByteArray bytes = madeList(make);
    if (bytes.isEmpty()) {
        state.SkipWithError("set KNACKMAP_PROFILE_LIST to a saved list reply");
        return;
    }
    for (auto _ : state) {
        heap::setCounting(true);
        const std::int64_t baseline = heap::currentBytes();
        heap::resetPeak();
        {
            ProfileListStream decoding;
            for (qsizetype at = 0; at < bytes.size(); at += kChunkBytes)
                decoding.append(QByteArrayView(bytes).sliced(at, std::min(kChunkBytes, bytes.size() - at)));
            const QList<TradeloomProfile> profiles = decoding.finish().result().profiles;
            Concurrency::awaitedPool().waitForDone();
            const double kept = double(heap::currentBytes() - baseline);
            state.counters["kept_per_json_byte"] = kept / double(bytes.size());
            state.counters["heap_peak_per_json_byte"] =
                double(heap::peakBytes() - baseline) / double(bytes.size());
            state.counters["kept_per_profile_B"] = kept / double(std::max<qsizetype>(profiles.size(), 1));
            state.counters["json_per_profile_B"] =
                double(bytes.size()) / double(std::max<qsizetype>(profiles.size(), 1));
        }
        heap::setCounting(false);
    }
    state.counters["input_MB"] = double(bytes.size()) / 1e6;
}

} // namespace

BENCHMARK(BM_QJsonParseOnly)->Arg(kProfiles)->Arg(kSmallList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QJsonDecode)->Arg(kProfiles)->Arg(kSmallList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SimdjsonReadOnly)->Arg(kProfiles)->Arg(kSmallList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SimdjsonToQStringFloor)
    ->Arg(kProfiles)
    ->Arg(kSmallList)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_SimdjsonDecode)->Arg(kProfiles)->Arg(kSmallList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LeadingMarks)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamDecode)
    ->Arg(kProfiles)
    ->Arg(kSmallList)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_StreamDecodeRefusedEntries)
    ->Args({1, 0})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_PeakMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KeptPerJsonByte)
    ->Arg(int(ListMake::Generated))
    ->Arg(int(ListMake::TextHeavy))
    ->Arg(int(ListMake::ShortTexts))
    ->Arg(int(ListMake::FromFile))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
