// The artifact index of all sessions and the scan of stored sessions behind it.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/ArtifactIndex.h"
#include "AppModel/Workspace/WorkspaceSupport.h"
#include "SessionStore/AsyncFileStore.h"
#include "Support/Error.h"

#include <algorithm>

namespace pellox {

using namespace std::chrono_literals;
using workspace::startTask;

namespace {

// A burst of notebook changes costs one recomputation per pause this long.
constexpr auto kRecomputeDelay = 200ms;
// Decoded stored sessions kept for the next open.
constexpr qsizetype kSessionCacheLimit = 24;

} // namespace

void WorkspaceViewModel::scheduleRecompute()
{
    debounce(m_recomputeTask, kRecomputeDelay, [](WorkspaceViewModel &self, CancelToken) -> QCoro::Task<> {
        self.recomputeArtifacts();
        co_return;
    });
}

void WorkspaceViewModel::recomputeArtifacts()
{
    QList<ArtifactRef> entries = m_diskArtifacts;
    for (const AgentViewModel *session : std::as_const(m_live)) {
        // A worktree session is filed under the repository it came from.
        const QUrl folder = session->repoHome().value_or(session->workingDirectory());
        entries.append(artifactRefs(session->notebook().cells, session->sessionID(), session->sessionTitle(),
                                    folder.toLocalFile(), session->createdAt()));
    }
    ArtifactIndex index = indexArtifacts(std::move(entries));
    // Both are assigned every time, so that their observers always hear of it.
    m_artifacts = std::move(index.artifacts);
    Q_EMIT artifactsChanged();
    m_artifactCounts = std::move(index.counts);
    Q_EMIT artifactCountsChanged();
}

QCoro::Task<> WorkspaceViewModel::openArtifact(ArtifactRef ref)
{
    QPointer<WorkspaceViewModel> self(this);
    co_await open(ref.sessionID);
    if (!self)
        co_return;
    if (AgentViewModel *session = liveSession(ref.sessionID))
        session->setShowArtifacts(true);
}

qint64 WorkspaceViewModel::sessionCacheBytes() const
{
    qint64 bytes = 0;
    for (auto entry = m_sessionCache.cbegin(); entry != m_sessionCache.cend(); ++entry)
        bytes += m_sessionCacheSizes.value(entry.key());
    return bytes;
}

QCoro::Task<> WorkspaceViewModel::loadDiskArtifacts()
{
    const std::shared_ptr<AsyncFileStore> store = m_services.store;
    if (!store)
        co_return;
    QPointer<WorkspaceViewModel> self(this);
    // A scan that a newer one has overtaken stops and publishes nothing: the
    // newer one started from newer lists (a session deleted meanwhile stays gone).
    const quint64 generation = ++m_artifactScanGeneration;
    const auto overtaken = [&self, generation] { return !self || self->m_artifactScanGeneration != generation; };

    QSet<QUuid> liveIDs;
    for (const AgentViewModel *session : std::as_const(m_live))
        liveIDs.insert(session->sessionID());
    QList<SessionSummary> candidates;
    QSet<QUuid> candidateIDs;
    for (const QList<SessionSummary> *rows : {&m_saved, &m_archived})
        for (const SessionSummary &row : *rows)
            if (!liveIDs.contains(row.id)) {
                candidates.append(row);
                candidateIDs.insert(row.id);
            }
    m_artifactRefCache.removeIf([&candidateIDs](const auto &entry) { return !candidateIDs.contains(entry.key()); });

    QList<ArtifactRef> collected;
    // Entries of the files decoded here, cached only if this scan publishes.
    QHash<QUuid, CachedRefs> decoded;
    QHash<QUuid, PersistedSession> sessionCache;
    QHash<QUuid, qint64> sessionSizes;
    qint64 cacheBytes = 0;
    QList<QUuid> stale;
    // Only files whose modification time changed are read and decoded.
    QList<QUuid> candidateList;
    for (const SessionSummary &candidate : std::as_const(candidates))
        candidateList.append(candidate.id);
    QHash<QUuid, QDateTime> mtimes;
    try {
        mtimes = co_await store->modificationDates(candidateList);
    } catch (const Error &) {
        // Every file is then read again.
    }
    if (overtaken())
        co_return;
    for (const QUuid &id : std::as_const(candidateList)) {
        const auto mtime = mtimes.constFind(id);
        const auto cached = m_artifactRefCache.constFind(id);
        if (mtime != mtimes.cend() && cached != m_artifactRefCache.cend() && cached->mtime == *mtime)
            collected.append(cached->refs);
        else
            stale.append(id);
    }
    for (const QUuid &id : std::as_const(stale)) {
        // The entries are made, and a session too long to keep is freed, on
        // the store's thread: only the entries and the kept sessions come here.
        struct Scanned {
            QList<ArtifactRef> refs;
            std::optional<QDateTime> mtime;
            std::optional<PersistedSession> kept;
            qint64 bytes = 0;
        };
        auto scanned = std::make_shared<Scanned>();
        const qint64 room = sessionCache.size() < kSessionCacheLimit ? sessionCacheByteLimit - cacheBytes : -1;
        bool loaded = false;
        try {
            loaded = co_await store->loadInto(
                id, [scanned, room](PersistedSession &&session, qint64 bytes, std::optional<QDateTime> mtime) {
                    // A saved session's undated cells take its last update.
                    if (session.notebook)
                        scanned->refs = artifactRefs(session.notebook->cells, session.id, session.title,
                                                     session.workingDirectory, session.updatedAt);
                    scanned->mtime = mtime;
                    if (bytes <= room) {
                        scanned->kept = std::move(session);
                        scanned->bytes = bytes;
                    }
                });
        } catch (const Error &) {
            // Unreadable or undecodable: no entries and no cache entry, so the
            // next scan tries it again.
        }
        if (overtaken())
            co_return;
        if (!loaded)
            continue;
        if (scanned->mtime)
            decoded.insert(id, CachedRefs{.mtime = *scanned->mtime, .refs = scanned->refs});
        collected.append(scanned->refs);
        if (scanned->kept) {
            sessionCache.insert(id, std::move(*scanned->kept));
            sessionSizes.insert(id, scanned->bytes);
            cacheBytes += scanned->bytes;
        }
    }

    // Then the most recently updated of the sessions the old cache held.
    if (sessionCache.size() < kSessionCacheLimit && !m_sessionCache.isEmpty()) {
        QList<SessionSummary> newestFirst = candidates;
        std::stable_sort(newestFirst.begin(), newestFirst.end(),
                         [](const SessionSummary &a, const SessionSummary &b) { return a.updatedAt > b.updatedAt; });
        const QSet<QUuid> staleIDs(stale.cbegin(), stale.cend());
        for (const SessionSummary &candidate : std::as_const(newestFirst)) {
            if (sessionCache.size() >= kSessionCacheLimit)
                break;
            if (sessionCache.contains(candidate.id) || staleIDs.contains(candidate.id))
                continue;
            const auto kept = m_sessionCache.constFind(candidate.id);
            const qint64 bytes = m_sessionCacheSizes.value(candidate.id);
            if (kept != m_sessionCache.cend() && cacheBytes + bytes <= sessionCacheByteLimit) {
                sessionCache.insert(candidate.id, *kept);
                sessionSizes.insert(candidate.id, bytes);
                cacheBytes += bytes;
            }
        }
    }
    m_artifactRefCache.insert(decoded);
    m_sessionCache = std::move(sessionCache);
    m_sessionCacheSizes = std::move(sessionSizes);
    m_diskArtifacts = std::move(collected);
    recomputeArtifacts();
    if (!stale.isEmpty())
        co_await store->releaseReadBuffers();
}

} // namespace pellox
