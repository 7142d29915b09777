#pragma once

#include "ToolKit/LineDiff.h"

#include <QCoroTask>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <memory>

namespace pellox::LineDiff {

// Diff bundles keyed by their two texts (canonically equivalent texts are the
// same key), so a view rebuilt many times does not diff the same large texts
// again. Calls run one at a time on the cache's own thread: two views asking for
// the same pair at once compute it once, the second finding the stored bundle.
//
// Bounded twice: at most `cap` entries, and at most `maxBytes` of estimated
// memory, since every entry keeps both full texts and a bundle at least as
// large. When either bound is reached an arbitrary entry goes (no use order is
// kept); a bundle larger than the whole byte budget is returned but not stored.
class DiffCache {
public:
    static constexpr qsizetype kSharedCap = 256;
    static constexpr qint64 kDefaultMaxBytes = qint64(64) * 1024 * 1024;

    explicit DiffCache(qsizetype cap, qint64 maxBytes = kDefaultMaxBytes);
    ~DiffCache();
    DiffCache(const DiffCache &) = delete;
    DiffCache &operator=(const DiffCache &) = delete;

    // The process-wide cache (256 entries), created on first use, never cleared.
    static DiffCache &shared();

    // The stored bundle for the pair, computed and stored when missing. The same
    // pointer comes back for as long as the entry stays.
    QCoro::Task<std::shared_ptr<const CachedDiff>> diff(QString before, QString after);

    // The same bundle, computed on the calling thread without the cache.
    static CachedDiff computeUncached(const QString &before, const QString &after);

    qsizetype cap() const { return m_cap; }
    qint64 maxBytes() const { return m_maxBytes; }
    qsizetype count() const;
    qint64 bytes() const;  // estimated memory of all entries

    // Estimated memory one entry holds: its key texts and its bundle.
    static qint64 footprint(const QString &before, const QString &after, const CachedDiff &diff);

private:
    struct Key {
        QString before;  // NFC forms
        QString after;
        bool operator==(const Key &other) const = default;
        friend size_t qHash(const Key &key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.before, key.after);
        }
    };
    struct Entry {
        std::shared_ptr<const CachedDiff> diff;
        qint64 bytes = 0;
    };

    // Runs on the cache's thread only.
    std::shared_ptr<const CachedDiff> lookupOrCompute(const QString &before, const QString &after);

    const qsizetype m_cap;
    const qint64 m_maxBytes;
    mutable QMutex m_mutex;  // guards the entries against the read-only queries
    QHash<Key, Entry> m_entries;
    qint64 m_bytes = 0;
    QThreadPool m_executor;  // one thread: the cache's calls run one at a time
};

} // namespace pellox::LineDiff
