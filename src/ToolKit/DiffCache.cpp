/*
 * Answers diff requests from a hash of finished bundles, computing the missing ones on a pool of
 * one thread. A request goes from `diff` to that thread, where `lookupOrCompute` searches,
 * computes, makes room and stores. The mutex covers the hash and its byte total, which other
 * threads read through `count` and `bytes`.
 */
#include "ToolKit/DiffCache.h"

#include "Support/Text.h"

#include <QCoroFuture>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

namespace pellox::LineDiff {

namespace {

// What a QString costs beyond its characters (header and allocation).
constexpr qint64 kStringOverhead = 32;

// A text of 10 characters counts as 32 + 10 * 2 = 52 bytes.
qint64 textBytes(const QString &text)
{
    return kStringOverhead + qint64(text.size()) * qint64(sizeof(QChar));
}

} // namespace

DiffCache::DiffCache(qsizetype cap, qint64 maxBytes)
    : m_cap(cap)
    , m_maxBytes(maxBytes)
{
    // lookupOrCompute gives up the lock between its search and its insert. With more threads, two
    // equal requests could both miss and compute the same diff.
    m_executor.setMaxThreadCount(1);
}

DiffCache::~DiffCache()
{
    // Queued work captured `this`, so it must finish before the members it uses go away.
    m_executor.waitForDone();
}

DiffCache &DiffCache::shared()
{
    static DiffCache cache(kSharedCap);
    return cache;
}

QCoro::Task<std::shared_ptr<const CachedDiff>> DiffCache::diff(QString before, QString after)
{
    // The future is made outside the co_await expression: g++ 12 may destroy
    // temporaries of an awaited expression twice. Nothing of the cache is
    // touched after the await; the pool's work does it all.
    const QFuture<std::shared_ptr<const CachedDiff>> future = QtConcurrent::run(
        &m_executor, [this](const QString &b, const QString &a) { return lookupOrCompute(b, a); }, before, after);
    co_return co_await future;
}

CachedDiff DiffCache::computeUncached(const QString &before, const QString &after)
{
    return CachedDiff(before, after);
}

qsizetype DiffCache::count() const
{
    const QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

qint64 DiffCache::bytes() const
{
    const QMutexLocker lock(&m_mutex);
    return m_bytes;
}

qint64 DiffCache::footprint(const QString &before, const QString &after, const CachedDiff &diff)
{
    qint64 total = qint64(sizeof(Key) + sizeof(Entry) + sizeof(CachedDiff)) + textBytes(before) + textBytes(after);
    for (const Line &line : diff.lines)
        total += qint64(sizeof(Line)) + textBytes(line.text);
    // Line rows share their texts with `lines`.
    total += diff.collapsed.size() * qint64(sizeof(DisplayRow));
    for (const EditHunk &hunk : diff.hunks)
        total += qint64(sizeof(EditHunk)) + textBytes(hunk.before) + textBytes(hunk.after);
    return total;
}

std::shared_ptr<const CachedDiff> DiffCache::lookupOrCompute(const QString &before, const QString &after)
{
    // The key is normalized but the diff is made from the texts as given, so a canonically
    // equivalent pair gets the bundle of whichever pair was stored first.
    Key key{Text::nfc(before), Text::nfc(after)};
    {
        const QMutexLocker lock(&m_mutex);
        const auto found = m_entries.constFind(key);
        if (found != m_entries.constEnd())
            return found->diff;
    }

    // Computed without the lock, so `count` and `bytes` do not wait for a long diff.
    auto diff = std::make_shared<const CachedDiff>(before, after);
    const qint64 size = footprint(key.before, key.after, *diff);
    // A cap of zero or less turns storing off. An oversized bundle must leave here too: the loop
    // below would empty the whole cache and still not make it fit.
    if (m_cap <= 0 || size > m_maxBytes)
        return diff;

    const QMutexLocker lock(&m_mutex);
    while (!m_entries.isEmpty() && (m_entries.size() >= m_cap || m_bytes + size > m_maxBytes)) {
        const auto victim = m_entries.begin();
        // Subtracted before the erase, which invalidates `victim`. With a budget of 64 MB, 60 MB
        // held and 10 MB coming in, entries go until at most 54 MB are left.
        m_bytes -= victim->bytes;
        m_entries.erase(victim);
    }
    // The key is still absent, as no other thread inserts, so nothing is overwritten and adding
    // `size` keeps the total exact.
    m_entries.insert(std::move(key), Entry{diff, size});
    m_bytes += size;
    return diff;
}

} // namespace pellox::LineDiff
