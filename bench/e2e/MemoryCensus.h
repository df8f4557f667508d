#pragma once

#include <cstddef>
#include <unordered_set>

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include "model/TradeloomProfile.h"
#include "state/ProfileListing.h"

// Where the application's memory goes: the kernel's figures, the heap in use, and the bytes that given
// structures own, for the launch benchmark.
namespace census {

// A field of /proc/self/status in MiB ("VmRSS:", "VmHWM:"), or -1.
double statusMiB(const char *field);
// Lets the kernel's peak (VmHWM) start again from the present resident size; false where it cannot.
bool resetPeak();
// The CPU time the calling thread has spent, in ms.
double threadCpuMs();
// The CPU time the whole process has spent (every thread), in ms.
double processCpuMs();
// Bytes the heap has handed out and not had back, in MiB (every arena and mapped block).
double heapInUseMiB();
double toMiB(double bytes);

// One stage of a run: resident memory, its peak since the stage before, the heap in use, and the CPU time
// the calling thread (the GUI thread) and the whole process have spent so far.
struct Stage
{
    QString name;
    double atMs = 0;
    double rssMiB = 0;
    double peakMiB = 0;
    double heapMiB = 0;
    double threadCpuMs = 0;
    double processCpuMs = 0;

    // Reads the figures and starts the next stage's peak.
    static Stage take(const QString &name, double atMs);
    QJsonObject toJson() const;
};

// Counts heap blocks once however many structures share them (Qt's implicitly shared texts and lists),
// so that each part is charged only for what it adds to the parts counted before it.
class BlockCounter
{
public:
    // A block from malloc, with the allocator's word in front of it; nothing when seen before or null.
    std::size_t block(const void *start);
    std::size_t text(const QString &text);
    std::size_t texts(const QStringList &texts);
    // The blocks a profile's fields point to (not the profile's own bytes).
    std::size_t profileBlocks(const TradeloomProfile &profile);
    // A list of profiles: its blocks and what their profiles point to (every profile of a block, those of
    // it that the list does not hold too, since they live as long as it does).
    std::size_t profiles(const ProfileList &profiles);
    // A listing: its positions and the list they point into.
    std::size_t profiles(const ProfileListing &listing);
    // Where profileBlocks adds the bytes it counts, field by field, while set.
    void countByField(QMap<QString, double> *byField) { m_byField = byField; }

private:
    template <typename T>
    std::size_t list(const QList<T> &list);

    std::unordered_set<const void *> m_seen;
    QMap<QString, double> *m_byField = nullptr;
};

// What malloc hands out for a request of `bytes`: a multiple of 16 with its size word.
std::size_t mallocSize(std::size_t bytes);

} // namespace census
