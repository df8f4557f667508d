// knackmap-sample-service: the REST interface on 127.0.0.1 for development, demos and end-to-end tests.

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include "SampleService.h"

using knackmap::sample::SampleService;
using knackmap::sample::SampleServiceOptions;
using knackmap::sample::SeedDocuments;

namespace {

// An option that is not given leaves `*out` at its default and counts as success; a value that is
// not a whole number, or is below `minimum`, is reported and fails, e.g. --session-days 0 with
// minimum 1.
bool readNumber(const QCommandLineParser &parser, const QString &name, int minimum, int *out)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    // `toInt` fails on text that is not a number and on values that overflow an int, so both take
    // the error path.
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < minimum) {
        std::fprintf(stderr, "--%s needs a whole number of at least %d\n", qPrintable(name), minimum);
        return false;
    }
    *out = value;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("knackmap-sample-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sample Knackmap REST service on 127.0.0.1 (base path /api/v110)."));
    parser.addHelpOption();
    // Options given a value name expect a value; the three without one are plain flags read with
    // `isSet` below.
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."),
         QStringLiteral("port"), QStringLiteral("0")},
        {QStringLiteral("seed"),
         QStringLiteral("Directory with members.json, skills.json and config.json instead "
                        "of the built-in seed."),
         QStringLiteral("dir")},
        {QStringLiteral("profiles"),
         QStringLiteral("Generate members until the directory holds this many "
                        "(the demo accounts stay)."),
         QStringLiteral("count")},
        {QStringLiteral("difficulty"), QStringLiteral("Proof-of-work difficulty in bits (default 12)."),
         QStringLiteral("bits")},
        {QStringLiteral("maintenance"), QStringLiteral("Answer every API request with 503 and this message."),
         QStringLiteral("message")},
        {QStringLiteral("min-version"), QStringLiteral("Lowest application version the service accepts."),
         QStringLiteral("version")},
        {QStringLiteral("latency"), QStringLiteral("Delay every API answer by this many milliseconds."),
         QStringLiteral("ms")},
        {QStringLiteral("session-days"), QStringLiteral("Lifetime of a sign-in session (default 30)."),
         QStringLiteral("days")},
        {QStringLiteral("app-header"), QStringLiteral("Expected value of the X-Tradeloom-App header."),
         QStringLiteral("value")},
        {QStringLiteral("no-catalogs"),
         QStringLiteral("Leave the hardware catalogs out of the configuration.")},
        {QStringLiteral("distinct-texts"),
         QStringLiteral("Generated members are all listed and have a name, headline and bio of their own.")},
        {QStringLiteral("all-listed"),
         QStringLiteral("Generated members are all listed, with the texts they would have without it.")},
    });
    // `process` exits by itself for --help and for unknown options or missing values.
    parser.process(app);

    SampleServiceOptions options;
    int port = 0;
    // The checks stop at the first bad option; the port's upper bound is tested right after it is
    // read. Any bad argument exits with 2, while a start failure exits with 1.
    if (!readNumber(parser, QStringLiteral("port"), 0, &port) || port > 65535 ||
        !readNumber(parser, QStringLiteral("profiles"), 0, &options.generatedProfiles) ||
        !readNumber(parser, QStringLiteral("difficulty"), 0, &options.difficulty) ||
        !readNumber(parser, QStringLiteral("latency"), 0, &options.latencyMs) ||
        !readNumber(parser, QStringLiteral("session-days"), 1, &options.sessionDays))
        return 2;
    // The value fits a `quint16` because it was checked to be within 0..65535.
    options.port = quint16(port);
    if (parser.isSet(QStringLiteral("seed"))) {
        QString error;
        // A seed directory that cannot be read exits with code 2 and prints the reason from
        // `fromDirectory`.
        options.seed = SeedDocuments::fromDirectory(parser.value(QStringLiteral("seed")), &error);
        if (!options.seed) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
    }
    if (parser.isSet(QStringLiteral("maintenance")))
        options.maintenanceMessage = parser.value(QStringLiteral("maintenance"));
    if (parser.isSet(QStringLiteral("min-version")))
        options.minimumVersion = parser.value(QStringLiteral("min-version"));
    if (parser.isSet(QStringLiteral("app-header")))
        options.appHeaderValue = parser.value(QStringLiteral("app-header")).toUtf8();
    options.sendCatalogs = !parser.isSet(QStringLiteral("no-catalogs"));
    options.distinctTexts = parser.isSet(QStringLiteral("distinct-texts"));
    options.allListed = parser.isSet(QStringLiteral("all-listed"));

    // The timer covers both construction and `start`, so the reported time includes loading the
    // members.
    QElapsedTimer timer;
    timer.start();
    SampleService service(options);
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "knackmap-sample-service: %s\n", qPrintable(error));
        return 1;
    }
    // These lines go to stdout and are flushed at once, so a process reading a pipe sees the port
    // before the event loop blocks. With --port 0, the port printed is the one the service reports
    // after starting.
    std::printf("listening on 127.0.0.1:%u\n", unsigned(service.port()));
    std::printf("api base %s\n", qPrintable(service.apiBaseUrl().toString()));
    std::fflush(stdout);
    // The readiness line goes to stderr and counts the members in the directory after any
    // generated profiles are loaded.
    std::fprintf(stderr, "ready with %lld members in %lld ms\n", qlonglong(service.api().directory().size()),
                 qlonglong(timer.elapsed()));
    // The service answers requests only while this event loop runs.
    return app.exec();
}
