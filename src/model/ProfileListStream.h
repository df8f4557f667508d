#pragma once

#include <memory>

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>

#include "model/ProfileListDecoding.h"

class QThreadPool;

// Decodes a profile list while its bytes arrive: the entries are cut out of the top-level array as they
// complete and decoded in batches on worker threads (ProfileJsonDecoder), so the reply is never held in one
// piece and little is left to do once its last byte is in. The result, its errors included, is that of
// ProfileJsonDecoder::decodeList over the whole text.
class ProfileListStream
{
public:
    // Bytes of entries decoded by one job: large enough that a job's overhead vanishes, small enough that
    // a list of a few megabytes is shared among the threads.
    static constexpr qsizetype kBatchBytes = 256 * 1024;

    // Without a pool the jobs run on the global one.
    explicit ProfileListStream(QThreadPool *pool = nullptr);
    ~ProfileListStream();
    ProfileListStream(const ProfileListStream &) = delete;
    ProfileListStream &operator=(const ProfileListStream &) = delete;

    // The next bytes of the text. Cheap for the calling thread: the work is queued.
    void append(QByteArray bytes);
    void append(QByteArrayView bytes) { append(bytes.toByteArray()); }
    // Forgets what was appended, for a new attempt at the same list.
    void restart();
    // Ends the text. The future gives the list, or fails with DecodingError, once every job has ended.
    QFuture<ProfileListDecoding> finish();

private:
    struct State;
    QThreadPool *m_pool;
    std::shared_ptr<State> m_state;
};
