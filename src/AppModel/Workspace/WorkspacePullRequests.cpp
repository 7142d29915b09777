// The pull-request states of closed sessions.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceClock.h"
#include "AppModel/Workspace/WorkspaceSupport.h"
#include "Orchestrator/PullRequestService.h"
#include "Support/FreedMemory.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

namespace pellox {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using workspace::standardizedPath;
using workspace::startTask;

namespace {

// Scan requests within this delay lead to one scan.
constexpr auto kPRScanDelay = 300ms;
// How long an open pull-request look-up stands for its repository and branch.
constexpr auto kOpenPRCacheLifetime = std::chrono::seconds(300);
// Sessions examined at the same time (git and gh processes running at once).
constexpr qsizetype kPRScanBatch = 3;

} // namespace

void WorkspaceViewModel::scanClosedSessionsForPR()
{
    debounce(m_prScanTask, kPRScanDelay, [](WorkspaceViewModel &self, CancelToken cancel) -> QCoro::Task<> {
        return self.performClosedPRScan(cancel);
    });
}

QCoro::Task<> WorkspaceViewModel::performClosedPRScan(CancelToken cancel)
{
    QPointer<WorkspaceViewModel> self(this);
    QSet<QUuid> liveIDs;
    for (const AgentViewModel *session : std::as_const(m_live))
        liveIDs.insert(session->sessionID());
    QList<SessionSummary> candidates;
    for (const QList<SessionSummary> *rows : {&m_saved, &m_archived})
        for (const SessionSummary &row : *rows)
            if (!liveIDs.contains(row.id) && row.prBranch && !row.prBranch->isEmpty())
                candidates.append(row);

    QHash<QUuid, PRState> results;
    for (qsizetype start = 0; start < candidates.size(); start += kPRScanBatch) {
        if (cancel.isCancelled())
            co_return;
        // Started together (tasks run to their first wait at once), collected in order.
        std::vector<std::pair<QUuid, QCoro::Task<std::optional<PRState>>>> batch;
        for (qsizetype i = start; i < std::min(start + kPRScanBatch, candidates.size()); ++i)
            batch.emplace_back(candidates[i].id, closedPRState(candidates[i]));
        for (auto &[id, check] : batch) {
            const std::optional<PRState> state = co_await std::move(check);
            if (state)
                results.insert(id, *state);
        }
        if (!self)
            co_return;
    }
    if (cancel.isCancelled() || !self)
        co_return;
    setPrStates(std::move(results));
    // The first scan ends the start-up's work on the stored sessions (read,
    // listed, checked): what it freed would otherwise stay resident.
    if (!std::exchange(m_returnedStartupMemory, true))
        co_await QtConcurrent::run(&FreedMemory::returnToSystem);
}

QCoro::Task<std::optional<PRState>> WorkspaceViewModel::closedPRState(SessionSummary row)
{
    if (!row.prBranch || row.prBranch->isEmpty() || !row.workingDirectory || row.workingDirectory->isEmpty())
        co_return std::nullopt;
    QPointer<WorkspaceViewModel> self(this);
    const QString workdir = *row.workingDirectory;
    const PullRequestService service(workdir, m_services.searchPathPrefix);
    std::optional<PRState> state =
        co_await service.readiness(workdir, row.prBranch, row.prBase, PullRequestService::RemoteLookup::skip);
    if (!state || !self || (state->aheadCount <= 0 && !state->isDirty))
        co_return std::nullopt;
    if (row.prOpenURL && !row.prOpenURL->isEmpty())
        state->openPRURL = row.prOpenURL;
    else
        state->openPRURL = co_await cachedOpenPR(*row.prBranch, service);
    co_return state;
}

QCoro::Task<std::optional<QString>> WorkspaceViewModel::cachedOpenPR(QString branch, PullRequestService service)
{
    // Same-named branches of two repositories are different pull requests.
    const QString key = standardizedPath(QUrl::fromLocalFile(service.repo())) + u'\n' + branch;
    WorkspaceClock *clock = m_services.clock;
    if (const auto cached = m_openPRCache.constFind(key);
        cached != m_openPRCache.cend() && clock->now() - cached->at < kOpenPRCacheLifetime)
        co_return cached->url;
    QPointer<WorkspaceViewModel> self(this);
    std::optional<QString> url = co_await service.openPullRequestURL(branch);
    if (self)
        m_openPRCache.insert(key, CachedOpenPR{.url = url, .at = clock->now()});
    co_return url;
}

void WorkspaceViewModel::updateClosedPRState(const QUuid &sessionID, const QString &openPRURL)
{
    std::optional<PRState> state;
    if (const auto known = m_prStates.constFind(sessionID); known != m_prStates.cend()) {
        state = *known;
        state->draftOpenedAt.reset();
    } else if (const AgentViewModel *session = liveSession(sessionID); session && session->prState()) {
        // A copy: the live session's own state is its to refresh.
        state = *session->prState();
    } else {
        return;
    }
    state->openPRURL = openPRURL;
    state->status = PRStatus::open;
    QHash<QUuid, PRState> states = m_prStates;
    states.insert(sessionID, *state);
    setPrStates(std::move(states));
}

} // namespace pellox
