#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

// Writes a crash report from inside a fatal-signal handler. Everything the handler needs (path, header,
// the list of loaded images, the unwinder's first walk) is prepared beforehand, so that the handler itself
// allocates nothing, takes no lock of its own and uses only async-signal-safe calls: those of the
// unwinder's local walk among them.

inline constexpr std::size_t kCrashReportPathCapacity = 1200;
inline constexpr std::size_t kCrashReportHeaderCapacity = 2048;
inline constexpr std::size_t kCrashImageSnapshotCapacity = 131072;
inline constexpr std::size_t kCrashAlternateStackSize = 65536;
inline constexpr std::size_t kCrashMaxFrames = 64;

// Formats the report path and header, then takes a first snapshot of the loaded images. Any argument may
// be null. A path that does not fit leaves the handler without file output.
void crash_signal_prepare(const char *directory, const char *appName, const char *version,
                          const char *osVersion);
// Rebuilds the loaded-image snapshot. Main thread only; never concurrently with itself.
void crash_signal_refresh_images();
// Readies the unwinder, then registers the alternate signal stack (for this thread) and the handler for the
// fatal signals, once.
void crash_signal_install();
void crash_signal_uninstall();
// Gives the calling thread an alternate signal stack of its own, once, so that a stack overflow on it is
// reported too; the stack is freed when the thread ends. Does nothing before the handler is installed, or
// on a thread that already has one. Cheap once done: threads that run work call it as they take a job.
void crash_signal_prepare_thread();

void crash_signal_handler(int signo, siginfo_t *info, void *context);
[[noreturn]] void crash_signal_reraise(int signo);

// Number writers: decimal, signed decimal, and "0x" + 16 lower-case hex digits + "\n".
void crash_write_unsigned(int fd, std::uint64_t value);
void crash_write_signed(int fd, std::int32_t value);
void crash_write_hex(int fd, std::uint64_t value);

// The pieces below are the handler's building blocks, exposed so that they can be checked on their own.

const char *crash_signal_report_path();
const char *crash_signal_report_header(std::size_t *length);
const char *crash_signal_image_snapshot(std::size_t *length);
bool crash_signal_is_installed();
bool crash_signal_has_alternate_stack();
const char *crash_signal_name(int signo);

// Finds the GNU build-id in a block of ELF notes laid out with the given alignment (4 or 8). Never reads
// outside [notes, notes + size); a malformed note ends the search.
bool crash_find_build_id(const unsigned char *notes, std::size_t size, std::size_t alignment,
                         const unsigned char **id, std::size_t *idLength);
// Upper-case hex; a 16-byte id is grouped 8-4-4-4-12 like a UUID. Writes "-" when there is no id or it
// does not fit. Returns the length written (without the terminating NUL).
std::size_t crash_format_build_id(const unsigned char *id, std::size_t idLength, char *out,
                                  std::size_t capacity);
// Appends one image line to a snapshot under construction. When the line would not fit, appends the
// truncation marker instead (if that fits) and returns false: the list is complete.
bool crash_append_image_line(char *text, std::size_t *length, const char *line, std::size_t lineLength);
// Strips pointer-authentication and tag bits from a code address on 64-bit Arm; unchanged elsewhere.
std::uint64_t crash_code_address(std::uint64_t address);
// Best-effort frame-pointer walk bounded to [sp, sp + 8 MiB); returns the number of addresses stored.
std::size_t crash_walk_frames(std::uintptr_t pc, std::uintptr_t sp, std::uintptr_t fp, std::uintptr_t *out,
                              std::size_t capacity);
// The call stack of a signal's machine context: its program counter, then the return addresses that the
// unwinder finds through every library's unwind tables, frame pointers or not. Where it cannot step on
// (before install, or at a frame without tables), the frame-pointer walk goes on from the last frame it
// reached. Bounded like that walk; a return address that repeats the one before it is listed once.
std::size_t crash_walk_stack(const void *context, std::uintptr_t *out, std::size_t capacity);
