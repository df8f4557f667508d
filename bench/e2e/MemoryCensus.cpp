/*
 * Measures the process's memory and CPU for a launch benchmark: kernel figures from
 * /proc/self/status, glibc's heap totals and per-thread and per-process CPU clocks. Stage::take
 * bundles these readings and then restarts the kernel's peak, so each stage's peak covers only the
 * time since the stage before. BlockCounter estimates the heap bytes behind Qt texts, lists and
 * profiles, and shares one set of seen block addresses across all its calls, so a block reached
 * from several structures is charged only to whichever is counted first.
 */
#include "MemoryCensus.h"

#include <malloc.h>
#include <time.h>

#include <QFile>

namespace census {

// The kernel prints these fields in kB; for example, "VmRSS:  20480 kB" yields 20480 / 1024 = 20
// MiB. If the file won't open or the field isn't there, the result is -1.
double statusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

bool resetPeak()
{
    // "5" resets the peak resident size (Linux 4.0 and later).
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

double heapInUseMiB()
{
    // uordblks is what the arenas have handed out, and hblkhd is what sits in separately mapped
    // blocks.
    const struct mallinfo2 info = mallinfo2();
    return toMiB(double(info.uordblks + info.hblkhd));
}

double toMiB(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

Stage Stage::take(const QString &name, double atMs)
{
    Stage stage;
    stage.name = name;
    stage.atMs = atMs;
    // The peak has to be read before resetPeak below, or it would only reflect the moment of the
    // reset.
    stage.peakMiB = statusMiB("VmHWM:");
    stage.rssMiB = statusMiB("VmRSS:");
    stage.heapMiB = heapInUseMiB();
    stage.threadCpuMs = census::threadCpuMs();
    stage.processCpuMs = census::processCpuMs();
    resetPeak();
    return stage;
}

QJsonObject Stage::toJson() const
{
    // Only the memory figures are written out. The name and the CPU times are left for the caller.
    return {{QStringLiteral("at_ms"), atMs},
            {QStringLiteral("rss_MiB"), rssMiB},
            {QStringLiteral("peak_rss_MiB"), peakMiB},
            {QStringLiteral("heap_MiB"), heapMiB}};
}

std::size_t mallocSize(std::size_t bytes)
{
    // This adds the 8-byte size word, rounds up to 16 and never goes below 32. For example, 40
    // bytes gives (40 + 23) / 16 * 16 = 48.
    return std::max<std::size_t>(32, (bytes + 8 + 15) / 16 * 16);
}

std::size_t BlockCounter::block(const void *start)
{
    // A block's first sighting is the one that gets charged, so a block shared between structures
    // is only counted once.
    if (!start || !m_seen.insert(start).second)
        return 0;
    return malloc_usable_size(const_cast<void *>(start)) + sizeof(std::size_t);
}

std::size_t BlockCounter::text(const QString &text)
{
    // Qt allocates the header and the characters in one block from malloc.
    return block(const_cast<QString &>(text).data_ptr().d_ptr());
}

template <typename T>
std::size_t BlockCounter::list(const QList<T> &list)
{
    // A list's header and items are one block from malloc; lists that share it share their items.
    if (list.capacity() == 0 || !m_seen.insert(list.constData()).second)
        return 0;
    // The size comes from capacity rather than size, estimated with mallocSize instead of being
    // asked of the allocator.
    return mallocSize(sizeof(QArrayData) + std::size_t(list.capacity()) * sizeof(T));
}

std::size_t BlockCounter::texts(const QStringList &list)
{
    std::size_t bytes = this->list(list);
    if (bytes == 0)
        return 0; // a shared list: its texts were counted with it
    for (const QString &item : list)
        bytes += text(item);
    return bytes;
}

std::size_t BlockCounter::profileBlocks(const TradeloomProfile &p)
{
    std::size_t total = 0;
    // A field is only recorded when its bytes are nonzero, so fields already counted elsewhere
    // don't show up in the breakdown.
    const auto add = [&](const char *field, std::size_t bytes) {
        total += bytes;
        if (m_byField && bytes)
            (*m_byField)[QString::fromLatin1(field)] += double(bytes);
    };
    add("displayName", text(p.displayName));
    add("headline", text(p.headline));
    add("bio", block(p.bio.storage()));
    add("streetAddress", text(p.streetAddress));
    add("city", text(p.city));
    add("country", text(p.country));
    add("pinColorHex", text(p.pinColorHex));
    add("pinSymbolName", text(p.pinSymbolName));
    add("mainComputer", text(p.mainComputer));
    add("mainOSVersion", text(p.mainOSVersion));
    add("avatarInitials", text(p.avatarInitials));
    if (p.website)
        add("website", block(p.website->storage()));
    if (p.avatarURL)
        add("avatarURL", block(p.avatarURL->storage()));
    if (p.publicEmail)
        add("publicEmail", text(*p.publicEmail));
    // One block holds every link's texts.
    add("socialLinks", block(p.socialLinks.storage()));
    // Skill names are counted only the first time the skills list is seen.
    if (const std::size_t skills = list(p.skills)) {
        std::size_t bytes = skills;
        for (const TradeloomSkill &skill : p.skills)
            bytes += text(skill.name);
        add("skills", bytes);
    }
    add("spokenLanguages", texts(p.spokenLanguages));
    add("macComputers", texts(p.macComputers));
    add("appleDevices", texts(p.appleDevices));
    return total;
}

std::size_t BlockCounter::profiles(const ProfileList &profiles)
{
    std::size_t bytes = 0;
    for (qsizetype piece = 0; piece < profiles.spanCount(); ++piece) {
        const QList<TradeloomProfile> &block = profiles.spanBlock(piece);
        // A span block seen before has already had its profiles counted, so it is skipped whole.
        const std::size_t blockBytes = list(block);
        if (blockBytes == 0)
            continue;
        bytes += blockBytes;
        for (const TradeloomProfile &profile : block)
            bytes += profileBlocks(profile);
    }
    return bytes;
}

std::size_t BlockCounter::profiles(const ProfileListing &listing)
{
    // Since m_seen is shared, a base list that earlier listings already counted adds nothing here.
    return block(listing.positionData()) + profiles(listing.base());
}

} // namespace census
