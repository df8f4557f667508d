#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>

#include "model/ProfileListDecoding.h"

class QThreadPool;

// Decodes a profile list while its bytes arrive: the entries are cut out of the top-level array as they
// complete and decoded in batches on worker threads (ProfileJsonDecoder), so the reply is never held in one
// piece and little is left to do once its last byte is in. The result, its errors included, is that of
// ProfileJsonDecoder::decodeList over the whole text, except that nothing longer than the bound below is
// held whole: an entry that long is left out as one that cannot be read (its bytes are dropped as they
// come), and a text that long that is not a list fails.
//
// The bytes appended and not yet decoded are the backlog. Once it reaches its bound the stream is behind:
// the one appending should stop reading its source until the stream says it has caught up, so that a
// source faster than the decoders (or a reply of nothing but spaces) costs a bounded amount of memory.
class ProfileListStream
{
public:
    // Bytes of entries decoded by one job: large enough that a job's overhead vanishes, small enough that
    // a list of a few megabytes is shared among the threads.
    static constexpr qsizetype kBatchBytes = 256 * 1024;
    // The backlog at which the stream is behind: a few dozen batches for the decoders, a small part of what
    // a long list keeps once decoded. It has caught up again at half of it.
    static constexpr qsizetype kMaximumBacklogBytes = 8 * 1024 * 1024;

    // The jobs go through the concurrency module as work a member waits for; a test may give a pool of its
    // own, to wait for them through it.
    explicit ProfileListStream(QThreadPool *pool = nullptr, qsizetype maximumBacklog = kMaximumBacklogBytes);
    ~ProfileListStream();
    ProfileListStream(const ProfileListStream &) = delete;
    ProfileListStream &operator=(const ProfileListStream &) = delete;

    // The next bytes of the text. Cheap for the calling thread: the work is queued, whatever the backlog.
    // Returns false when the stream is behind after taking them.
    bool append(QByteArray bytes);
    bool append(QByteArrayView bytes) { return append(bytes.toByteArray()); }
    // Whether the backlog has reached its bound and not yet fallen to half of it.
    bool isBehind() const;
    // Called on a worker thread each time the stream has caught up after being behind. Kept across restarts.
    void setCaughtUpCallback(std::function<void()> callback);
    // The largest backlog so far in this attempt.
    qsizetype peakBacklog() const;
    // Called on the worker before each appended piece is read, with its size: tests slow the reading down.
    void setReadHook(std::function<void(qsizetype)> hook);
    // Hands the decoded profiles to `sink` in list order, a batch at a time, on one worker thread after
    // the other, instead of keeping them: the list finish() gives then holds none of them, only the count
    // of entries left out. For this attempt only: a restart forgets it.
    void setProfileSink(std::function<void(QList<TradeloomProfile> &&)> sink);
    // Forgets what was appended, for a new attempt at the same list. What the attempt decoded is let go of on
    // a worker thread, as it is when the stream goes away.
    void restart();
    // Ends the text. The future gives the list, or fails with DecodingError, once every job has ended.
    QFuture<ProfileListDecoding> finish();

private:
    struct State;
    std::shared_ptr<State> makeState() const;

    QThreadPool *m_pool;
    qsizetype m_maximumBacklog;
    std::function<void()> m_caughtUp;
    std::function<void(qsizetype)> m_readHook;
    std::shared_ptr<State> m_state;
};
