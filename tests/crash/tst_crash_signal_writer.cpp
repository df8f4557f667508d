/*
 * Tests the crash signal writer in two ways. Direct tests call its C functions: number formatting,
 * header and report-path setup, image-list lines, ELF build-ID search and formatting, and
 * frame-pointer walks over a fake stack. End-to-end tests start the crash helper with posix_spawn,
 * let it die by a real signal and parse the report file it leaves. To name the frames of such a
 * report, helperFunctionsOnStack reads the helper's own ELF symbol table through ElfFunctions. It
 * first subtracts the helper's slide, taken from the report's image list, from each address.
 */
#include <cstring>
#include <string>
#include <vector>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "KnackmapConfig.h"
#include "LoopbackHttpServer.h"
#include "crash/CrashSignalWriter.h"

extern char **environ;

namespace {

// Captures what a writer function puts on a file descriptor.
template <typename Write>
QByteArray captured(Write write)
{
    // A memfd gives the writer a real descriptor with no file on disk. The output is read back
    // from offset 0, at most 4096 bytes. A failed read, including one on a failed memfd, gives an
    // empty array.
    const int fd = memfd_create("writer-output", 0);
    write(fd);
    QByteArray bytes(4096, '\0');
    const ssize_t length = pread(fd, bytes.data(), bytes.size(), 0);
    close(fd);
    bytes.truncate(length > 0 ? length : 0);
    return bytes;
}

// Builds one ELF note: a header of name size, descriptor size and type, then the name and the
// descriptor, each padded with zeros to `alignment`. A size other than UINT32_MAX goes into the
// header in place of the real one, so a row can describe a note larger than its bytes. Example:
// name "GNU\0" (4 bytes) and a 20-byte id at alignment 4 make 12 + 4 + 20 = 36 bytes.
QByteArray note(std::uint32_t type, const QByteArray &name, const QByteArray &desc, int alignment,
                std::uint32_t nameSize = UINT32_MAX, std::uint32_t descSize = UINT32_MAX)
{
    const std::uint32_t header[3] = {nameSize == UINT32_MAX ? std::uint32_t(name.size()) : nameSize,
                                     descSize == UINT32_MAX ? std::uint32_t(desc.size()) : descSize, type};
    QByteArray bytes(reinterpret_cast<const char *>(header), sizeof header);
    bytes += name;
    while (bytes.size() % alignment != 0)
        bytes += '\0';
    bytes += desc;
    while (bytes.size() % alignment != 0)
        bytes += '\0';
    return bytes;
}

// The owner name with its terminating zero. The explicit length keeps the zero, which the plain
// C-string constructor would stop at.
const QByteArray kGnu("GNU\0", 4);

// signaled and signal come from WIFSIGNALED and WTERMSIG, and exitCode only from a normal exit. If
// spawning or waiting fails, the defaults stay, so signaled is false.
struct ChildResult
{
    bool signaled = false;
    int signal = 0;
    int exitCode = -1;
    pid_t pid = 0;
};

// Runs the helper outside Qt's process machinery so that the exact terminating signal is visible. Reports
// that the helper uploads go to `uploadUrl` when given.
ChildResult runChild(const QByteArray &mode, const QString &directory, const QUrl &uploadUrl = {})
{
    std::vector<std::string> storage;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        // 13 is the length of "ASAN_OPTIONS=". Dropping the inherited entry leaves the one added
        // below as the only one the child sees.
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0)
            storage.emplace_back(*entry);
    }
    // Under AddressSanitizer the child must leave these signals to the crash handler.
    storage.emplace_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                         "handle_abort=0:detect_leaks=0:use_sigaltstack=0");
    std::vector<char *> env;
    // The pointers point into storage's strings, which must not move or die before posix_spawn.
    // Both vectors live until the function returns.
    for (std::string &entry : storage)
        env.push_back(entry.data());
    env.push_back(nullptr);

    const QByteArray program = CRASH_CHILD_PATH;
    const QByteArray dir = QFile::encodeName(directory);
    const QByteArray url = uploadUrl.toEncoded();
    // Without a URL, the null in the URL slot ends argv early. The helper then sees two arguments
    // and uses its own default upload URL.
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(mode.constData()),
                    const_cast<char *>(dir.constData()),
                    url.isEmpty() ? nullptr : const_cast<char *>(url.constData()), nullptr};
    ChildResult result;
    // A failed spawn or wait returns the result unchanged, which the tests see as a child that was
    // not signaled.
    if (posix_spawn(&result.pid, program.constData(), nullptr, nullptr, argv, env.data()) != 0)
        return result;
    int status = 0;
    if (waitpid(result.pid, &status, 0) != result.pid)
        return result;
    result.signaled = WIFSIGNALED(status);
    result.signal = result.signaled ? WTERMSIG(status) : 0;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The functions of an ELF file's symbol table, to name the addresses of a report's call stack.
class ElfFunctions
{
public:
    // Reads the whole file and collects every function symbol with a nonzero size from each
    // SHT_SYMTAB section, with its address range and raw name. An unreadable file, a file that is
    // not ELF, or a 32-bit ELF leaves the list empty.
    explicit ElfFunctions(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        // Copies sizeof value bytes at offset, only when they lie wholly inside the file. The test
        // is written as a subtraction so that a huge offset cannot overflow. Example: a 64-byte
        // header read at offset 0 from a 40-byte file fails.
        const auto at = [&bytes](quint64 offset, auto &value) {
            if (offset > quint64(bytes.size()) || quint64(bytes.size()) - offset < sizeof value)
                return false;
            std::memcpy(&value, bytes.constData() + offset, sizeof value);
            return true;
        };
        Elf64_Ehdr header{};
        if (!at(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
            header.e_ident[EI_CLASS] != ELFCLASS64)
            return;
        // Section header i sits at e_shoff + i * e_shentsize. A symbol table's sh_link gives the
        // index of its string table section.
        for (int i = 0; i < header.e_shnum; ++i) {
            Elf64_Shdr symbols{};
            Elf64_Shdr names{};
            if (!at(header.e_shoff + quint64(i) * header.e_shentsize, symbols) ||
                symbols.sh_type != SHT_SYMTAB ||
                !at(header.e_shoff + quint64(symbols.sh_link) * header.e_shentsize, names))
                continue;
            for (quint64 offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size;
                 offset += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol{};
                // Skips symbols that are not functions, have a size of zero, or whose name offset
                // lies past the end of the string table.
                if (!at(symbols.sh_offset + offset, symbol) || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC ||
                    symbol.st_size == 0 || symbol.st_name >= names.sh_size)
                    continue;
                const QByteArray name(bytes.constData() + names.sh_offset + symbol.st_name);
                // st_value holds file addresses, so a caller must take the load slide off a
                // runtime address before calling nameAt.
                m_functions.push_back({symbol.st_value, symbol.st_value + symbol.st_size, name});
            }
        }
    }

    // The demangled name of the function holding the address, or an empty text.
    QString nameAt(quint64 address) const
    {
        // The search is linear, and the first range that holds the address wins.
        for (const Function &function : m_functions) {
            if (address < function.begin || address >= function.end)
                continue;
            int status = 0;
            // __cxa_demangle returns memory from malloc, or null on failure. A nonzero status
            // falls back to the raw name, and free of null does nothing.
            char *readable = abi::__cxa_demangle(function.name.constData(), nullptr, nullptr, &status);
            QString name = QString::fromUtf8(status == 0 ? readable : function.name.constData());
            std::free(readable);
            // The compiler's copies of a function ("f(int) [clone .localalias]") are that function.
            return name.section(u" [clone "_qs, 0, 0);
        }
        return {};
    }

private:
    struct Function
    {
        quint64 begin;
        quint64 end;
        QByteArray name;
    };
    std::vector<Function> m_functions;
};

// The helper's own functions on a report's call stack, innermost first, named through the report's image
// list: an address less the helper's slide is an address of its file. A return address is looked up one
// byte back, inside the call.
QStringList helperFunctionsOnStack(const QString &report)
{
    const QString helper = QString::fromUtf8(CRASH_CHILD_PATH);
    // An image line ends with the image's path after its other fields. The slide is the second hex
    // number on the line.
    const QRegularExpression image(u"^load=0x[0-9a-f]+ slide=0x([0-9a-f]+) .* (.+)$"_qs,
                                   QRegularExpression::MultilineOption);
    quint64 slide = 0;
    bool found = false;
    for (QRegularExpressionMatchIterator it = image.globalMatch(report); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // If the helper's path appears on more than one line, the last one's slide is used.
        if (match.captured(2) == helper) {
            slide = match.captured(1).toULongLong(nullptr, 16);
            found = true;
        }
    }
    // The stack section is found by its heading. Every non-empty line after the heading is one
    // address, innermost first.
    const qsizetype stackAt = report.indexOf(u"\nCall Stack (frame-pointer walk, best effort):\n"_qs);
    if (!found || stackAt < 0)
        return {};
    const ElfFunctions functions(helper);
    QStringList names;
    const QStringList addresses = report.mid(stackAt).split(u'\n', Qt::SkipEmptyParts).mid(1);
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        // The first entry is the faulting instruction and is looked up as it is. Later entries are
        // return addresses that point just past a call and could fall in the next function, so one
        // byte is taken off. Example: 0x5000123c with slide 0x50000000 is looked up at 0x123b.
        const quint64 address = addresses[i].toULongLong(nullptr, 16) - slide - (i > 0 ? 1 : 0);
        const QString name = functions.nameAt(address);
        // Frames outside the helper's own functions give no name, so positions in the result count
        // named frames only.
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace

class TestCrashSignalWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // kind picks the writer. A signed row stores its int32 value as the 32-bit pattern, for
    // example -1 as 0xffffffff, and the test casts it back. Hex output is always 0x, sixteen
    // lower-case digits and a newline, while decimal output has no newline.
    void numberWriters_data()
    {
        QTest::addColumn<int>("kind"); // 0 unsigned, 1 signed, 2 hex
        QTest::addColumn<qulonglong>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("unsigned zero") << 0 << 0ull << QByteArray("0");
        QTest::newRow("unsigned seven") << 0 << 7ull << QByteArray("7");
        QTest::newRow("unsigned ten") << 0 << 10ull << QByteArray("10");
        QTest::newRow("unsigned max") << 0 << qulonglong(UINT64_MAX) << QByteArray("18446744073709551615");
        QTest::newRow("signed zero") << 1 << 0ull << QByteArray("0");
        QTest::newRow("signed minus one") << 1 << qulonglong(std::uint32_t(-1)) << QByteArray("-1");
        QTest::newRow("signed min") << 1 << qulonglong(std::uint32_t(INT32_MIN)) << QByteArray("-2147483648");
        QTest::newRow("signed max") << 1 << qulonglong(INT32_MAX) << QByteArray("2147483647");
        QTest::newRow("hex zero") << 2 << 0ull << QByteArray("0x0000000000000000\n");
        QTest::newRow("hex word") << 2 << 0xdeadbeefull << QByteArray("0x00000000deadbeef\n");
        QTest::newRow("hex max") << 2 << qulonglong(UINT64_MAX) << QByteArray("0xffffffffffffffff\n");
    }

    void numberWriters()
    {
        QFETCH(int, kind);
        QFETCH(qulonglong, value);
        QFETCH(QByteArray, expected);
        const QByteArray written = captured([&](int fd) {
            if (kind == 0)
                crash_write_unsigned(fd, value);
            else if (kind == 1)
                crash_write_signed(fd, static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
            else
                crash_write_hex(fd, value);
        });
        QCOMPARE(written, expected);
    }

    void writersSurviveAClosedDescriptor()
    {
        // A failed write ends that piece only.
        crash_write_hex(-1, 1);
        crash_write_unsigned(-1, 1);
        crash_write_signed(-1, -1);
    }

    // pathKept says whether a report path is formed at all, and headerTruncated whether the header
    // overflows its buffer. A 1191-byte directory is too long to give a path, while a 3000-byte
    // app name leaves the path intact but cuts the header.
    void prepare_data()
    {
        QTest::addColumn<QByteArray>("directory");
        QTest::addColumn<QByteArray>("appName");
        QTest::addColumn<bool>("nullArguments");
        QTest::addColumn<bool>("pathKept");
        QTest::addColumn<bool>("headerTruncated");
        QTest::newRow("ordinary") << QByteArray("/reports") << QByteArray("Knackmap") << false << true
                                  << false;
        QTest::newRow("absent values") << QByteArray() << QByteArray() << true << true << false;
        QTest::newRow("directory too long")
            << QByteArray("/" + QByteArray(1190, 'd')) << QByteArray("Knackmap") << false << false << false;
        QTest::newRow("name too long")
            << QByteArray("/reports") << QByteArray(3000, 'n') << false << true << true;
    }

    void prepare()
    {
        QFETCH(QByteArray, directory);
        QFETCH(QByteArray, appName);
        QFETCH(bool, nullArguments);
        QFETCH(bool, pathKept);
        QFETCH(bool, headerTruncated);

        // With null arguments the header says Unknown for app, version and OS, and a
        // crash-<pid>-<seconds>.crash path is still formed.
        if (nullArguments)
            crash_signal_prepare(nullptr, nullptr, nullptr, nullptr);
        else
            crash_signal_prepare(directory.constData(), appName.constData(), "1.2.3", "Debian 12");

        const QByteArray path = crash_signal_report_path();
        if (pathKept) {
            // The timestamp part needs ten or more digits, as a current Unix time in seconds has.
            const QRegularExpression pattern(QRegularExpression::escape(QString::fromUtf8(directory)) +
                                             u"/crash-" + QString::number(getpid()) + u"-\\d{10,}\\.crash");
            QVERIFY2(pattern.match(QString::fromUtf8(path)).hasMatch(), path.constData());
        } else {
            QVERIFY(path.isEmpty());
        }

        std::size_t length = 0;
        const char *header = crash_signal_report_header(&length);
        const QByteArray full =
            nullArguments ? QByteArray("Crash Report\n============\nReporter: 2\nApp: Unknown\nVersion: "
                                       "Unknown\nOS: Unknown\n")
                          : "Crash Report\n============\nReporter: 2\nApp: " + appName +
                                "\nVersion: 1.2.3\nOS: Debian 12\n";
        // A cut header holds exactly kCrashReportHeaderCapacity - 1 bytes, and those bytes are a
        // prefix of the full header.
        if (headerTruncated) {
            QCOMPARE(length, kCrashReportHeaderCapacity - 1);
            QCOMPARE(QByteArray(header, qsizetype(length)), full.left(qsizetype(length)));
        } else {
            QCOMPARE(QByteArray(header, qsizetype(length)), full);
        }
    }

    void imageListTruncation_data()
    {
        QTest::addColumn<int>("lineLength");
        QTest::newRow("long lines") << 1199;
        QTest::newRow("short lines") << 97;
        QTest::newRow("one-byte lines") << 1;
        // Each row's length includes the trailing newline.
        QTest::newRow("lines that fill it exactly") << 2221; // 59 of them make the limit
    }

    // The same line is appended until the function refuses one; it writes the 21-byte notice
    // "image list truncated\n" at that point. 131039 bytes of lines fit before the notice.
    // Examples: 59 lines of 2221 bytes fill it exactly (59 * 2221 = 131039), and 109 lines of 1199
    // bytes fit (130691), since a 110th would need 131890.
    void imageListTruncation()
    {
        QFETCH(int, lineLength);
        std::vector<char> text(kCrashImageSnapshotCapacity, '\0');
        QByteArray line(lineLength - 1, 'x');
        line += '\n';
        std::size_t length = 0;
        int appended = 0;
        while (crash_append_image_line(text.data(), &length, line.constData(), std::size_t(line.size())))
            ++appended;
        const QByteArray list(text.data(), qsizetype(length));
        QVERIFY(list.endsWith("image list truncated\n"));
        QVERIFY(length < kCrashImageSnapshotCapacity);
        QCOMPARE(appended, int(131039 / lineLength));
        QCOMPARE(length, std::size_t(appended) * std::size_t(lineLength) + 21);
    }

    void loadedImagesSnapshot()
    {
        // Taking the snapshot is part of prepare, so the lines read below describe the images
        // loaded at this moment.
        crash_signal_prepare("/reports", "Knackmap", "1", "os");
        std::size_t length = 0;
        // length must equal the UTF-8 size of the decoded text. So the snapshot holds valid UTF-8
        // and ends with a zero byte right at length.
        const QString snapshot = QString::fromUtf8(crash_signal_image_snapshot(&length));
        QCOMPARE(qsizetype(length), snapshot.toUtf8().size());
        const QStringList lines = snapshot.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() > 3);
        const QRegularExpression shape(uR"(^load=0x[0-9a-f]+ slide=0x[0-9a-f]+ uuid=(\S+) arch=(\S+) )"
                                       uR"(cpu=0x[0-9a-f]+ subtype=0x[0-9a-f]+ (.+)$)"_qs);
        for (const QString &line : lines)
            QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
        // The executable comes first, under its real path.
        QCOMPARE(shape.match(lines.first()).captured(3), QCoreApplication::applicationFilePath());
        bool libcSeen = false;
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = shape.match(line);
            if (!QFileInfo(match.captured(3)).fileName().startsWith(u"libc.so"))
                continue;
            // libc's uuid field must be 40 upper-case hex digits without dashes, the form a
            // 20-byte build ID takes in buildIdFormat. arch is checked only on x86_64 and arm64.
            libcSeen = true;
            QVERIFY2(QRegularExpression(u"^[0-9A-F]{40}$"_qs).match(match.captured(1)).hasMatch(),
                     qPrintable(line));
#if defined(__x86_64__)
            QCOMPARE(match.captured(2), u"x86_64");
#elif defined(__aarch64__)
            QCOMPARE(match.captured(2), u"arm64");
#endif
        }
        QVERIFY(libcSeen);
    }

    // crash_find_build_id must return the descriptor of a type-3 note owned by "GNU", and nothing
    // for malformed input. Notes of other types are skipped. A note whose claimed sizes pass the
    // end ends the walk, so a valid note after it is not found. Example: the one-byte-too-long row
    // has 12 + 4 + 20 = 36 bytes, but its header claims 21, which needs 37. An alignment of 3 is
    // refused, and a zero-length id counts as none.
    void buildIdWalk_data()
    {
        QTest::addColumn<QByteArray>("notes");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QByteArray>("expected"); // empty: none found

        const QByteArray id = QByteArray::fromHex("00112233445566778899aabbccddeeff01234567");
        const QByteArray other = note(1, QByteArray("GNU\0", 4), QByteArray(16, '\1'), 4);
        QTest::newRow("single") << note(3, kGnu, id, 4) << 4 << id;
        QTest::newRow("after another note") << other + note(3, kGnu, id, 4) << 4 << id;
        QTest::newRow("eight-byte aligned")
            << note(5, kGnu, QByteArray(12, '\2'), 8) + note(3, kGnu, id, 8) << 8 << id;
        // The six-byte "Linux\0" name is padded to 8 bytes, so the next note starts only after
        // that padding.
        QTest::newRow("odd name length")
            << note(7, QByteArray("Linux\0", 6), QByteArray(4, '\3'), 4) + note(3, kGnu, id, 4) << 4 << id;
        QTest::newRow("other owner") << note(3, QByteArray("XYZ\0", 4), id, 4) << 4 << QByteArray();
        QTest::newRow("empty id") << note(3, kGnu, QByteArray(), 4) << 4 << QByteArray();
        // 11 bytes is one short of a 12-byte note header.
        QTest::newRow("short header") << QByteArray(11, '\0') << 4 << QByteArray();
        QTest::newRow("nothing") << QByteArray() << 4 << QByteArray();
        QTest::newRow("name past the end") << note(3, kGnu, id, 4, 0xFFFFFFF0u) << 4 << QByteArray();
        QTest::newRow("desc past the end")
            << note(3, kGnu, id, 4, UINT32_MAX, 0xFFFFFFFEu) << 4 << QByteArray();
        QTest::newRow("desc one byte too long") << note(3, kGnu, id, 4, UINT32_MAX, 21) << 4 << QByteArray();
        QTest::newRow("corrupt note first")
            << note(1, kGnu, QByteArray(8, '\1'), 4, UINT32_MAX, 0x7FFFFFFFu) + note(3, kGnu, id, 4) << 4
            << QByteArray();
        QTest::newRow("bad alignment") << note(3, kGnu, id, 4) << 3 << QByteArray();
    }

    void buildIdWalk()
    {
        QFETCH(QByteArray, notes);
        QFETCH(int, alignment);
        QFETCH(QByteArray, expected);
        // An exact-size heap copy lets the sanitizers catch any read past the block.
        std::vector<unsigned char> block(notes.begin(), notes.end());
        const unsigned char *id = nullptr;
        std::size_t idLength = 0;
        const bool found =
            crash_find_build_id(block.empty() ? reinterpret_cast<const unsigned char *>("") : block.data(),
                                block.size(), std::size_t(alignment), &id, &idLength);
        QCOMPARE(found, !expected.isEmpty());
        if (found)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(id), qsizetype(idLength)), expected);
    }

    // A 16-byte id is printed in UUID groups of 8-4-4-4-12 hex digits, and other lengths as plain
    // upper-case hex. An empty id, or one whose text does not fit, gives "-". Examples: 100 bytes
    // need 200 digits, more than 160. Two bytes give 4 digits plus the terminating zero in a
    // capacity of exactly 5.
    void buildIdFormat_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("sha1") << QByteArray::fromHex("00112233445566778899aabbccddeeff01234567") << 160
                              << QByteArray("00112233445566778899AABBCCDDEEFF01234567");
        QTest::newRow("uuid shaped") << QByteArray::fromHex("0123456789abcdef0123456789abcdef") << 160
                                     << QByteArray("01234567-89AB-CDEF-0123-456789ABCDEF");
        QTest::newRow("none") << QByteArray() << 160 << QByteArray("-");
        QTest::newRow("does not fit") << QByteArray(100, '\xab') << 160 << QByteArray("-");
        QTest::newRow("exact fit") << QByteArray::fromHex("abcd") << 5 << QByteArray("ABCD");
    }

    void buildIdFormat()
    {
        QFETCH(QByteArray, id);
        QFETCH(int, capacity);
        QFETCH(QByteArray, expected);
        // Prefilled with '?', so the text read back up to the first zero byte shows exactly what
        // the function wrote and terminated.
        std::vector<char> out(std::size_t(capacity), '?');
        const std::size_t length =
            crash_format_build_id(reinterpret_cast<const unsigned char *>(id.constData()),
                                  std::size_t(id.size()), out.data(), out.size());
        QCOMPARE(QByteArray(out.data()), expected);
        // The returned length counts the digits written, without the terminating zero.
        QCOMPARE(qsizetype(length), expected.size());
    }

    // Counts include the pc as the first entry. Examples: the chain of three return addresses
    // gives 4. A zero frame pointer, or one below the stack pointer, stops at the pc. A link back
    // to an earlier record, or to a misaligned one, ends after two return addresses. A repeated
    // return address is listed once. With pc 0 only the three return addresses remain.
    void frameWalk_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("expectedCount");
        QTest::newRow("no frame pointer") << "zero" << 1;
        QTest::newRow("three frames") << "chain" << 4;
        QTest::newRow("recursive leaf listed once") << "repeat" << 3;
        QTest::newRow("frame below the stack pointer") << "below" << 1;
        QTest::newRow("frame pointing back") << "loop" << 3;
        QTest::newRow("misaligned frame") << "misaligned" << 3;
        QTest::newRow("no program counter") << "nopc" << 3;
    }

    void frameWalk()
    {
        QFETCH(QString, shape);
        QFETCH(int, expectedCount);
        // A fake stack: each frame record is {saved frame pointer, return address}.
        alignas(16) std::uintptr_t stack[32] = {};
        const auto at = [&](int slot) { return reinterpret_cast<std::uintptr_t>(&stack[slot]); };
        const std::uintptr_t sp = at(0);
        std::uintptr_t pc = 0x401000;
        std::uintptr_t fp = at(4);
        stack[4] = at(8);
        stack[5] = 0x402000;
        stack[8] = at(12);
        stack[9] = 0x403000;
        stack[12] = 0;
        stack[13] = 0x404000;
        // Each shape changes one link or value of that chain.
        if (shape == u"zero")
            fp = 0;
        else if (shape == u"repeat")
            stack[9] = 0x402000;
        else if (shape == u"below")
            fp = sp - 64;
        else if (shape == u"loop")
            stack[8] = at(4);
        else if (shape == u"misaligned")
            stack[8] = at(12) + 4;
        else if (shape == u"nopc")
            pc = 0;

        std::uintptr_t frames[kCrashMaxFrames];
        const std::size_t count = crash_walk_frames(pc, sp, fp, frames, kCrashMaxFrames);
        QCOMPARE(int(count), expectedCount);
        // With pc 0 the first entry is a return address instead of the pc.
        if (pc != 0)
            QCOMPARE(frames[0], pc);
        // No two neighbouring entries may be equal.
        for (std::size_t i = 1; i < count; ++i)
            QVERIFY(frames[i] != frames[i - 1]);
    }

    void codeAddressMask()
    {
        // On arm64 the top 16 bits are cleared, so 0xFFFF800012345678 becomes 0x0000800012345678.
        // On other targets the address passes through unchanged.
        const std::uint64_t tagged = 0xFFFF800012345678ull;
#if defined(__aarch64__)
        QCOMPARE(crash_code_address(tagged), 0x0000800012345678ull);
#else
        QCOMPARE(crash_code_address(tagged), tagged);
#endif
    }

    // The unwinder that crash reports use comes with a second library that also defines the C++ exception
    // unwinder and backtrace(). Linked the wrong way it takes them over for the whole process; they must stay
    // with the libraries that define them in any other program (or with the sanitizer that wraps them).
    void unwinderTakesOverNoOtherLibrarysFunctions_data()
    {
        QTest::addColumn<QByteArray>("symbol");
        QTest::newRow("throwing an exception") << QByteArray("_Unwind_RaiseException");
        QTest::newRow("unwinding through a cleanup") << QByteArray("_Unwind_Resume");
        QTest::newRow("walking the stack") << QByteArray("_Unwind_Backtrace");
        QTest::newRow("backtrace") << QByteArray("backtrace");
    }

    void unwinderTakesOverNoOtherLibrarysFunctions()
    {
        QFETCH(QByteArray, symbol);
        // dlsym with RTLD_DEFAULT finds the definition that the process actually resolves to.
        // dladdr then names the library that holds it, which must not be a libunwind one.
        void *const address = dlsym(RTLD_DEFAULT, symbol.constData());
        QVERIFY(address != nullptr);
        Dl_info info{};
        QVERIFY(dladdr(address, &info) != 0);
        const QString library = QFileInfo(QFile::decodeName(info.dli_fname)).fileName();
        QVERIFY2(!library.startsWith(u"libunwind"), qPrintable(library));
    }

    // Each mode must end the helper by the given signal and leave one report that names the signal
    // and its number. The stack overflow ends by SIGSEGV, just like the null write.
    void crashingChild_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("null write") << QByteArray("segv") << SIGSEGV << "SIGSEGV (Segmentation Violation)";
        QTest::newRow("two threads at once")
            << QByteArray("two-threads") << SIGSEGV << "SIGSEGV (Segmentation Violation)";
        QTest::newRow("abort") << QByteArray("abort") << SIGABRT << "SIGABRT (Abort)";
        QTest::newRow("bus error") << QByteArray("bus") << SIGBUS << "SIGBUS (Bus Error)";
        QTest::newRow("division by zero")
            << QByteArray("fpe") << SIGFPE << "SIGFPE (Floating Point Exception)";
        QTest::newRow("illegal instruction") << QByteArray("ill") << SIGILL << "SIGILL (Illegal Instruction)";
        QTest::newRow("stack overflow")
            << QByteArray("overflow") << SIGSEGV << "SIGSEGV (Segmentation Violation)";
    }

    void crashingChild()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, signal);
        QFETCH(QString, name);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString directory = scratch.filePath(u"PendingCrashes"_qs);

        const ChildResult child = runChild(mode, directory);
        QVERIFY2(child.signaled, qPrintable(u"exit code "_qs + QString::number(child.exitCode)));
        QCOMPARE(child.signal, signal);

        const QStringList reports = QDir(directory).entryList(QDir::Files);
        QCOMPARE(reports.size(), 1);
        // There is exactly one report, named after the child's pid, and the folder gives no read
        // access to group or others.
        QVERIFY2(QRegularExpression(u"^crash-"_qs + QString::number(child.pid) + u"-\\d{10,}\\.crash$"_qs)
                     .match(reports.first())
                     .hasMatch(),
                 qPrintable(reports.first()));
        QCOMPARE(QFileInfo(directory).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());

        QFile file(QDir(directory).filePath(reports.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString report = QString::fromUtf8(file.readAll());
        const QString hex = u"0x[0-9a-f]{16}\n"_qs;
        // The whole report must match, from its first line to its last. It holds the header, a
        // Unix timestamp, the signal's name and number, and the signal code. It then gives the
        // fault, instruction and stack pointers as sixteen hex digits, and ends with the image
        // list and one or more call-stack addresses.
        const QRegularExpression layout(
            u"^Crash Report\n============\nReporter: 2\nApp: Knackmap\nVersion: "_qs +
            QRegularExpression::escape(QString::fromUtf8(knackmap::config::kVersion)) +
            u"\nOS: [^\n]+\nTimestamp \\(Unix\\): \\d+\nSignal: "_qs + QRegularExpression::escape(name) +
            u" \\("_qs + QString::number(signal) +
            u"\\)\nSignal Code: -?\\d+\nFault Address: (0x[0-9a-f]{16})\n"_qs + u"Instruction Pointer: "_qs +
            hex + u"Stack Pointer: "_qs + hex +
            u"\nLoaded Images \\(bounded snapshot\\):\n((?:load=[^\n]+\n)+)"_qs +
            u"\nCall Stack \\(frame-pointer walk, best effort\\):\n((?:"_qs + hex + u")+)$"_qs);
        const QRegularExpressionMatch match = layout.match(report);
        QVERIFY2(match.hasMatch(), qPrintable(report.left(2000)));
        // A write through a null pointer faults at address zero.
        if (mode == "segv" || mode == "two-threads")
            QCOMPARE(match.captured(1), u"0x0000000000000000");
        // The helper's own image must be in the list, since helperFunctionsOnStack depends on its
        // slide.
        QVERIFY(match.captured(2).contains(QString::fromUtf8(CRASH_CHILD_PATH)));
    }

    // Whichever thread overflows its stack, the report's call stack names the function that did and the one
    // that called it, in code built like the application's libraries.
    void overflowReportNamesTheFunctionAndItsCaller_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("main thread") << QByteArray("overflow");
        QTest::newRow("background job") << QByteArray("overflow-job");
        QTest::newRow("loop helper from Qt's pool") << QByteArray("overflow-loop-helper");
        QTest::newRow("list stream's job") << QByteArray("overflow-list-stream");
    }

    void overflowReportNamesTheFunctionAndItsCaller()
    {
        QFETCH(QByteArray, mode);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString directory = scratch.filePath(u"PendingCrashes"_qs);

        const ChildResult child = runChild(mode, directory);
        QVERIFY2(child.signaled, qPrintable(u"exit code "_qs + QString::number(child.exitCode)));
        QCOMPARE(child.signal, SIGSEGV);
        const QStringList reports = QDir(directory).entryList(QDir::Files);
        QCOMPARE(reports.size(), 1);
        QFile file(QDir(directory).filePath(reports.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString report = QString::fromUtf8(file.readAll());

        const QStringList functions = helperFunctionsOnStack(report);
        const QString names = functions.join(u", ");
        // The innermost named frame must be the recursing function, and exhaustStack must appear
        // further out. This needs the walk to cross the whole stack that limitStacks in the helper
        // sets up.
        QVERIFY2(functions.value(0) == u"stackoverflow::recurseWithoutEnd(int)", qPrintable(names));
        QVERIFY2(functions.indexOf(u"stackoverflow::exhaustStack()"_qs) > 0, qPrintable(names));
    }

    // Whatever ends the process, on whichever thread, the report's call stack names the function that failed
    // and the one that called it, through the C library's and Qt's frames that an abort passes.
    void reportNamesTheFailingFunctionAndItsCaller_data()
    {
        QTest::addColumn<QByteArray>("cause");
        QTest::addColumn<QByteArray>("where");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("function");
        const QString abortNow = u"failing::abortNow()"_qs;
        const QString fatalError = u"failing::fatalError()"_qs;
        const QString failedAssertion = u"failing::failedAssertion()"_qs;
        const QString throwUncaught = u"failing::throwUncaught()"_qs;
        const QString writeThroughNull = u"(anonymous namespace)::writeThroughNull()"_qs;
        // Each of the four causes runs on the main thread, in a background job, and on a loop
        // helper. abort, qFatal and the failed assertion all end by SIGABRT.
        for (const char *where : {"main", "job", "loop-helper"}) {
            const auto row = [where](const char *cause, int signal, const QString &function) {
                QTest::addRow("%s, %s", cause, where)
                    << QByteArray(cause) << QByteArray(where) << signal << function;
            };
            row("abort", SIGABRT, abortNow);
            row("fatal", SIGABRT, fatalError);
            row("assert", SIGABRT, failedAssertion);
            row("segv", SIGSEGV, writeThroughNull);
        }
        // An exception escapes only where nothing catches it: a job's goes to its future.
        QTest::newRow("throw, main") << QByteArray("throw") << QByteArray("main") << SIGABRT << throwUncaught;
        QTest::newRow("throw, thread")
            << QByteArray("throw") << QByteArray("thread") << SIGABRT << throwUncaught;
    }

    void reportNamesTheFailingFunctionAndItsCaller()
    {
        QFETCH(QByteArray, cause);
        QFETCH(QByteArray, where);
        QFETCH(int, signal);
        QFETCH(QString, function);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString directory = scratch.filePath(u"PendingCrashes"_qs);

        // An uncaught exception's report is uploaded at once.
        const LoopbackHttpServer server;
        // A throw's report goes to this server through the uncaught-exception path. For the other
        // causes no request may arrive.
        const ChildResult child = runChild("fail:" + cause + ':' + where, directory, server.url());
        QVERIFY2(child.signaled, qPrintable(u"exit code "_qs + QString::number(child.exitCode)));
        QCOMPARE(child.signal, signal);
        // An uncaught exception also leaves its own report beside the signal's.
        const QStringList reports = QDir(directory).entryList({u"crash-*.crash"_qs}, QDir::Files);
        QCOMPARE(reports.size(), 1);
        QFile file(QDir(directory).filePath(reports.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString report = QString::fromUtf8(file.readAll());

        // The exception's own report went out before the abort.
        QCOMPARE(server.requests().size(), cause == "throw" ? 1 : 0);

        const QStringList functions = helperFunctionsOnStack(report);
        const QString names = functions.join(u", ");
        const qsizetype failed = functions.indexOf(function);
        QVERIFY2(failed >= 0, qPrintable(names));
        // fail must appear further out than the failing function. So the walk got from the failing
        // function through any library frames, such as those of abort or qFatal, to its caller.
        QVERIFY2(functions.indexOf(u"failing::fail(QByteArray const&)"_qs, failed) > failed,
                 qPrintable(names));
    }

    // Three folders the writer must refuse: a symbolic link to a directory, a regular file, and a
    // relative path.
    void childWithoutUsableDirectory_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a directory") << "link";
        QTest::newRow("regular file") << "file";
        QTest::newRow("relative path") << "relative";
    }

    void childWithoutUsableDirectory()
    {
        QFETCH(QString, kind);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QString directory = scratch.filePath(u"PendingCrashes"_qs);
        QVERIFY(QDir().mkpath(scratch.filePath(u"elsewhere"_qs)));
        if (kind == u"link") {
            QVERIFY(QFile::link(scratch.filePath(u"elsewhere"_qs), directory));
        } else if (kind == u"file") {
            QFile plain(directory);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        } else {
            directory = u"PendingCrashes"_qs;
        }
        // The crash still ends by SIGSEGV, but no report appears anywhere.
        const ChildResult child = runChild("segv", directory);
        QVERIFY(child.signaled);
        QCOMPARE(child.signal, SIGSEGV);
        // Nothing was written through the link into the folder it points to, and no PendingCrashes
        // folder was created in the working directory, where the relative path would have led.
        QVERIFY(QDir(scratch.filePath(u"elsewhere"_qs)).isEmpty());
        QVERIFY(!QFileInfo::exists(u"PendingCrashes"_qs));
    }
};

QTEST_GUILESS_MAIN(TestCrashSignalWriter)
#include "tst_crash_signal_writer.moc"
