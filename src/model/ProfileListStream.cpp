#include "model/ProfileListStream.h"

#include <deque>
#include <vector>

#include <QJsonArray>
#include <QMutex>
#include <QPromise>

#include "model/JsonListSplitter.h"
#include "model/ProfileJsonDecoder.h"
#include "platform/Concurrency.h"
#include "platform/HeapRelease.h"

namespace {

// Three decoding jobs keep up with the fastest a local connection delivers (each decodes 200 to 300 MB of
// JSON a second); more would only take the cores the GUI thread and the helpers it paints with need.
constexpr int kMaximumDecoders = 3;

// Lists at least this long give their freed working memory back to the system once decoded.
constexpr qsizetype kReleaseAfterEntries = 10'000;

DecodingError notJson(const QString &reason)
{
    return DecodingError(DecodingError::Kind::DataCorrupted, QString(),
                         QStringLiteral("The given data was not valid JSON: ") + reason);
}

} // namespace

struct ProfileListStream::State : std::enable_shared_from_this<State>
{
    State(QThreadPool *threadPool, qsizetype maximumBacklogBytes, std::function<void()> onCaughtUp,
          std::function<void(qsizetype)> onRead)
        : pool(threadPool), maximumBacklog(maximumBacklogBytes), caughtUp(std::move(onCaughtUp)),
          readHook(std::move(onRead))
    {
        promise.start();
    }

    QThreadPool *pool; // null: the concurrency module's own
    const qsizetype maximumBacklog;

    // Shared between the appending thread and the jobs.
    QMutex mutex;
    std::deque<QByteArray> pending;
    bool splitting = false; // a splitting job is queued or running
    bool finished = false;  // the text has ended
    bool splitDone = false; // every entry has been handed to a job
    bool cancelled = false; // a restart or the stream's end: nobody waits for the result
    int decoding = 0;       // decoding jobs not yet ended
    std::optional<DecodingError> failure;
    std::vector<std::optional<ProfileListDecoding>> parts; // by batch, until merged
    std::size_t merged = 0;
    bool merging = false;
    bool completed = false;
    struct Batch
    {
        QByteArray text;
        qsizetype first = 0;
        std::size_t index = 0;
    };
    std::deque<Batch> batches; // cut out, waiting for a decoding job
    int decoders = 0;          // decoding jobs running
    std::vector<std::unique_ptr<ProfileJsonDecoder>> idleDecoders;
    QPromise<ProfileListDecoding> promise;
    // Bytes appended and not yet read, and bytes of batches not yet decoded and merged.
    qsizetype backlog = 0;
    // By part: the bytes of its batch, held in the backlog until the part is merged.
    std::vector<qsizetype> heldBytes;
    qsizetype peakBacklog = 0;
    bool behind = false;
    std::function<void()> caughtUp;
    std::function<void(qsizetype)> readHook;
    // Takes the profiles instead of the merged list; only the merging job calls it.
    std::function<void(QList<TradeloomProfile> &&)> profileSink;
    qsizetype sunk = 0;

    // The merged entries; only the merging job touches them.
    ProfileListDecoding list;

    // The splitting job's own state.
    JsonListSplitter splitter;
    qsizetype entries = 0;
    QByteArray batch;
    qsizetype batchFirst = 0;
    qsizetype batchEntries = 0;
    qsizetype entryStart = 0; // where the entry being read begins in the batch, at its '[' or ','
    bool leavingOut = false;  // the entry is too long to read: its bytes are dropped as they come
    // Text that does not begin as an array (an error body) goes to QJsonDocument whole, up to the bound on
    // the backlog: anything longer cannot be a list.
    bool wholeText = false;
    QByteArray whole;

    // A member waits for the list, and the attempt's time bound races it.
    void startJob(void (State::*job)())
    {
        Concurrency::start([self = shared_from_this(), job] { (self.get()->*job)(); },
                           Concurrency::Priority::Awaited, pool);
    }

    void startSplitting()
    {
        splitting = true;
        startJob(&State::split);
    }

    void split()
    {
        for (;;) {
            QByteArray chunk;
            bool failed = false;
            std::function<void(qsizetype)> hook;
            {
                QMutexLocker lock(&mutex);
                if (cancelled) {
                    splitting = false;
                    return;
                }
                if (pending.empty() && !finished) {
                    splitting = false;
                    return;
                }
                if (!pending.empty()) {
                    chunk = std::move(pending.front());
                    pending.pop_front();
                }
                failed = failure.has_value();
                hook = readHook;
            }
            if (!chunk.isEmpty()) {
                if (hook)
                    hook(chunk.size());
                // After a failure the rest is read and dropped; the list fails once the text has ended.
                if (!failed)
                    scan(chunk);
                const qsizetype size = chunk.size();
                chunk = {};
                release(size);
                continue;
            }
            if (!failed)
                endOfText();
            QMutexLocker lock(&mutex);
            splitting = false;
            splitDone = true;
            completeIfDone(lock);
            return;
        }
    }

    void breakOff(const QString &reason) { fail(notJson(reason)); }

    // Bytes read or decoded leave the backlog; a stream that was behind has caught up at half the bound.
    void release(qsizetype bytes)
    {
        std::function<void()> callback;
        {
            QMutexLocker lock(&mutex);
            backlog -= bytes;
            if (!behind || backlog > maximumBacklog / 2 || cancelled)
                return;
            behind = false;
            callback = caughtUp;
        }
        if (callback)
            callback();
    }

    // The rest of a text that is not a list, for QJsonDocument.
    void keepWhole(QByteArrayView bytes)
    {
        if (whole.size() + bytes.size() > maximumBacklog) {
            wholeText = false;
            whole = {};
            return breakOff(QStringLiteral("the document is not a list and too long to read"));
        }
        whole += bytes;
    }

    void scan(const QByteArray &chunk)
    {
        if (wholeText)
            return keepWhole(chunk);
        const char *p = chunk.constData();
        const char *const end = p + chunk.size();
        for (;;) {
            const JsonListSplitter::Piece piece = splitter.read(p, end);
            switch (piece.kind) {
            case JsonListSplitter::Piece::Kind::End:
                return;
            case JsonListSplitter::Piece::Kind::Entry:
                if (piece.begins)
                    startEntry();
                takeEntryBytes(piece.bytes, piece.completes);
                break;
            case JsonListSplitter::Piece::Kind::NotAList:
                wholeText = true;
                whole = splitter.takeLead();
                return keepWhole(piece.bytes);
            case JsonListSplitter::Piece::Kind::Broken:
                return breakOff(splitter.reason());
            }
        }
    }

    void startEntry()
    {
        entryStart = batch.size();
        if (batchEntries == 0) {
            batch.reserve(kBatchBytes + kBatchBytes / 4);
            batch.append('[');
            batchFirst = entries;
        } else {
            batch.append(',');
        }
    }

    // Copies the entry's next bytes into the batch; the batch goes to a decoder once it is full.
    void takeEntryBytes(QByteArrayView bytes, bool completes)
    {
        if (!leavingOut) {
            batch.append(bytes);
            // No profile is this long, and it would be held whole outside the bound on the backlog.
            if (batch.size() - entryStart - 1 > maximumBacklog)
                leaveOutEntry();
        }
        if (!completes)
            return;
        ++entries;
        if (std::exchange(leavingOut, false))
            return;
        ++batchEntries;
        if (batch.size() >= kBatchBytes)
            sendBatch();
    }

    // Drops what was read of the entry, and counts it as one that cannot be read, after the entries before.
    void leaveOutEntry()
    {
        leavingOut = true;
        batch.truncate(entryStart);
        if (batchEntries > 0) {
            batch.squeeze();
            sendBatch();
        } else {
            batch = {};
        }
        ProfileListDecoding part;
        part.skip(DecodingError(DecodingError::Kind::DataCorrupted, QString(),
                                QStringLiteral("The entry is too long to read.")),
                  entries);
        QMutexLocker lock(&mutex);
        parts.emplace_back(std::move(part));
        mergeReadyParts(lock);
    }

    void sendBatch()
    {
        if (batchEntries == 0)
            return;
        batch.append(']');
        batch.reserve(batch.size() + qsizetype(ProfileJsonDecoder::kPadding));
        QMutexLocker lock(&mutex);
        backlog += batch.size();
        peakBacklog = std::max(peakBacklog, backlog);
        batches.push_back({std::exchange(batch, {}), batchFirst, parts.size()});
        parts.emplace_back();
        ++decoding;
        batchEntries = 0;
        if (decoders < kMaximumDecoders) {
            ++decoders;
            startJob(&State::decodeBatches);
        }
    }

    // A decoding job: takes the batches in turn until none is waiting.
    void decodeBatches()
    {
        for (;;) {
            Batch next;
            {
                QMutexLocker lock(&mutex);
                if (batches.empty()) {
                    --decoders;
                    return;
                }
                next = std::move(batches.front());
                batches.pop_front();
            }
            decodeBatch(next.text, next.first, next.index);
        }
    }

    void endOfText()
    {
        if (!wholeText) {
            const JsonListSplitter::Piece piece = splitter.finish();
            switch (piece.kind) {
            case JsonListSplitter::Piece::Kind::End:
                sendBatch();
                return;
            case JsonListSplitter::Piece::Kind::NotAList:
                wholeText = true;
                whole = splitter.takeLead();
                break;
            case JsonListSplitter::Piece::Kind::Entry:
            case JsonListSplitter::Piece::Kind::Broken:
                breakOff(splitter.reason());
                return;
            }
        }
        // Not a list: read by QJsonDocument and TradeloomProfile::fromJson, errors included.
        try {
            ProfileListDecoding result;
            result.appendJson(json::asArray(parseJsonDocument(whole)), 0);
            whole = {};
            QMutexLocker lock(&mutex);
            parts.emplace_back(std::move(result));
        } catch (const DecodingError &error) {
            fail(error);
        }
    }

    void fail(const DecodingError &error)
    {
        qsizetype held = 0;
        {
            QMutexLocker lock(&mutex);
            if (!failure)
                failure = error;
            // Parts after a failed one are never merged: the reading must not wait for them.
            for (qsizetype &bytes : heldBytes)
                held += std::exchange(bytes, 0);
        }
        if (held > 0)
            release(held);
    }

    // A decoded batch's bytes stay in the backlog until its part is merged, so that a merge slower than the
    // decoders (a sink that compares every profile with the list shown) holds the reading back too, rather
    // than decoded batches piling up. Once the stream has stopped they go at once.
    void hold(std::size_t index, qsizetype bytes)
    {
        {
            QMutexLocker lock(&mutex);
            if (!cancelled && !failure) {
                if (heldBytes.size() <= index)
                    heldBytes.resize(index + 1, 0);
                heldBytes[index] = bytes;
                return;
            }
        }
        release(bytes);
    }

    void decodeBatch(QByteArray &text, qsizetype first, std::size_t index)
    {
        std::optional<ProfileListDecoding> part;
        if (!isStopped()) {
            std::unique_ptr<ProfileJsonDecoder> decoder = takeDecoder();
            part.emplace();
            // The splitter cut the batch, so its entries can be told apart; were that ever not so,
            // QJsonDocument would say why the text cannot be read.
            if (!decoder->appendList(text, first, *part)) {
                try {
                    part->appendJson(parseJsonDocument(text).toArray(), first);
                } catch (const DecodingError &error) {
                    fail(error);
                }
            }
            QMutexLocker lock(&mutex);
            idleDecoders.push_back(std::move(decoder));
        }
        const qsizetype size = text.size();
        text = {};
        hold(index, size);
        QMutexLocker lock(&mutex);
        parts[index] = std::move(part);
        mergeReadyParts(lock);
        --decoding;
        completeIfDone(lock);
    }

    bool isStopped()
    {
        QMutexLocker lock(&mutex);
        return cancelled || failure;
    }

    std::unique_ptr<ProfileJsonDecoder> takeDecoder()
    {
        QMutexLocker lock(&mutex);
        if (idleDecoders.empty())
            return std::make_unique<ProfileJsonDecoder>();
        std::unique_ptr<ProfileJsonDecoder> decoder = std::move(idleDecoders.back());
        idleDecoders.pop_back();
        return decoder;
    }

    // Merges the parts that are next in list order, one job at a time, so that the batches' lists are
    // freed as they arrive instead of all at the end.
    void mergeReadyParts(QMutexLocker<QMutex> &lock)
    {
        if (merging)
            return;
        merging = true;
        while (merged < parts.size() && parts[merged]) {
            ProfileListDecoding part = std::move(*parts[merged]);
            parts[merged].reset();
            const std::function<void(QList<TradeloomProfile> &&)> sink = profileSink;
            const qsizetype held = merged < heldBytes.size() ? std::exchange(heldBytes[merged], 0) : 0;
            lock.unlock();
            if (sink && !part.profiles.isEmpty()) {
                sunk += part.profiles.size();
                sink(std::move(part.profiles));
                part.profiles = {};
            }
            list.append(std::move(part));
            if (held > 0)
                release(held);
            lock.relock();
            ++merged;
        }
        merging = false;
    }

    void completeIfDone(QMutexLocker<QMutex> &lock)
    {
        if (completed || !finished || !splitDone || decoding > 0 || merging || cancelled)
            return;
        mergeReadyParts(lock);
        completed = true;
        std::optional<DecodingError> error = failure;
        ProfileListDecoding result = std::move(list);
        std::vector<std::unique_ptr<ProfileJsonDecoder>> decoders = std::move(idleDecoders);
        lock.unlock();
        decoders.clear();
        const bool release = result.profiles.size() + sunk + result.skipped >= kReleaseAfterEntries;
        if (!error && sunk == 0) {
            try {
                result.requireSomeReadable();
            } catch (const DecodingError &unreadable) {
                error = unreadable;
            }
        }
        if (error) {
            result = {};
            promise.setException(std::make_exception_ptr(*error));
        } else {
            // The list grew by doubling; what it holds stays for as long as it is shown. A long list's
            // storage is mapped on its own, and the room it grew into and never used is never touched: it
            // costs no memory, where squeezing would copy every profile once more, both copies resident for a
            // moment.
            if (result.profiles.size() * qsizetype(sizeof(TradeloomProfile)) < HeapRelease::kLargeBlockBytes)
                result.profiles.squeeze();
            promise.addResult(std::move(result));
        }
        promise.finish();
        if (release)
            HeapRelease::releaseFreeMemory();
    }
};

ProfileListStream::ProfileListStream(QThreadPool *pool, qsizetype maximumBacklog)
    : m_pool(pool), m_maximumBacklog(maximumBacklog), m_state(makeState())
{}

std::shared_ptr<ProfileListStream::State> ProfileListStream::makeState() const
{
    return std::make_shared<State>(m_pool, m_maximumBacklog, m_caughtUp, m_readHook);
}

ProfileListStream::~ProfileListStream()
{
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->cancelled = true;
    }
    // What an attempt decoded may be most of a long list: it is let go of on a worker, or by the last of
    // its jobs to end, never on the thread that gives it up.
    Concurrency::releaseOnWorker(std::move(m_state));
}

bool ProfileListStream::append(QByteArray bytes)
{
    QMutexLocker lock(&m_state->mutex);
    if (bytes.isEmpty() || m_state->finished || m_state->cancelled)
        return !m_state->behind;
    m_state->backlog += bytes.size();
    m_state->peakBacklog = std::max(m_state->peakBacklog, m_state->backlog);
    if (m_state->backlog >= m_state->maximumBacklog)
        m_state->behind = true;
    m_state->pending.push_back(std::move(bytes));
    if (!m_state->splitting)
        m_state->startSplitting();
    return !m_state->behind;
}

bool ProfileListStream::isBehind() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->behind;
}

void ProfileListStream::setCaughtUpCallback(std::function<void()> callback)
{
    m_caughtUp = callback;
    QMutexLocker lock(&m_state->mutex);
    m_state->caughtUp = std::move(callback);
}

qsizetype ProfileListStream::peakBacklog() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->peakBacklog;
}

void ProfileListStream::setReadHook(std::function<void(qsizetype)> hook)
{
    m_readHook = hook;
    QMutexLocker lock(&m_state->mutex);
    m_state->readHook = std::move(hook);
}

void ProfileListStream::setProfileSink(std::function<void(QList<TradeloomProfile> &&)> sink)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->profileSink = std::move(sink);
}

void ProfileListStream::restart()
{
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->cancelled = true;
    }
    Concurrency::releaseOnWorker(std::exchange(m_state, makeState()));
}

QFuture<ProfileListDecoding> ProfileListStream::finish()
{
    QMutexLocker lock(&m_state->mutex);
    if (!m_state->finished) {
        m_state->finished = true;
        if (!m_state->splitting)
            m_state->startSplitting();
    }
    return m_state->promise.future();
}
