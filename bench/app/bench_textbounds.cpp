// The longest wait of the GUI thread while a directory of 2,000 members lists members whose texts are made
// to be slow to lay out, and each of them is selected as a click on its row does and shown in the map's card,
// then in the inspector. texts:0 ordinary texts in their place (15 members), texts:1 a name of one letter and
// a million combining marks (one member), texts:2 a name of a letter and a million marks, a million letters,
// a million code units of joined emoji, of right-to-left words with marks and of a line without spaces, each
// in the name of one member and in the headline, bio and city, or the initials, languages and skills, of two
// more (15 members), texts:3 ordinary texts, and five members with 100,000 skills, spoken languages, Macs,
// Apple devices or social links. The application's own window and state, against a scripted service on
// 127.0.0.1 that answers the refresh; a 1 ms heartbeat timer on the GUI thread. BM_OpenEditor: the editor
// opened on the member's own profile with a list of 200,000 items of one kind.
//
//   bench_textbounds [--hostile-length=N] [--list-length=N] [--editor-list-length=N] [Google Benchmark flags]
//
// Counters: longest_wait_ms (from the launch until the last member's inspector has settled), select_wait_ms
// (the same from the first selection on), shown_ms (wall time of all selections). BENCH_TEXTBOUNDS_VERBOSE=1
// prints each member's longest waits.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

#include <QApplication>
#include <QCoroTask>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>

#include "api/TradeloomAPIClient.h"
#include "app/ContentView.h"
#include "app/TradeloomApp.h"
#include "app/TradeloomAppDelegate.h"
#include "app/TradeloomRootView.h"
#include "map/TradeloomMapCoordinator.h"
#include "map/TradeloomMapWorkspaceView.h"
#include "platform/LocalNotifier.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/map/MapPopover.h"
#include "profile/ProfileInspectorView.h"
#include "profile/ProfileMapPopoverView.h"
#include "profile/SearchableListPopup.h"
#include "profile/editor/ProfileEditorSheet.h"
#include "state/TradeloomAppState.h"
#include "support/ScriptedHttpServer.h"

namespace {

using Clock = std::chrono::steady_clock;

qsizetype g_hostileLength = 1'000'000;
constexpr int kOrdinaryMembers = 2000;

double msSince(Clock::time_point from, Clock::time_point to = Clock::now())
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The longest time the GUI thread did not come back to its event loop: the gap between two ticks of a
// precise timer beyond its interval.
class Heartbeat : public QObject
{
public:
    static constexpr int kIntervalMs = 1;

    Heartbeat() : m_last(Clock::now())
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kIntervalMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const Clock::time_point now = Clock::now();
            const double gap = std::max(0.0, msSince(m_last, now) - kIntervalMs);
            m_last = now;
            longest = std::max(longest, gap);
            sinceMark = std::max(sinceMark, gap);
        });
        m_timer.start();
    }
    void mark() { sinceMark = 0; }

    double longest = 0;
    double sinceMark = 0;

private:
    QTimer m_timer;
    Clock::time_point m_last;
};

// Runs the event loop for a while, without spinning.
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds; false after ten minutes (before the views bounded what they
// lay out, a million marks took 15 s to lay out at every paint).
bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 600'000)
            return false;
        runEventLoop(5);
    }
    return true;
}

// Repaints, animations and timers that follow a change.
void settle(int ms)
{
    runEventLoop(ms);
}

QString filled(const QString &text, qsizetype length)
{
    QString result = text.repeated(length / text.size() + 1).first(length);
    if (result.back().isHighSurrogate())
        result.chop(1);
    return result;
}

QList<QString> hostileTexts()
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    return {
        u'E' + QString(g_hostileLength - 1, QChar(0x0301)),
        QString(g_hostileLength, u'x'),
        filled(family, g_hostileLength),
        filled(QStringLiteral("\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD a\u0301\u0302 "), g_hostileLength),
        filled(QStringLiteral("knack-map_2024.\u00DCn\u00EFc\u00F8d\u00E9/"), g_hostileLength),
    };
}

QJsonObject member(qint64 id, const QString &name)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("display_name"), name},
                       {QStringLiteral("headline"), QStringLiteral("Mac repairs and coffee")},
                       {QStringLiteral("bio"), QStringLiteral("I fix old PowerBooks.")},
                       {QStringLiteral("city"), QStringLiteral("Lyon")},
                       {QStringLiteral("country"), QStringLiteral("France")},
                       {QStringLiteral("is_visible_on_map"), true},
                       {QStringLiteral("map_visibility"), QStringLiteral("public")},
                       {QStringLiteral("latitude"), 45.0 + double(id % 100) / 10.0},
                       {QStringLiteral("longitude"), 4.0 + double(id / 100 % 100) / 10.0},
                       {QStringLiteral("skills"),
                        QJsonArray{QJsonObject{{QStringLiteral("id"), 1},
                                               {QStringLiteral("name"), QStringLiteral("Soldering")},
                                               {QStringLiteral("level"), QStringLiteral("expert")}}}},
                       {QStringLiteral("spoken_languages"), QJsonArray{QStringLiteral("French")}},
                       {QStringLiteral("mac_computers"), QJsonArray{QStringLiteral("PowerBook G4")}}};
}

enum class Texts
{
    Ordinary,  // ordinary texts of a few words in place of those below
    MarksName, // only a name of one letter and a million combining marks
    All,       // every text, each in the name of one member and in the other fields of two more
    LongLists, // ordinary texts, and one member each with a long list of skills, languages, Macs, devices,
               // links
};

// The lists a member can make long, and how long.
enum class ListKind
{
    Skills,
    Languages,
    Macs,
    Devices,
    Links,
};
constexpr ListKind kListKinds[] = {ListKind::Skills, ListKind::Languages, ListKind::Macs, ListKind::Devices,
                                   ListKind::Links};
qsizetype g_listLength = 100'000;

QString numbered(const char *stem, qsizetype i)
{
    return QString::fromLatin1(stem) + QString::number(i).rightJustified(6, u'0');
}

// A member's list of `count` items as the service sends it.
std::pair<QString, QJsonArray> longList(ListKind kind, qsizetype count)
{
    QJsonArray items;
    for (qsizetype i = 0; i < count; ++i) {
        switch (kind) {
        case ListKind::Skills:
            items.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                     {QStringLiteral("name"), numbered("Skill ", i)},
                                     {QStringLiteral("level"), QStringLiteral("working")}});
            break;
        case ListKind::Languages:
            items.append(numbered("Language ", i));
            break;
        case ListKind::Macs:
            items.append(numbered("Workbench Mac ", i));
            break;
        case ListKind::Devices:
            items.append(numbered("Gadget ", i));
            break;
        case ListKind::Links:
            items.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                     {QStringLiteral("title"), numbered("Link ", i)},
                                     {QStringLiteral("url"), QStringLiteral("https://ex.am/%1").arg(i)}});
            break;
        }
    }
    switch (kind) {
    case ListKind::Skills:
        return {QStringLiteral("skills"), items};
    case ListKind::Languages:
        return {QStringLiteral("spoken_languages"), items};
    case ListKind::Macs:
        return {QStringLiteral("mac_computers"), items};
    case ListKind::Devices:
        return {QStringLiteral("apple_devices"), items};
    case ListKind::Links:
        return {QStringLiteral("social_links"), items};
    }
    return {};
}

// The members that carry the texts (no more than three such fields a member: the list leaves out an entry
// over 8 MiB), first by name, and the ordinary members after them.
QJsonArray directory(Texts kind, QList<qint64> &chosen)
{
    QJsonArray members;
    qint64 id = 1;
    if (kind == Texts::LongLists) {
        for (const ListKind list : kListKinds) {
            QJsonObject listing = member(id, QStringLiteral("AA%1").arg(int(list)));
            chosen.append(id++);
            const auto [key, items] = longList(list, g_listLength);
            listing.insert(key, items);
            members.append(listing);
        }
    }
    const QList<QString> texts = kind == Texts::LongLists ? QList<QString>() : hostileTexts();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString text = kind == Texts::Ordinary ? QStringLiteral("Plain words %1").arg(i) : texts.at(i);
        chosen.append(id);
        members.append(member(id++, QStringLiteral("AA") + text));
        if (kind == Texts::MarksName)
            break;
        QJsonObject described = member(id, QStringLiteral("AB%1").arg(i));
        chosen.append(id++);
        described.insert(QStringLiteral("headline"), text);
        described.insert(QStringLiteral("bio"), text);
        described.insert(QStringLiteral("city"), text);
        members.append(described);
        QJsonObject equipped = member(id, QStringLiteral("AC%1").arg(i));
        chosen.append(id++);
        equipped.insert(QStringLiteral("avatar_initials"), text);
        equipped.insert(QStringLiteral("spoken_languages"), QJsonArray{text, QStringLiteral("French")});
        equipped.insert(QStringLiteral("skills"),
                        QJsonArray{QJsonObject{{QStringLiteral("id"), 2},
                                               {QStringLiteral("name"), text},
                                               {QStringLiteral("level"), QStringLiteral("learning")}}});
        members.append(equipped);
    }
    for (int i = 0; i < kOrdinaryMembers; ++i)
        members.append(member(id++, QStringLiteral("Member %1").arg(i, 5, 10, QLatin1Char('0'))));
    return members;
}

// What the scripted service answers a launch: no options, no skills, `list` as the directory.
void scriptLaunch(testsupport::ScriptedHttpServer &server, const QByteArray &list)
{
    const auto json = [](const QByteArray &bytes) { return testsupport::ScriptedReply::json(200, bytes); };
    server.script("GET", QStringLiteral("/api/v110/options"), json("{}"));
    server.script("GET", QStringLiteral("/api/v110/skills"), json(R"({"skills":[]})"));
    server.script("GET", QStringLiteral("/api/v110/profiles/map"), json(list));
    server.script("GET", QStringLiteral("/api/v110/profiles/search"), json(list));
}

// The application's state against the scripted service, its settings in `defaults`.
TradeloomAppStateServices stateServices(const testsupport::ScriptedHttpServer &server, UserDefaults &defaults)
{
    TradeloomAppStateServices services;
    services.apiClient = std::make_unique<TradeloomAPIClient>(server.url(QStringLiteral("/api/v110")));
    services.defaults = &defaults;
    services.secretStore = std::make_shared<MemorySecretStore>();
    services.notifier = std::make_shared<RecordingLocalNotifier>();
    return services;
}

void BM_SelectMembers(benchmark::State &benchState)
{
    const Texts kind = Texts(benchState.range(0));
    QList<qint64> chosen;
    const QByteArray list = QJsonDocument(directory(kind, chosen)).toJson(QJsonDocument::Compact);
    for (auto _ : benchState) {
        testsupport::ScriptedHttpServer server;
        if (!server.start()) {
            benchState.SkipWithError("no loopback server");
            return;
        }
        scriptLaunch(server, list);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("settings.conf")));
        TradeloomAppState state(stateServices(server, defaults));
        QCoro::waitFor(state.sessionRestored());

        Heartbeat heartbeat;
        const Clock::time_point launched = Clock::now();
        TradeloomApp app;
        app.appDelegate.installCrashReporter = nullptr;
        TradeloomRootView::MapServices mapServices;
        mapServices.defaults = &defaults;
        mapServices.networkTiles = false;
        app.launch(&state, mapServices);
        TradeloomRootView *root = app.contentView()->rootView();
        if (!waitFor(
                [&] { return !state.isLoading() && state.filteredProfiles().size() > kOrdinaryMembers; })) {
            benchState.SkipWithError("the list never showed");
            return;
        }
        settle(500);

        heartbeat.mark();
        const Clock::time_point selecting = Clock::now();
        for (const qint64 id : std::as_const(chosen)) {
            const std::optional<TradeloomProfile> profile = state.lookupProfile(id);
            if (!profile) {
                benchState.SkipWithError("a member is missing");
                return;
            }
            state.setShowsProfileInspector(false);
            const double before = heartbeat.sinceMark;
            heartbeat.mark();
            state.focusProfile(*profile, true); // a click on the member's row
            const bool carded = waitFor([&] {
                TradeloomMapCoordinator *coordinator = root->mapWorkspace()->coordinator();
                const auto *card = coordinator && coordinator->popover()
                                       ? qobject_cast<const knackmap::profile::ProfileMapPopoverView *>(
                                             coordinator->popover()->contentWidget())
                                       : nullptr;
                return card && card->profile().id == id && card->isVisible();
            });
            settle(300);
            const double cardWait = heartbeat.sinceMark;
            heartbeat.mark();
            state.setShowsProfileInspector(true);
            const bool inspected = waitFor([&] {
                const auto *inspector =
                    root->mapWorkspace()->findChild<knackmap::profile::ProfileInspectorView *>();
                return inspector && inspector->profile().id == id && inspector->isVisible();
            });
            if (!carded || !inspected) {
                benchState.SkipWithError("the card or the inspector never showed");
                return;
            }
            settle(300);
            const double inspectorWait = heartbeat.sinceMark;
            if (qEnvironmentVariableIsSet("BENCH_TEXTBOUNDS_VERBOSE"))
                qInfo("member %lld: longest wait %.1f ms while its card showed, %.1f ms its inspector",
                      static_cast<long long>(id), cardWait, inspectorWait);
            heartbeat.sinceMark = std::max({before, cardWait, inspectorWait});
        }
        benchState.counters["shown_ms"] = msSince(selecting);
        benchState.counters["select_wait_ms"] = heartbeat.sinceMark;
        benchState.counters["longest_wait_ms"] = heartbeat.longest;
        benchState.counters["launch_to_end_ms"] = msSince(launched);
    }
}
// texts: 0 ordinary, 1 a name of a letter and a million marks, 2 every text in every field, 3 long lists.
BENCHMARK(BM_SelectMembers)
    ->ArgName("texts")
    ->Arg(int(Texts::Ordinary))
    ->Arg(int(Texts::MarksName))
    ->Arg(int(Texts::All))
    ->Arg(int(Texts::LongLists))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The member's own profile with one list of --editor-list-length items (200,000 unless told) in the
// application's window: the editor opened as its menu command does, until it has painted, then five keys
// typed into the headline. Counters: open_ms (from the command until the editor has painted), open_wait_ms
// (the GUI thread's longest wait meanwhile), type_wait_ms (its longest wait while the keys are typed) and,
// for skills, known_skills_wait_ms (its longest wait while "Add Known Skill" opens on 1,000 directory
// skills).
qsizetype g_editorListLength = 200'000;

void BM_OpenEditor(benchmark::State &benchState)
{
    const ListKind kind = ListKind(benchState.range(0));
    QJsonObject own = member(1, QStringLiteral("Ana Bell"));
    const auto [key, items] = longList(kind, g_editorListLength);
    own.insert(key, items);
    const TradeloomProfile profile = TradeloomProfile::fromJson(own);
    for (auto _ : benchState) {
        testsupport::ScriptedHttpServer server;
        if (!server.start()) {
            benchState.SkipWithError("no loopback server");
            return;
        }
        scriptLaunch(server, "[]");
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("settings.conf")));
        TradeloomAppState state(stateServices(server, defaults));
        QCoro::waitFor(state.sessionRestored());

        TradeloomApp app;
        app.appDelegate.installCrashReporter = nullptr;
        TradeloomRootView::MapServices mapServices;
        mapServices.defaults = &defaults;
        mapServices.networkTiles = false;
        app.launch(&state, mapServices);
        TradeloomRootView *root = app.contentView()->rootView();
        if (!waitFor([&] { return !state.isLoading(); })) {
            benchState.SkipWithError("the list never came");
            return;
        }
        state.setMyProfile(profile);
        settle(500);

        Heartbeat heartbeat;
        settle(50);
        heartbeat.mark();
        const Clock::time_point opening = Clock::now();
        root->editProfile();
        QDialog *sheet = root->profileEditorSheet();
        bool painted = false;
        if (sheet) {
            // The first paint after the sheet shows.
            (void)sheet->grab();
            painted = root->showingProfileEditor();
        }
        const double openMs = msSince(opening);
        settle(300);
        const double openWait = heartbeat.sinceMark;
        if (!painted) {
            benchState.SkipWithError("the editor never showed");
            return;
        }
        auto *headline = sheet->findChild<QLineEdit *>(QStringLiteral("headline"));
        if (!headline) {
            benchState.SkipWithError("no headline field");
            return;
        }
        heartbeat.mark();
        headline->setFocus();
        for (const char letter : {'M', 'a', 'c', 's', '!'}) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QLatin1Char(letter)));
            QCoreApplication::sendEvent(headline, &press);
            settle(20);
        }
        settle(200);
        benchState.counters["open_ms"] = openMs;
        benchState.counters["open_wait_ms"] = openWait;
        benchState.counters["type_wait_ms"] = heartbeat.sinceMark;
        if (kind == ListKind::Skills) {
            // The directory's skills to add from, each marked when the profile lists it.
            auto *editor = qobject_cast<knackmap::editor::ProfileEditorSheet *>(sheet);
            QList<TradeloomSkill> known;
            for (int i = 0; i < 1000; ++i)
                known.append(TradeloomSkill{i + 1, numbered("Known ", i), SkillLevel::Working});
            state.setDatabaseSkills(known);
            heartbeat.mark();
            editor->openKnownSkills();
            (void)editor->knownSkillsPopup()->grab();
            settle(200);
            benchState.counters["known_skills_wait_ms"] = heartbeat.sinceMark;
            // Scrolled to its end: other rows, each asked whether the profile lists it.
            heartbeat.mark();
            editor->knownSkillsPopup()->listView()->scrollToBottom();
            (void)editor->knownSkillsPopup()->grab();
            settle(200);
            benchState.counters["known_skills_scroll_wait_ms"] = heartbeat.sinceMark;
            editor->knownSkillsPopup()->close();
        }
        sheet->reject();
        settle(100);
    }
}
// list: 0 skills, 1 languages, 2 Macs, 3 devices, 4 social links.
BENCHMARK(BM_OpenEditor)
    ->ArgName("list")
    ->DenseRange(int(ListKind::Skills), int(ListKind::Links))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--hostile-length="))
            g_hostileLength = std::max<qsizetype>(2, argument.mid(17).toLongLong());
        else if (argument.startsWith("--list-length="))
            g_listLength = std::max<qsizetype>(0, argument.mid(14).toLongLong());
        else if (argument.startsWith("--editor-list-length="))
            g_editorListLength = std::max<qsizetype>(0, argument.mid(21).toLongLong());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
