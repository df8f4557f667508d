// Helper process for the crash tests: installs the reporter, then fails in the way its first argument
// names. Usage: crash_child <mode> <report directory> [upload url]; the mode "fail:<cause>:<where>" fails as
// failOn() below says.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include "StackOverflow.h"
#include "crash/CrashReporter.h"
#include "crash/CrashSignalWriter.h"
#include "model/ProfileListStream.h"
#include "platform/Concurrency.h"

namespace {

constexpr rlim_t kStackBytes = 4 * 1024 * 1024;

// Every thread gets a stack of a known size, whatever limit the process was started with, so that a whole
// stack lies within the frame walk's reach.
void limitStacks()
{
    rlimit stack{};
    getrlimit(RLIMIT_STACK, &stack);
    if (stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur > kStackBytes) {
        stack.rlim_cur = kStackBytes;
        setrlimit(RLIMIT_STACK, &stack);
    }
    for (QThreadPool *pool : {&Concurrency::backgroundPool(), QThreadPool::globalInstance()})
        pool->setStackSize(uint(kStackBytes));
}

// A loop whose range on a helper thread overflows the stack; the calling thread's range waits for the end.
void overflowOnLoopHelper()
{
    const Qt::HANDLE caller = QThread::currentThreadId();
    Concurrency::parallelChunks(2, 2, [caller](qsizetype, qsizetype, qsizetype) {
        if (QThread::currentThreadId() != caller)
            stackoverflow::exhaustStack();
        for (;;)
            pause();
    });
}

// The list stream's reading job overflows the stack.
void overflowInListStream()
{
    ProfileListStream stream;
    stream.setReadHook([](qsizetype) { stackoverflow::exhaustStack(); });
    stream.append(QByteArray("[]"));
    stream.finish().waitForFinished();
}

__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNull()
{
    volatile int *volatile target = nullptr;
    *target = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) int divideByZero()
{
#if defined(__x86_64__)
    volatile int numerator = 1;
    volatile int zero = 0;
    return numerator / zero;
#else
    // Integer division by zero does not trap on every architecture.
    return std::raise(SIGFPE);
#endif
}

__attribute__((noinline)) void illegalInstruction()
{
#if defined(__x86_64__)
    asm volatile("ud2");
#elif defined(__aarch64__)
    asm volatile(".inst 0x00000000");
#else
    std::raise(SIGILL);
#endif
}

__attribute__((noinline)) void busError()
{
    const int fd = memfd_create("crash-child-bus", 0);
    // A mapping past the end of an empty file faults with SIGBUS on access.
    auto *page = static_cast<volatile char *>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (page == MAP_FAILED)
        _exit(90);
    page[0] = 1;
}

} // namespace

// Functions that end the process on purpose, each in a way of its own; a report's call stack must name the
// one that failed and the function that called it.
namespace failing {

__attribute__((noinline)) void abortNow()
{
    std::abort();
}

__attribute__((noinline)) void fatalError()
{
    qFatal("a fatal error on purpose");
}

// Where a failed Q_ASSERT leads, also in a build without assertions.
__attribute__((noinline)) void failedAssertion()
{
    qt_assert("false", __FILE__, __LINE__);
}

// Nobody catches it: std::terminate, whose handler writes an exception report and then aborts.
__attribute__((noinline)) void throwUncaught()
{
    throw std::runtime_error("thrown on purpose, caught by nobody");
}

volatile int g_returned = 0;

// Fails as `cause` says: "abort", "fatal", "assert", "throw" or "segv".
__attribute__((noinline)) void fail(const QByteArray &cause)
{
    if (cause == "abort")
        abortNow();
    else if (cause == "fatal")
        fatalError();
    else if (cause == "assert")
        failedAssertion();
    else if (cause == "throw")
        throwUncaught();
    else if (cause == "segv")
        writeThroughNull();
    // Keeps the calls above from being tail calls, which would take this frame off the stack.
    g_returned = 1;
}

} // namespace failing

namespace {

// Fails as `cause` says on the thread `where` names: "main", "job" (a background job), "loop-helper" (a
// loop's helper from Qt's pool, while the calling thread waits) or "thread" (a thread of its own).
void failOn(const QByteArray &where, const QByteArray &cause)
{
    if (where == "main") {
        failing::fail(cause);
    } else if (where == "job") {
        Concurrency::run([cause] { failing::fail(cause); }).waitForFinished();
    } else if (where == "loop-helper") {
        const Qt::HANDLE caller = QThread::currentThreadId();
        Concurrency::parallelChunks(2, 2, [caller, cause](qsizetype, qsizetype, qsizetype) {
            if (QThread::currentThreadId() != caller)
                failing::fail(cause);
            for (;;)
                pause();
        });
    } else if (where == "thread") {
        std::thread([cause] { failing::fail(cause); }).join();
    }
}

void previousTerminateHandler()
{
    std::fputs("previous terminate handler\n", stderr);
    std::fflush(stderr);
    _exit(3);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 64;
    // No core files from the crashes these tests cause on purpose.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0);

    QCoreApplication app(argc, argv);
    const QByteArray mode = argv[1];

    CrashReporter::Options options;
    options.directory = QString::fromLocal8Bit(argv[2]);
    options.uploadUrl =
        QUrl(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("http://127.0.0.1:9/"));
    // The tests' servers answer at once: the timeout is only a net.
    options.uploadTimeout = std::chrono::minutes(2);
    // "fail:" modes that throw let the exception run its whole course: the reporter's terminate handler, then
    // the default one, which aborts.
    if (!mode.startsWith("fail:throw:"))
        std::set_terminate(previousTerminateHandler);
    CrashReporter::setPreReportHook([] { std::fputs("pre-report hook\n", stderr); });
    CrashReporter::install(options);

    if (mode.startsWith("overflow"))
        limitStacks();
    if (mode == "status") {
        std::printf("writer=%d directory=%s\n", crash_signal_is_installed() ? 1 : 0,
                    qPrintable(CrashReporter::pendingDirectory()));
        return 0;
    }
    if (mode == "segv")
        writeThroughNull();
    else if (mode == "two-threads") {
        std::atomic<bool> go{false};
        std::thread other([&go] {
            while (!go.load())
                ;
            writeThroughNull();
        });
        go.store(true);
        writeThroughNull();
        other.join();
    } else if (mode == "abort")
        std::abort();
    else if (mode == "bus")
        busError();
    else if (mode == "fpe")
        std::printf("%d\n", divideByZero());
    else if (mode == "ill")
        illegalInstruction();
    else if (mode == "overflow")
        stackoverflow::exhaustStack();
    else if (mode == "overflow-job")
        Concurrency::run(stackoverflow::exhaustStack).waitForFinished();
    else if (mode == "overflow-loop-helper")
        overflowOnLoopHelper();
    else if (mode == "overflow-list-stream")
        overflowInListStream();
    else if (mode.startsWith("fail:")) {
        // fail:<cause>:<where>
        const QList<QByteArray> parts = mode.split(':');
        failOn(parts.value(2), parts.value(1));
    } else if (mode == "throw-main")
        throw std::runtime_error("boom on the main thread");
    else if (mode == "throw-thread")
        std::thread([] { throw std::logic_error("boom on a worker"); }).join();
    else if (mode == "throw-job") {
        Concurrency::start([] { throw std::logic_error("boom in a job nobody waits for"); });
        for (;;)
            pause();
    }
    return 70;
}
