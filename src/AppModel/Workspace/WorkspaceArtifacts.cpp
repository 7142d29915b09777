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

// The store's answer, or none when it failed: the scan goes on without it.
template<typename T>
QCoro::Task<std::optional<T>> orNone(QCoro::Task<std::optional<T>> call)
{
    try {
        co_return co_await std::move(call);
    } catch (const Error &) {
        co_return std::nullopt;
    }
}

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
    QList<QUuid> stale;
    // Only files whose modification time changed are read and decoded.
    for (const SessionSummary &candidate : std::as_const(candidates)) {
        const std::optional<QDateTime> mtime = co_await orNone(store->modificationDate(candidate.id));
        if (overtaken())
            co_return;
        const auto cached = m_artifactRefCache.constFind(candidate.id);
        if (mtime && cached != m_artifactRefCache.cend() && cached->mtime == *mtime)
            collected.append(cached->refs);
        else
            stale.append(candidate.id);
    }
    for (const QUuid &id : std::as_const(stale)) {
        // Unreadable or undecodable: no entries and no cache entry, so the
        // next scan tries it again.
        std::optional<PersistedSession> session = co_await orNone(store->load(id));
        if (overtaken())
            co_return;
        if (!session)
            continue;
        const std::optional<QDateTime> mtime = co_await orNone(store->modificationDate(id));
        if (overtaken())
            co_return;
        // A saved session's undated cells take its last update.
        const QList<ArtifactRef> refs = session->notebook
            ? artifactRefs(session->notebook->cells, session->id, session->title, session->workingDirectory,
                           session->updatedAt)
            : QList<ArtifactRef>{};
        if (mtime)
            decoded.insert(id, CachedRefs{.mtime = *mtime, .refs = refs});
        collected.append(refs);
        if (sessionCache.size() < kSessionCacheLimit)
            sessionCache.insert(id, std::move(*session));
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
            if (const auto kept = m_sessionCache.constFind(candidate.id); kept != m_sessionCache.cend())
                sessionCache.insert(candidate.id, *kept);
        }
    }
    m_artifactRefCache.insert(decoded);
    m_sessionCache = std::move(sessionCache);
    m_diskArtifacts = std::move(collected);
    recomputeArtifacts();
}

} // namespace pellox
