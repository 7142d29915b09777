// The session's pull request: its state from the repository and the saved
// fields, and the create action with its commit and pull-request texts.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/CommitMessageGenerator.h"
#include "AgentCore/ContextCompactor.h"
#include "ModelKit/MLXModel.h"
#include "ModelKit/MLXModelProvider.h"
#include "Orchestrator/PullRequestService.h"
#include "Support/CancelToken.h"

#include <QPointer>
#include <QScopeGuard>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// The on-device helper's output cap for commit and pull-request texts.
constexpr int prTextMaxTokens = 1024;

// The text form is what gets saved with the session; seedPRStateFromPersisted turns it back into a
// status.
std::optional<QString> statusText(const std::optional<PRState> &state)
{
    if (!state || !state->status)
        return std::nullopt;
    return toString(*state->status);
}

// Lets an empty generated title or body reach the create call as absent rather than as an empty
// string.
std::optional<QString> unlessEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString prCreateCommand(const QString &branch, const QString &base)
{
    // Branch "fix" with base "main" gives "gh pr create --base main --head fix"; without a base
    // the flag is left out, since it would have no value.
    if (base.isEmpty())
        return u"gh pr create --head "_s + branch;
    return u"gh pr create --base "_s + base + u" --head "_s + branch;
}

} // namespace

// Built anew for each use, so it carries the current home folder and search path, and a caller can
// set a cancel token on its own instance.
PullRequestService AgentViewModel::pullRequestService() const
{
    return PullRequestService(homeDirectory().toLocalFile(), m_searchPathPrefix);
}

// Asks the service for the current state, merges in what is already known, shows the result, and
// saves the session only if a stored field differs.
QCoro::Task<> AgentViewModel::refreshPRState()
{
    QPointer<AgentViewModel> self(this);
    const QUuid session = m_sessionID;
    PullRequestService service = pullRequestService();
    // The look-up runs git and gh one after another: a session that goes
    // ends it at the command under way, rather than leaving it to run on for
    // nobody (and, at the application's end, unfinished).
    const CancelToken gone;
    service.setCancel(gone);
    const QMetaObject::Connection watch = connect(this, &QObject::destroyed, [gone] { gone.cancel(); });
    // Runs on every way out of the coroutine; without it each refresh would leave one more
    // connection on the view model for the rest of its life.
    const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });
    const std::optional<PRState> fresh = co_await service.readiness(
        m_workingDirectory.toLocalFile(), sessionBranch(), m_baseBranch, PullRequestService::RemoteLookup::check);
    // Another session loaded meanwhile has its own refresh.
    if (!self || self->m_sessionID != session)
        co_return;

    // What is known already fills the answer's gaps: the state as it is now
    // (a create that finished meanwhile included), else the saved URL.
    const std::optional<PRState> previous = m_prState;
    std::optional<PRState> next = fresh;
    // When the look-up gives nothing, no gap is filled: the shown state becomes empty, and the
    // saved URL and status are cleared further down.
    if (next) {
        if (!next->openPRURL)
            next->openPRURL = previous && previous->openPRURL ? previous->openPRURL : m_persistedPROpenURL;
        if (!next->status && previous)
            next->status = previous->status;
        // Has to follow the URL step above: once a URL is known from any source, the time a draft
        // was opened is no longer carried over.
        if (!next->openPRURL && !next->draftOpenedAt && previous)
            next->draftOpenedAt = previous->draftOpenedAt;
    }
    setPrState(next);

    // Only a session outside a worktree tracks its branch here. A session with no saved branch
    // counts as changed, so its first answer is stored.
    const bool branchChanged = !isIsolated() && m_prState && m_prState->branch != m_persistedPRBranch;
    const std::optional<QString> status = statusText(m_prState);
    const std::optional<QString> url = m_prState ? m_prState->openPRURL : std::nullopt;
    // Skips the write when the answer matches what is stored, so repeated refreshes do not save
    // the session each time.
    if (!branchChanged && status == m_persistedPRStatus && url == m_persistedPROpenURL)
        co_return;
    if (branchChanged)
        setPersistedPRBranch(m_prState->branch);
    setPersistedPROpenURL(url);
    setPersistedPRStatus(status);
    co_await persist(false);
}

void AgentViewModel::seedPRStateFromPersisted()
{
    // Both a URL and a branch are needed. A saved URL without a branch gives no state at all, and
    // any state left from before is cleared.
    const bool known = m_persistedPROpenURL && !m_persistedPROpenURL->isEmpty() && m_persistedPRBranch
                       && !m_persistedPRBranch->isEmpty();
    if (!known) {
        setPrState(std::nullopt);
        return;
    }
    PRState state;
    state.branch = *m_persistedPRBranch;
    state.base = m_baseBranch.value_or(QString());
    state.openPRURL = m_persistedPROpenURL;
    state.status = m_persistedPRStatus ? prStatusFromRawValue(*m_persistedPRStatus) : std::nullopt;
    setPrState(state);
}

QString AgentViewModel::commitMessageForPR() const
{
    const QString title = m_sessionTitle.trimmed();
    // A title "Fix login" gives "pellox: Fix login". The compared text must match the title
    // newSession sets, or untitled sessions would get that placeholder as their commit message.
    if (!title.isEmpty() && title != u"New session"_s)
        return u"pellox: "_s + title;
    return u"pellox: session changes"_s;
}

QCoro::Task<AgentViewModel::PRText> AgentViewModel::prText(PRState state, PullRequestService service)
{
    // Everything of the view model is read before the first wait.
    const QString fallback = commitMessageForPR();
    const QString workdir = m_workingDirectory.toLocalFile();
    const Backend backend = m_backend;
    const ProviderFactory::Environment environment = m_providerEnvironment;

    const QString key = co_await apiKey(backend);
    const ContextCompactor::HelperChoice helper = ContextCompactor::helperProvider(
        MLXModel::readyProvider(prTextMaxTokens), backend, key, nullptr, environment);
    // With no helper model the commit message is the plain fallback, and the title and body are
    // left absent.
    if (!helper.provider)
        co_return PRText{fallback, std::nullopt, std::nullopt};
    const CommitMessageGenerator generator{.provider = helper.provider, .model = helper.model};

    QString message = fallback;
    // A clean tree has nothing to commit, so neither the diff nor the model is asked and the
    // fallback message stands.
    if (state.isDirty) {
        const PullRequestService::ChangeDiff uncommitted = co_await service.uncommittedDiff(workdir);
        message = co_await generator.commitMessage(uncommitted.diff, uncommitted.stat, fallback);
    }
    // Unlike the commit message, the title and body describe the whole change against the base, so
    // this runs for a clean tree too.
    const PullRequestService::ChangeDiff prospective = co_await service.prospectiveDiff(workdir, state.base);
    const CommitMessageGenerator::PRText text =
        co_await generator.pullRequest(prospective.diff, prospective.stat, CommitMessageGenerator::PRText{});
    co_return PRText{message, unlessEmpty(text.title), unlessEmpty(text.body)};
}

QCoro::Task<> AgentViewModel::createPullRequest()
{
    if (!m_prState || !m_prState->needsPR())
        co_return;
    // A copy, because the member can be replaced during the waits below; the texts and the create
    // call must work from the same state.
    const PRState state = *m_prState;
    QPointer<AgentViewModel> self(this);
    const QUuid session = m_sessionID;
    const QString workdir = m_workingDirectory.toLocalFile();
    const QStringList searchPath = m_searchPathPrefix;
    setIsCreatingPR(true);
    const PullRequestService service = pullRequestService();
    const PRText text = co_await prText(state, service);
    const PullRequestService::CreateResult result =
        co_await service.create(workdir, state, text.commitMessage, text.title, text.body);
    if (!self)
        co_return;

    const QString note = result.note ? u"\n\n"_s + *result.note : QString();
    // The outcome belongs to the session that asked; the notice is shown
    // even when another one was loaded meanwhile, as the work was done.
    const bool same = self->m_sessionID == session;
    // Read again after the waits, so the outcome is laid over anything a refresh changed meanwhile
    // rather than over the state from the start.
    std::optional<PRState> updated = self->m_prState;
    QString notice;
    bool wantsTip = false;
    if (const auto *created = std::get_if<PROutcomes::Created>(&result.outcome)) {
        if (updated) {
            updated->openPRURL = created->url;
            updated->draftOpenedAt = std::nullopt;
        }
        notice = u"Created a pull request:\n"_s + created->url + note;
    } else if (const auto *open = std::get_if<PROutcomes::AlreadyOpen>(&result.outcome)) {
        if (updated) {
            updated->openPRURL = open->url;
            updated->draftOpenedAt = std::nullopt;
        }
        notice = u"A pull request is already open for this branch:\n"_s + open->url;
    } else if (const auto *page = std::get_if<PROutcomes::OpenedComparePage>(&result.outcome)) {
        // No URL is known yet, only that a page was opened; refreshPRState keeps this time until a
        // URL turns up.
        if (updated)
            updated->draftOpenedAt = QDateTime::currentDateTimeUtc();
        notice = u"gh wasn't available — opened the compare page in your browser:\n"_s + page->url + note;
        wantsTip = true;
    } else if (const auto *pushed = std::get_if<PROutcomes::PushedNoPR>(&result.outcome)) {
        notice = u"Pushed "_s + pushed->branch + u". Create the PR with:  "_s
                 + prCreateCommand(pushed->branch, pushed->base) + note;
        wantsTip = true;
    } else if (const auto *failed = std::get_if<PROutcomes::Failed>(&result.outcome)) {
        // A failure leaves the state as it was and only changes the notice.
        notice = failed->message;
        wantsTip = true;
    }
    if (same)
        self->setPrState(updated);

    // The local copy of the callback stays usable through the wait for the tip, even if the member
    // is replaced. With no callback set, the tool check is skipped as well.
    if (const NoticeCallback show = self->m_onNotice) {
        if (wantsTip) {
            notice += co_await devToolFixTip(DevToolCheck(DevToolCheck::Options{.searchPathPrefix = searchPath}));
            if (!self)
                co_return;
        }
        show(notice);
    }
    // Cleared whichever session is loaded now, because the flag was set on the view model before
    // the first wait.
    self->setIsCreatingPR(false);
    // Comes after the outcome was set above: the refresh uses that state to fill gaps in the fresh
    // answer, and it is the step that writes the new URL to the saved fields.
    if (same)
        co_await self->refreshPRState();
}

} // namespace pellox
