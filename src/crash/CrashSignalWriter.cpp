/*
 * Writes a text report when the process takes a fatal signal, then lets the signal end the
 * process. crash_signal_prepare formats the report path and header into static buffers and takes a
 * first image snapshot; crash_signal_install warms up the unwinder, registers a static alternate
 * stack and installs crash_signal_handler for six signals. The handler writes the prepared header,
 * a timestamp, the signal and registers, the active image snapshot and a stack walk with raw write
 * calls. Image snapshots are double-buffered behind an atomic index, so a refresh rebuilds the
 * idle buffer while the handler reads the other; threads get guarded alternate stacks through
 * crash_signal_prepare_thread.
 */
#include "crash/CrashSignalWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <elf.h>
#include <fcntl.h>
#include <libunwind.h>
#include <link.h>
#include <poll.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// The signals the handler takes; install also blocks all of them while any one is handled.
constexpr int kHandledSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};
constexpr int kSavedActionSlots = 32;
// g_savedActions is indexed by signal number, so each handled number must be below its 32 slots.
static_assert(SIGABRT < kSavedActionSlots && SIGBUS < kSavedActionSlots && SIGFPE < kSavedActionSlots &&
              SIGILL < kSavedActionSlots && SIGSEGV < kSavedActionSlots && SIGTRAP < kSavedActionSlots);

constexpr std::size_t kImageLineCapacity = 1200;
// The list stops 33 bytes short of the buffer, which leaves room for the 21-byte truncation marker
// after any list that kept to the limit.
constexpr std::size_t kImageListLimit = kCrashImageSnapshotCapacity - 33;
constexpr char kTruncationMarker[] = "image list truncated\n";
constexpr std::size_t kTruncationMarkerLength = sizeof(kTruncationMarker) - 1;
// 8 MiB above the stack pointer: both stack walks accept frames only within this span.
constexpr std::uintptr_t kFrameWalkSpan = 0x800000;

#if defined(__aarch64__)
// 48-bit user addresses; the bits above carry pointer-authentication codes and tags.
constexpr std::uint64_t kCodeAddressMask = 0x0000FFFFFFFFFFFFull;
// A frame pointer above this is not a user address and ends the frame-pointer walk.
constexpr std::uintptr_t kUserAddressLimit = 0x1000000000000ull;
#endif

// Fixed by crash_signal_prepare; an empty path makes the handler write nothing.
char g_reportPath[kCrashReportPathCapacity];
char g_reportHeader[kCrashReportHeaderCapacity];
std::uint32_t g_reportHeaderLength = 0;
char g_imageSnapshots[2][kCrashImageSnapshotCapacity];
// Lengths of the two snapshot buffers; g_activeSnapshot picks the one the handler reads.
std::uint64_t g_imageSnapshotLengths[2] = {0, 0};
std::atomic<std::uint32_t> g_activeSnapshot{0};
alignas(16) char g_alternateStack[kCrashAlternateStackSize];
int g_alternateStackRegistered = 0;
// Lets install and uninstall each act once until the other has run.
int g_installed = 0;
// Set once the unwinder has made its first walk, outside the handler.
int g_unwinderReady = 0;
// Set once the handler runs on alternate stacks: from then on other threads register stacks of their own.
std::atomic<bool> g_threadStacksWanted{false};
// Previous actions, by signal number, restored by uninstall.
struct sigaction g_savedActions[kSavedActionSlots];
// 0: no report yet, 1: a thread is writing the report, 2: the report is complete.
std::atomic<int> g_handlerState{0};
// Counts the report's writes, so that a thread waiting for it can tell a slow writer from a stuck one.
std::atomic<std::uint32_t> g_reportWrites{0};
// The handler uses these atomics while the interrupted code may be anywhere, so they must never
// fall back to a lock.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free);

// Refilled from /proc/self/exe at each refresh and used as the first image's name when the loader
// gives none.
char g_executablePath[kImageLineCapacity];

// A thread's own alternate signal stack, with a guard page below it so that a handler that overruns it
// faults instead of writing over other memory. Given back when the thread ends.
struct ThreadAlternateStack
{
    // Set on the first call in a thread even when no stack results, so later calls return at once
    // and a failed mapping is not retried.
    bool prepared = false;
    // Start of the mapping, guard page included; mappingSize covers guard and stack together.
    char *mapping = nullptr;
    std::size_t mappingSize = 0;

    ThreadAlternateStack() = default;
    ThreadAlternateStack(const ThreadAlternateStack &) = delete;
    ThreadAlternateStack &operator=(const ThreadAlternateStack &) = delete;
    // Keeps the mapping if the query fails or the thread is running on it; disables the
    // registration only while it is still this stack, at mapping plus the guard size, then unmaps.
    ~ThreadAlternateStack()
    {
        if (mapping == nullptr)
            return;
        stack_t current{};
        if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_ONSTACK) != 0)
            return;
        if (current.ss_sp == mapping + mappingSize - kCrashAlternateStackSize) {
            stack_t disable{};
            disable.ss_flags = SS_DISABLE;
            ::sigaltstack(&disable, nullptr);
        }
        ::munmap(mapping, mappingSize);
    }
};

thread_local ThreadAlternateStack t_alternateStack;

// Loops over partial writes and gives up on the first error or zero-length write, EINTR included.
// Each write call, failed or not, bumps g_reportWrites, the progress sign that waiting threads
// watch.
void writeAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        g_reportWrites.fetch_add(1, std::memory_order_relaxed);
        if (written <= 0)
            return;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

template <std::size_t N>
void writeLiteral(int fd, const char (&text)[N])
{
    writeAll(fd, text, N - 1);
}

void writeString(int fd, const char *text)
{
    writeAll(fd, text, std::strlen(text));
}

// alignment must be a power of two: alignUp(17, 4) is 20, alignUp(16, 4) stays 16.
std::size_t alignUp(std::size_t value, std::size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Carried through dl_iterate_phdr: the snapshot buffer, its filled length, whether the list hit
// its limit, and the index of the next image, 0 being the main program.
struct ImageListBuilder
{
    char *text = nullptr;
    std::size_t length = 0;
    bool complete = false;
    int index = 0;
};

struct ImageIdentity
{
    std::uintptr_t headerAddress = 0;
    bool hasHeader = false;
    unsigned machine = 0;
    unsigned flags = 0;
    const unsigned char *buildId = nullptr;
    std::size_t buildIdLength = 0;
};

// The load bias is the fallback address. The first PT_LOAD segment at file offset 0 large enough
// for an ELF header is read in memory, and only with the ELF magic does it give header address,
// machine and flags; the first note segment holding a GNU build id gives the id.
ImageIdentity identifyImage(const dl_phdr_info *info)
{
    ImageIdentity identity;
    identity.headerAddress = info->dlpi_addr;
    if (info->dlpi_phdr == nullptr)
        return identity;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && segment.p_offset == 0 && !identity.hasHeader &&
            segment.p_filesz >= sizeof(ElfW(Ehdr))) {
            const auto *header = reinterpret_cast<const ElfW(Ehdr) *>(info->dlpi_addr + segment.p_vaddr);
            if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0) {
                identity.headerAddress = info->dlpi_addr + segment.p_vaddr;
                identity.hasHeader = true;
                identity.machine = header->e_machine;
                identity.flags = header->e_flags;
            }
        } else if (segment.p_type == PT_NOTE && identity.buildId == nullptr) {
            const auto *notes = reinterpret_cast<const unsigned char *>(info->dlpi_addr + segment.p_vaddr);
            // Only bytes that are both in the file and mapped are parsed.
            const std::size_t size = std::min<std::size_t>(segment.p_filesz, segment.p_memsz);
            // Note segments aligned to 8 use 8-byte padding; any other alignment is read as 4.
            const std::size_t alignment = segment.p_align == 8 ? 8 : 4;
            crash_find_build_id(notes, size, alignment, &identity.buildId, &identity.buildIdLength);
        }
    }
    return identity;
}

// Only AArch64 and x86-64 are named; any other machine, or no header, prints "unknown".
const char *architectureName(const ImageIdentity &identity)
{
    if (!identity.hasHeader)
        return "unknown";
    switch (identity.machine) {
    case EM_AARCH64:
        return "arm64";
    case EM_X86_64:
        return "x86_64";
    default:
        return "unknown";
    }
}

int appendImage(dl_phdr_info *info, std::size_t, void *data)
{
    auto *builder = static_cast<ImageListBuilder *>(data);
    // Counted before any early return, so the index stays the image's position in the loader's
    // list.
    const int index = builder->index++;

    const char *path = info->dlpi_name;
    // dl_iterate_phdr gives the main program an empty name, so the first image takes the
    // executable path; others without a name print "?".
    if (path == nullptr || path[0] == '\0')
        path = (index == 0 && g_executablePath[0] != '\0') ? g_executablePath : "?";

    const ImageIdentity identity = identifyImage(info);
    char buildId[160];
    crash_format_build_id(identity.buildId, identity.buildIdLength, buildId, sizeof buildId);

    char line[kImageLineCapacity];
    const int formatted = std::snprintf(
        line, sizeof line, "load=0x%llx slide=0x%llx uuid=%s arch=%s cpu=0x%x subtype=0x%x %s\n",
        static_cast<unsigned long long>(identity.headerAddress),
        static_cast<unsigned long long>(info->dlpi_addr), buildId, architectureName(identity),
        identity.hasHeader ? identity.machine : 0u, identity.hasHeader ? identity.flags : 0u, path);
    if (formatted < 0)
        return 0;
    // snprintf returns the length it wanted; the copy uses at most the 1199 bytes it stored.
    const std::size_t lineLength =
        std::min<std::size_t>(static_cast<std::size_t>(formatted), sizeof line - 1);
    // A full list stops the iteration, since a nonzero return ends dl_iterate_phdr.
    if (!crash_append_image_line(builder->text, &builder->length, line, lineLength)) {
        builder->complete = true;
        return 1;
    }
    return 0;
}

void readExecutablePath()
{
    // readlink does not terminate the string and returns -1 on failure; one byte is kept back for
    // the null, and a failure leaves an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", g_executablePath, sizeof g_executablePath - 1);
    g_executablePath[length > 0 ? length : 0] = '\0';
}

void contextRegisters(const void *context, std::uintptr_t *pc, std::uintptr_t *sp, std::uintptr_t *fp)
{
    *pc = *sp = *fp = 0;
    if (context == nullptr)
        return;
    const auto *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    *pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    *sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    *fp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
    *pc = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
    *sp = static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
    *fp = static_cast<std::uintptr_t>(uc->uc_mcontext.regs[29]);
#else
    (void)uc;
#endif
}

// The frame pointer of the frame the unwinder has reached, where the frame-pointer walk would take over.
std::uintptr_t unwoundFramePointer(unw_cursor_t *cursor)
{
    unw_word_t fp = 0;
#if defined(__x86_64__)
    unw_get_reg(cursor, UNW_X86_64_RBP, &fp);
#elif defined(__aarch64__)
    unw_get_reg(cursor, UNW_AARCH64_X29, &fp);
#else
    (void)cursor;
#endif
    return static_cast<std::uintptr_t>(fp);
}

std::uintptr_t frameWalkTop(std::uintptr_t sp)
{
    // Saturates at UINTPTR_MAX instead of wrapping when sp lies within the span of the top of the
    // address space.
    return sp > UINTPTR_MAX - kFrameWalkSpan ? UINTPTR_MAX : sp + kFrameWalkSpan;
}

// Appends a code address unless it repeats the last one (a recursive function is listed once).
bool appendFrame(std::uintptr_t address, std::uintptr_t *out, std::size_t *count, std::size_t capacity)
{
    // False only when full, which ends the caller's walk; a repeated address is dropped but still
    // counts as success.
    if (*count >= capacity)
        return false;
    if (*count == 0 || out[*count - 1] != address)
        out[(*count)++] = address;
    return true;
}

// The unwinder's first walk sets it up: a lock, a pipe, its caches. The handler must find that done. With a
// cache per thread it takes no lock when it walks.
void prepareUnwinder()
{
    // Runs once; if the walk cannot start, g_unwinderReady stays 0 and the handler uses the
    // frame-pointer walk alone.
    if (g_unwinderReady != 0)
        return;
    unw_set_caching_policy(unw_local_addr_space, UNW_CACHE_PER_THREAD);
    ucontext_t context;
    unw_cursor_t cursor;
    if (::getcontext(&context) != 0 ||
        unw_init_local(&cursor, reinterpret_cast<unw_context_t *>(&context)) != 0)
        return;
    // Walks to the end of this thread's stack only to force that setup now; the frames are not
    // used.
    while (unw_step(&cursor) > 0) {
    }
    g_unwinderReady = 1;
}

__attribute__((no_sanitize_address)) void writeReport(int fd, int signo, const siginfo_t *info,
                                                      const void *context)
{
    // Sections follow a fixed order: prepared header, timestamp, signal, registers, images, call
    // stack. Every hex value ends its own line, since crash_write_hex adds the newline.
    writeAll(fd, g_reportHeader, g_reportHeaderLength);

    timespec now{};
    // Seconds only, and left out if the clock fails.
    if (::clock_gettime(CLOCK_REALTIME, &now) == 0) {
        writeLiteral(fd, "Timestamp (Unix): ");
        crash_write_unsigned(fd, static_cast<std::uint64_t>(now.tv_sec));
        writeLiteral(fd, "\n");
    }

    writeLiteral(fd, "Signal: ");
    writeString(fd, crash_signal_name(signo));
    writeLiteral(fd, " (");
    crash_write_signed(fd, signo);
    writeLiteral(fd, ")\nSignal Code: ");
    // A null siginfo writes 0 for both code and address.
    crash_write_signed(fd, info != nullptr ? info->si_code : 0);
    writeLiteral(fd, "\nFault Address: ");
    crash_write_hex(fd, info != nullptr ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);

    std::uintptr_t pc = 0;
    std::uintptr_t sp = 0;
    std::uintptr_t fp = 0;
    contextRegisters(context, &pc, &sp, &fp);
    writeLiteral(fd, "Instruction Pointer: ");
    crash_write_hex(fd, crash_code_address(pc));
    writeLiteral(fd, "Stack Pointer: ");
    crash_write_hex(fd, sp);

    // The acquire load pairs with the release store in crash_signal_refresh_images, so the chosen
    // buffer's length and bytes are those written before the flip.
    const std::uint32_t active = g_activeSnapshot.load(std::memory_order_acquire);
    if (g_imageSnapshotLengths[active] != 0) {
        writeLiteral(fd, "\nLoaded Images (bounded snapshot):\n");
        writeAll(fd, g_imageSnapshots[active], g_imageSnapshotLengths[active]);
    }

    // Without a context there are no registers to start a walk from, so the section is left out.
    if (context != nullptr) {
        std::uintptr_t frames[kCrashMaxFrames];
        const std::size_t count = crash_walk_stack(context, frames, kCrashMaxFrames);
        writeLiteral(fd, "\nCall Stack (frame-pointer walk, best effort):\n");
        for (std::size_t i = 0; i < count; ++i)
            crash_write_hex(fd, frames[i]);
    }
}

} // namespace

void crash_write_unsigned(int fd, std::uint64_t value)
{
    // Digits fill from the end: 305 stores 5, 0, 3 backwards and writes "305"; the do loop writes
    // "0" for zero, and 20 places hold UINT64_MAX.
    char digits[20];
    std::size_t start = sizeof digits;
    do {
        digits[--start] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    writeAll(fd, digits + start, sizeof digits - start);
}

void crash_write_signed(int fd, std::int32_t value)
{
    if (value < 0) {
        writeLiteral(fd, "-");
        // Negated in 64 bits, so INT32_MIN becomes 2147483648 without overflow.
        crash_write_unsigned(fd, static_cast<std::uint64_t>(-static_cast<std::int64_t>(value)));
    } else {
        crash_write_unsigned(fd, static_cast<std::uint64_t>(value));
    }
}

void crash_write_hex(int fd, std::uint64_t value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // Always "0x", 16 lowercase digits and a newline, 19 bytes: 0x1f is written as
    // 0x000000000000001f.
    char text[19];
    text[0] = '0';
    text[1] = 'x';
    for (int i = 0; i < 16; ++i)
        text[2 + i] = kDigits[(value >> (60 - 4 * i)) & 0xF];
    text[18] = '\n';
    writeAll(fd, text, sizeof text);
}

const char *crash_signal_name(int signo)
{
    switch (signo) {
    case SIGILL:
        return "SIGILL (Illegal Instruction)";
    case SIGTRAP:
        return "SIGTRAP (Trace Trap)";
    case SIGABRT:
        return "SIGABRT (Abort)";
    case SIGFPE:
        return "SIGFPE (Floating Point Exception)";
    case SIGBUS:
        return "SIGBUS (Bus Error)";
    case SIGSEGV:
        return "SIGSEGV (Segmentation Violation)";
    default:
        return "Signal";
    }
}

std::uint64_t crash_code_address(std::uint64_t address)
{
#if defined(__aarch64__)
    // Clears the top 16 bits: 0x8000000000401234 becomes 0x0000000000401234.
    return address & kCodeAddressMask;
#else
    return address;
#endif
}

// Follows the saved frame-pointer chain: at each frame the word at fp is the caller's fp and the
// word at fp + 8 its return address. The pc comes first unless it is zero. It reads stack words
// directly, so address-sanitizer checks are off here.
__attribute__((no_sanitize_address)) std::size_t crash_walk_frames(std::uintptr_t pc, std::uintptr_t sp,
                                                                   std::uintptr_t fp, std::uintptr_t *out,
                                                                   std::size_t capacity)
{
    std::size_t count = 0;
    if (capacity == 0)
        return 0;
    const std::uintptr_t maskedPc = crash_code_address(pc);
    if (maskedPc != 0)
        out[count++] = maskedPc;

    // 16 below the top so both words of the highest accepted frame lie inside the span.
    const std::uintptr_t upper = frameWalkTop(sp) - 16;
    std::uintptr_t previous = 0;
    while (count < capacity) {
        // Stops on a pointer in the first page, one not 8-aligned, one that does not climb above
        // the previous frame, or one outside sp to upper; the climb rule also ends any loop in the
        // chain.
        if (fp < 4096 || fp % 8 != 0 || fp <= previous || fp < sp || fp > upper)
            break;
#if defined(__aarch64__)
        if (fp > kUserAddressLimit)
            break;
#endif
        const std::uintptr_t returnAddress =
            crash_code_address(*reinterpret_cast<const std::uintptr_t *>(fp + 8));
        // A zero return address marks the outermost frame.
        if (returnAddress == 0)
            break;
        if (count == 0 || out[count - 1] != returnAddress)
            out[count++] = returnAddress;
        previous = fp;
        fp = *reinterpret_cast<const std::uintptr_t *>(fp);
    }
    return count;
}

// Prefers the unwinder started from the signal context; without a prepared unwinder, with capacity
// 0, or when it cannot start, the frame-pointer walk does it all.
__attribute__((no_sanitize_address)) std::size_t crash_walk_stack(const void *context, std::uintptr_t *out,
                                                                  std::size_t capacity)
{
    std::uintptr_t pc = 0;
    std::uintptr_t sp = 0;
    std::uintptr_t fp = 0;
    contextRegisters(context, &pc, &sp, &fp);
    unw_cursor_t cursor;
    // The unwinder takes the context as it is; it only reads it.
    auto *unwinderContext = reinterpret_cast<unw_context_t *>(const_cast<void *>(context));
    if (capacity == 0 || g_unwinderReady == 0 ||
        unw_init_local2(&cursor, unwinderContext, UNW_INIT_SIGNAL_FRAME) != 0)
        return crash_walk_frames(pc, sp, fp, out, capacity);

    std::size_t count = 0;
    if (crash_code_address(pc) != 0)
        out[count++] = crash_code_address(pc);
    // Each caller's frame lies above its callee's, within the span the frame-pointer walk keeps to: a step
    // outside it is a corrupt stack, not a frame.
    const std::uintptr_t top = frameWalkTop(sp);
    for (;;) {
        const int stepped = unw_step(&cursor);
        // 0 means the unwinder reached the outermost frame, so the list is complete.
        if (stepped == 0)
            return count;
        unw_word_t nextPc = 0;
        unw_word_t nextSp = 0;
        // A failed step or register read, or a caller frame whose sp is not above the current one
        // within the span, ends the unwinder's part and hands over to the frame pointers.
        if (stepped < 0 || unw_get_reg(&cursor, UNW_REG_IP, &nextPc) != 0 ||
            unw_get_reg(&cursor, UNW_REG_SP, &nextSp) != 0 || nextSp <= sp || nextSp > top)
            break;
        if (crash_code_address(nextPc) == 0)
            return count;
        if (!appendFrame(crash_code_address(nextPc), out, &count, capacity))
            return count;
        // The last good frame's registers, where the fallback walk starts.
        pc = nextPc;
        sp = nextSp;
        fp = unwoundFramePointer(&cursor);
    }
    // Where the unwinder cannot go on, the frame pointers may: from the last frame it reached.
    std::uintptr_t rest[kCrashMaxFrames];
    // The fallback list starts with the pc just appended, which appendFrame drops as a repeat, so
    // only frames beyond it are added.
    const std::size_t found = crash_walk_frames(pc, sp, fp, rest, kCrashMaxFrames);
    for (std::size_t i = 0; i < found && appendFrame(rest[i], out, &count, capacity); ++i) {
    }
    return count;
}

// Scans ELF notes: each has a 12-byte header of name size, descriptor size and type, then the name
// and the descriptor, each padded to the alignment. With name size 4 and descriptor size 20 at
// alignment 4, the descriptor starts 16 bytes in and the next note 36 bytes in.
bool crash_find_build_id(const unsigned char *notes, std::size_t size, std::size_t alignment,
                         const unsigned char **id, std::size_t *idLength)
{
    if (notes == nullptr || (alignment != 4 && alignment != 8))
        return false;
    constexpr std::size_t kNoteHeaderSize = 12;
    std::size_t offset = 0;
    while (size - offset >= kNoteHeaderSize) {
        std::uint32_t nameSize = 0;
        std::uint32_t descSize = 0;
        std::uint32_t type = 0;
        std::memcpy(&nameSize, notes + offset, 4);
        std::memcpy(&descSize, notes + offset + 4, 4);
        std::memcpy(&type, notes + offset + 8, 4);

        const std::size_t remaining = size - offset;
        const std::size_t descOffset = alignUp(kNoteHeaderSize + std::size_t{nameSize}, alignment);
        // Both sizes are checked against the bytes left, so a malformed note never sends reads
        // past size.
        if (descOffset > remaining || descSize > remaining - descOffset)
            return false;
        const unsigned char *name = notes + offset + kNoteHeaderSize;
        // The GNU build id: type NT_GNU_BUILD_ID with the 4-byte name "GNU" and its null.
        if (type == NT_GNU_BUILD_ID && nameSize == 4 && std::memcmp(name, "GNU", 4) == 0 && descSize > 0) {
            *id = notes + offset + descOffset;
            *idLength = descSize;
            return true;
        }
        const std::size_t next = descOffset + alignUp(descSize, alignment);
        // next equal to remaining means this was the last note, so nothing else is read; offset
        // thus never passes size.
        if (next >= remaining)
            return false;
        offset += next;
    }
    return false;
}

std::size_t crash_format_build_id(const unsigned char *id, std::size_t idLength, char *out,
                                  std::size_t capacity)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (capacity == 0)
        return 0;
    // A 16-byte id is printed in 8-4-4-4-12 groups with four dashes, 36 characters; other lengths
    // print as plain uppercase hex, 40 characters for a 20-byte id.
    const bool uuidShaped = idLength == 16;
    const std::size_t needed = idLength * 2 + (uuidShaped ? 4 : 0);
    // A missing id, or one that does not fit with its null, prints as "-".
    if (id == nullptr || idLength == 0 || needed + 1 > capacity) {
        if (capacity < 2) {
            out[0] = '\0';
            return 0;
        }
        out[0] = '-';
        out[1] = '\0';
        return 1;
    }
    std::size_t length = 0;
    for (std::size_t i = 0; i < idLength; ++i) {
        if (uuidShaped && (i == 4 || i == 6 || i == 8 || i == 10))
            out[length++] = '-';
        out[length++] = kDigits[id[i] >> 4];
        out[length++] = kDigits[id[i] & 0xF];
    }
    out[length] = '\0';
    return length;
}

bool crash_append_image_line(char *text, std::size_t *length, const char *line, std::size_t lineLength)
{
    // A line that would pass the limit is not added; the marker goes in instead, fitting in the
    // room the limit left, and false tells the caller to stop.
    if (*length + lineLength > kImageListLimit) {
        if (*length + kTruncationMarkerLength < kCrashImageSnapshotCapacity) {
            std::memcpy(text + *length, kTruncationMarker, kTruncationMarkerLength);
            *length += kTruncationMarkerLength;
        }
        return false;
    }
    std::memcpy(text + *length, line, lineLength);
    *length += lineLength;
    return true;
}

void crash_signal_prepare(const char *directory, const char *appName, const char *version,
                          const char *osVersion)
{
    const long long now = static_cast<long long>(std::time(nullptr));
    const int pid = static_cast<int>(::getpid());

    // Named from the pid and the time of preparation, not of the crash; a path that does not fit
    // is cleared, which turns the handler's report off.
    const int pathLength = std::snprintf(g_reportPath, sizeof g_reportPath, "%s/crash-%d-%lld.crash",
                                         directory != nullptr ? directory : "", pid, now);
    if (pathLength < 0 || static_cast<std::size_t>(pathLength) >= sizeof g_reportPath)
        g_reportPath[0] = '\0';

    const int headerLength =
        std::snprintf(g_reportHeader, sizeof g_reportHeader,
                      "Crash Report\n============\nReporter: 2\nApp: %s\nVersion: %s\nOS: %s\n",
                      appName != nullptr ? appName : "Unknown", version != nullptr ? version : "Unknown",
                      osVersion != nullptr ? osVersion : "Unknown");
    // snprintf returns the length it wanted, so the count is clamped to what the buffer holds, and
    // to 0 on error.
    g_reportHeaderLength =
        static_cast<std::uint32_t>(std::clamp(headerLength, 0, static_cast<int>(sizeof g_reportHeader - 1)));

    crash_signal_refresh_images();
}

void crash_signal_refresh_images()
{
    readExecutablePath();
    // The handler reads only the active buffer, so the other one can be rebuilt in place.
    const std::uint32_t inactive = 1 - g_activeSnapshot.load(std::memory_order_acquire);
    ImageListBuilder builder;
    builder.text = g_imageSnapshots[inactive];
    ::dl_iterate_phdr(appendImage, &builder);
    g_imageSnapshotLengths[inactive] = builder.length;
    // The release store publishes the new buffer's length and bytes to the handler's acquire load.
    g_activeSnapshot.store(inactive, std::memory_order_release);
}

void crash_signal_install()
{
    if (g_installed != 0)
        return;
    g_installed = 1;
    // Done before any handler exists, so the unwinder is set up outside signal context.
    prepareUnwinder();

    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    stack.ss_flags = 0;
    // On failure the handler runs on the faulting thread's normal stack, and no thread is given a
    // stack of its own.
    if (::sigaltstack(&stack, nullptr) == 0)
        g_alternateStackRegistered = 1;

    struct sigaction action
    {
    };
    action.sa_sigaction = crash_signal_handler;
    action.sa_flags = SA_SIGINFO | (g_alternateStackRegistered != 0 ? SA_ONSTACK : 0);
    // While one of these is being handled the others stay blocked on that thread, so a fault inside the
    // handler ends the process instead of re-entering it.
    ::sigemptyset(&action.sa_mask);
    for (const int signo : kHandledSignals)
        ::sigaddset(&action.sa_mask, signo);
    for (const int signo : kHandledSignals)
        ::sigaction(signo, &action, &g_savedActions[signo]);
    if (g_alternateStackRegistered != 0)
        g_threadStacksWanted.store(true, std::memory_order_release);
}

void crash_signal_prepare_thread()
{
    ThreadAlternateStack &own = t_alternateStack;
    // Does nothing before install has registered the static stack, or a second time in one thread.
    if (own.prepared || !g_threadStacksWanted.load(std::memory_order_acquire))
        return;
    own.prepared = true;
    stack_t current{};
    // The installing thread has the static stack; a sanitizer may have given the thread one already.
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return;
    // The guard is one page, 4096 bytes if the page size is unknown, placed below the stack since
    // stacks grow toward lower addresses on these platforms.
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
    const std::size_t size = guard + kCrashAlternateStackSize;
    void *mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    char *bytes = static_cast<char *>(mapping);
    stack_t stack{};
    stack.ss_sp = bytes + guard;
    stack.ss_size = kCrashAlternateStackSize;
    stack.ss_flags = 0;
    // Any failure unmaps everything and leaves the thread without an alternate stack of its own.
    if (::mprotect(bytes, guard, PROT_NONE) != 0 || ::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(mapping, size);
        return;
    }
    // Recorded only on success, so the destructor frees only a stack that was registered.
    own.mapping = bytes;
    own.mappingSize = size;
}

void crash_signal_uninstall()
{
    if (g_installed == 0)
        return;
    g_installed = 0;
    // New threads stop taking stacks; those already mapped stay until their threads end.
    g_threadStacksWanted.store(false, std::memory_order_release);
    if (g_alternateStackRegistered != 0) {
        stack_t stack{};
        stack.ss_flags = SS_DISABLE;
        ::sigaltstack(&stack, nullptr);
        g_alternateStackRegistered = 0;
    }
    for (const int signo : kHandledSignals)
        ::sigaction(signo, &g_savedActions[signo], nullptr);
}

__attribute__((no_sanitize_address)) void crash_signal_handler(int signo, siginfo_t *info, void *context)
{
    // With no path the handler writes nothing and goes straight to re-raising.
    if (g_reportPath[0] != '\0') {
        int expected = 0;
        // Only the first thread to move the state from 0 to 1 writes the report.
        if (g_handlerState.compare_exchange_strong(expected, 1)) {
            // O_TRUNC replaces a report of the same name, O_NOFOLLOW refuses a symbolic link at
            // the path, and 0600 keeps a new file owner-only.
            const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                writeReport(fd, signo, info, context);
                ::close(fd);
            }
            // Set to 2 even when open failed, so waiting threads stop waiting.
            g_handlerState.store(2);
        } else {
            // Another thread is writing the report: let it finish before this signal ends the process,
            // however slowly a busy machine lets it write, but not if it has written nothing for a few
            // seconds.
            std::uint32_t writes = g_reportWrites.load(std::memory_order_relaxed);
            // Each round sleeps 10 ms; 300 rounds without a new write, about 3 seconds, end the
            // wait, and any progress restarts the count.
            for (int idle = 0; idle < 300 && g_handlerState.load() == 1; ++idle) {
                ::poll(nullptr, 0, 10);
                if (const std::uint32_t now = g_reportWrites.load(std::memory_order_relaxed); now != writes) {
                    writes = now;
                    idle = 0;
                }
            }
        }
    }
    crash_signal_reraise(signo);
}

// If raise returns, _exit ends the process with 128 plus the signal number, 139 for SIGSEGV's 11
// on Linux.
void crash_signal_reraise(int signo)
{
    struct sigaction fallback
    {
    };
    // The default action, so the re-raised signal ends the process as it would have without the
    // handler.
    fallback.sa_handler = SIG_DFL;
    fallback.sa_flags = 0;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signo, &fallback, nullptr);

    sigset_t unblock;
    ::sigemptyset(&unblock);
    // The handler's mask blocks the signal it handles, so that signal is unblocked before raise
    // can deliver it; numbers outside 1 to 32 are not unblocked.
    if (signo >= 1 && signo <= 32)
        ::sigaddset(&unblock, signo);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);

    ::raise(signo);
    ::_exit(128 + signo);
}

const char *crash_signal_report_path()
{
    return g_reportPath;
}

const char *crash_signal_report_header(std::size_t *length)
{
    *length = g_reportHeaderLength;
    return g_reportHeader;
}

// Reads the active buffer with the same acquire load as the handler.
const char *crash_signal_image_snapshot(std::size_t *length)
{
    const std::uint32_t active = g_activeSnapshot.load(std::memory_order_acquire);
    *length = g_imageSnapshotLengths[active];
    return g_imageSnapshots[active];
}

bool crash_signal_is_installed()
{
    return g_installed != 0;
}

bool crash_signal_has_alternate_stack()
{
    return g_alternateStackRegistered != 0;
}
