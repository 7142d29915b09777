/*
 * Works out how a branch stands against its base, turns it into a pull request through git and gh,
 * and gathers the diffs its texts are written from. Each step is a command run by a newly built
 * runner in the main folder or a work folder, and its exit state and output choose the next step.
 * readiness fills the PRState that create later takes in. create then commits, pushes, looks for
 * an open pull request, settles the base and calls gh, in that order, because gh can only propose
 * a branch and a base the remote already has. The static helpers hold the parsing and the
 * decisions and run nothing, while the folder, search path and cancel token are shared by all
 * commands.
 */
#include "Orchestrator/PullRequestService.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellox {

const QString PullRequestService::kGitHubHost = u"github.com"_s;

namespace {

// Empty text, stray characters and values beyond qint64 all give none: "12" gives 12, "" gives
// none.
std::optional<qint64> decimal(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

// A name that may follow "refs/heads/"; git's own check also runs where the
// name reaches a command line.
bool looksLikeBranch(const QString &text)
{
    return !text.isEmpty() && !text.startsWith(u'-');
}

} // namespace

PullRequestService::PullRequestService(QString repo, QStringList searchPathPrefix)
    : m_repo(std::move(repo))
    , m_searchPathPrefix(std::move(searchPathPrefix))
{
}

// The search path and the cancel token are taken when the runner is built, so a token set later
// reaches only runners built after it. Hooks are off unless asked for, and only the commit in
// create asks.
GitRunner PullRequestService::runner(QString folder, GitRunner::Hooks hooks) const
{
    return GitRunner(std::move(folder), {.searchPathPrefix = m_searchPathPrefix, .hooks = hooks, .cancel = m_cancel});
}

// The name is taken by value, as in the other coroutines here: a reference could dangle once the
// caller's argument is gone and this one is still suspended.
QCoro::Task<bool> PullRequestService::isBranchName(QString name) const
{
    co_return co_await runner(m_repo).isBranchName(std::move(name));
}

// ---------------------------------------------------------------- state

QCoro::Task<std::optional<QString>> PullRequestService::defaultBranch() const
{
    // Three sources are tried in turn: the remote's recorded HEAD, a local main or master, then
    // whatever the main folder has checked out.
    const GitRunner git = runner(m_repo);
    // Every answer comes from the repository's files or the remote: checked
    // before it is handed on as a branch name.
    const GitRunner::Result originHead = co_await git.capture(
        commandLine(u"symbolic-ref"_s, u"--short"_s, u"refs/remotes/origin/HEAD"_s), u"git"_s, kGitTimeout);
    if (originHead.succeeded()) {
        // The short form carries the remote's name, so "origin/main" becomes "main". Only the text
        // up to the first slash goes: "origin/release/2" becomes "release/2".
        QString name = originHead.stdout.trimmed();
        if (const qsizetype slash = name.indexOf(u'/'); slash >= 0)
            name = name.mid(slash + 1);
        if (!name.isEmpty() && co_await isBranchName(name))
            co_return name;
    }
    const QStringList candidates{u"main"_s, u"master"_s};
    for (const QString &candidate : candidates) {
        // The full "refs/heads/" path keeps a tag or remote branch of the same name from counting
        // as the local branch.
        const GitRunner::Result found = co_await git.capture(
            commandLine(u"rev-parse"_s, u"--verify"_s, u"--quiet"_s, u"refs/heads/"_s + candidate), u"git"_s, kGitTimeout);
        if (found.succeeded() && !found.stdout.trimmed().isEmpty())
            co_return candidate;
    }
    const GitRunner::Result head = co_await git.capture(
        commandLine(u"rev-parse"_s, u"--abbrev-ref"_s, u"HEAD"_s), u"git"_s, kGitTimeout);
    if (head.timedOut || head.status != 0)
        co_return std::nullopt;
    const QString current = head.stdout.trimmed();
    // With a detached HEAD, --abbrev-ref prints the word "HEAD", which is no branch.
    if (current.isEmpty() || current == u"HEAD" || !co_await isBranchName(current))
        co_return std::nullopt;
    co_return current;
}

QCoro::Task<std::optional<PRState>> PullRequestService::readiness(QString workdir, std::optional<QString> branchArgument,
                                                                   std::optional<QString> baseArgument,
                                                                   RemoteLookup remote) const
{
    // The work folder tells what is checked out and what is uncommitted. Commit counts and remote
    // refs are read in the main folder, since linked worktrees share their refs with it.
    const GitRunner inWorkdir = runner(workdir);
    const GitRunner inRepo = runner(m_repo);
    const QString current = (co_await inWorkdir.capture(commandLine(u"rev-parse"_s, u"--abbrev-ref"_s, u"HEAD"_s), u"git"_s,
                                                        kGitTimeout)).stdout.trimmed();
    // Git reports a folder that is no repository on stderr, so here that shows as empty output.
    if (current.isEmpty())
        co_return std::nullopt;

    QString branch;
    if (branchArgument && !branchArgument->isEmpty()) {
        branch = *branchArgument;
    } else {
        // A detached folder ends the look-up only when no branch was given. With one given the
        // look-up goes on, and the folder's changes are not counted as that branch's.
        if (current == u"HEAD")
            co_return std::nullopt;
        branch = current;
    }
    // A stored name that git would take as an option or refuse names no branch.
    if (!co_await isBranchName(branch))
        co_return std::nullopt;

    const std::optional<QString> defaultName = co_await defaultBranch();
    // When no default branch is known this comparison is false and the look-up goes on.
    if (defaultName == branch)
        co_return std::nullopt;

    // A given base that is empty or no valid name is treated as absent and gives way to the
    // default branch. If there is none either, base stays empty and the count below takes its
    // other form.
    QString base;
    if (baseArgument && !baseArgument->isEmpty() && co_await isBranchName(*baseArgument))
        base = *baseArgument;
    else if (defaultName)
        base = *defaultName;

    // With base "main" and branch "topic" the range is "main..topic", the commits topic has and
    // main lacks. Without a base, --not --remotes leaves out what any remote-tracking branch
    // holds. Those two words follow the branch and must still be read as options, so that form
    // cannot put --end-of-options before it and relies on the name check above.
    const QStringList countArguments = base.isEmpty()
        ? QStringList{u"rev-list"_s, u"--count"_s, branch, u"--not"_s, u"--remotes"_s}
        : QStringList{u"rev-list"_s, u"--count"_s, u"--end-of-options"_s, base + u".."_s + branch};
    const GitRunner::Result count = co_await inRepo.capture(countArguments, u"git"_s, kGitTimeout);
    // A count that fails, times out or cannot be read becomes 0, so needsPR can then only be moved
    // by isDirty.
    const qint64 ahead = count.succeeded() ? decimal(count.stdout.trimmed()).value_or(0) : 0;

    bool dirty = false;
    // git status describes the branch that is checked out, so for another branch its answer would
    // be about the wrong work.
    if (branch == current) {
        const GitRunner::Result status = co_await inWorkdir.capture(commandLine(u"status"_s, u"--porcelain"_s), u"git"_s,
                                                                    kGitTimeout);
        dirty = status.succeeded() && !status.stdout.trimmed().isEmpty();
    }

    // This reads the remote-tracking ref kept in the repository and asks no network, so it is as
    // fresh as the last fetch or push.
    const GitRunner::Result upstream = co_await inRepo.capture(
        commandLine(u"rev-parse"_s, u"--verify"_s, u"--quiet"_s, u"refs/remotes/origin/"_s + branch), u"git"_s, kGitTimeout);

    PRState state{
        .branch = branch,
        .base = base,
        .aheadCount = ahead,
        .isDirty = dirty,
        .hasUpstream = upstream.succeeded() && !upstream.stdout.trimmed().isEmpty(),
    };
    // The one step that asks the hosting service. When it is skipped, fails or finds nothing,
    // openPRURL and status stay unset, and needsPR decides from the commits and the uncommitted
    // work alone.
    if (remote == RemoteLookup::check) {
        if (const auto info = co_await pullRequestInfo(branch)) {
            state.openPRURL = info->url;
            state.status = info->status;
        }
    }
    co_return state;
}

QCoro::Task<std::optional<PullRequestService::PullRequestInfo>> PullRequestService::pullRequestInfo(QString branch) const
{
    if (!co_await isBranchName(branch))
        co_return std::nullopt;
    // All states are asked for because a merged or closed pull request also matters to PRState.
    // The choice is made among at most 30 entries.
    const GitRunner::Result listed = co_await runner(m_repo).capture(
        commandLine(u"pr"_s, u"list"_s, u"--head"_s, branch, u"--state"_s, u"all"_s, u"--json"_s, u"url,state,updatedAt"_s,
         u"--limit"_s, u"30"_s),
        u"gh"_s, kGhTimeout);
    if (!listed.succeeded())
        co_return std::nullopt;
    co_return selectPullRequest(listed.stdout.trimmed());
}

QCoro::Task<std::optional<QString>> PullRequestService::openPullRequestURL(QString branch) const
{
    if (!co_await isBranchName(branch))
        co_return std::nullopt;
    // The jq filter prints the first URL; its "// empty" part prints nothing, rather than "null",
    // when the list has no entry. create relies on this both before and after it calls gh.
    const GitRunner::Result listed = co_await runner(m_repo).capture(
        commandLine(u"pr"_s, u"list"_s, u"--head"_s, branch, u"--state"_s, u"open"_s, u"--json"_s, u"url"_s, u"--jq"_s,
         u".[0].url // empty"_s),
        u"gh"_s, kGhTimeout);
    const QString url = listed.stdout.trimmed();
    if (!listed.succeeded() || url.isEmpty())
        co_return std::nullopt;
    co_return url;
}

// Three answers matter to baseAction: true, false, and none when the command failed, which must
// not be read as a missing branch.
QCoro::Task<std::optional<bool>> PullRequestService::remoteHasBranch(QString name) const
{
    if (!co_await isBranchName(name))
        co_return false;
    const GitRunner::Result heads = co_await runner(m_repo).capture(
        commandLine(u"ls-remote"_s, u"--heads"_s, u"--end-of-options"_s, u"origin"_s, name), u"git"_s, kLsRemoteTimeout);
    if (!heads.succeeded())
        co_return std::nullopt;
    // ls-remote also exits with success when no branch matches, so the output has to decide.
    co_return !heads.stdout.trimmed().isEmpty();
}

QCoro::Task<bool> PullRequestService::localHasBranch(QString name) const
{
    if (!looksLikeBranch(name))
        co_return false;
    const GitRunner::Result found = co_await runner(m_repo).capture(
        commandLine(u"rev-parse"_s, u"--verify"_s, u"--quiet"_s, u"refs/heads/"_s + name), u"git"_s, kGitTimeout);
    co_return found.succeeded() && !found.stdout.trimmed().isEmpty();
}

// Picks one entry from gh's JSON list. Text that is no array, an empty list, or a list with even
// one entry that is no object gives none.
std::optional<PullRequestService::PullRequestInfo> PullRequestService::selectPullRequest(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray list = document.array();
    if (list.isEmpty())
        return std::nullopt;
    for (const QJsonValue &entry : list) {
        if (!entry.isObject())
            return std::nullopt;
    }
    // The order of this table is the ranking, because the outer loop returns at the first state
    // that has a usable entry. An open pull request last touched a month ago thus wins over one
    // merged today.
    const std::pair<QString, PRStatus> wanted[] = {
        {u"OPEN"_s, PRStatus::open}, {u"MERGED"_s, PRStatus::merged}, {u"CLOSED"_s, PRStatus::closed}};
    for (const auto &[state, status] : wanted) {
        std::optional<QString> url;
        QString newest;
        for (const QJsonValue &entry : list) {
            const QJsonObject pr = entry.toObject();
            const QJsonValue entryState = pr.value(u"state"_s);
            const QJsonValue entryUrl = pr.value(u"url"_s);
            if (!entryState.isString() || entryState.toString().toUpper() != state)
                continue;
            // An entry without a URL cannot stand for the branch, so a lower-ranked state may
            // still be chosen.
            if (!entryUrl.isString() || entryUrl.toString().isEmpty())
                continue;
            // Times are compared as text, which follows time order for ISO 8601 stamps of one
            // form. A missing time becomes empty text: it is taken if it comes first, and gives
            // way to any entry that has one.
            const QJsonValue updated = pr.value(u"updatedAt"_s);
            const QString updatedAt = updated.isString() ? updated.toString() : QString();
            // Among equal times the first listed stays.
            if (!url || updatedAt > newest) {
                url = entryUrl.toString();
                newest = updatedAt;
            }
        }
        if (url)
            return PullRequestInfo{.url = *url, .status = status};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- creation

QCoro::Task<PullRequestService::CreateResult> PullRequestService::create(QString workdir, PRState state,
                                                                         QString commitMessage,
                                                                         std::optional<QString> prTitle,
                                                                         std::optional<QString> prBody) const
{
    using namespace PROutcomes;
    const QString branch = state.branch;
    if (!co_await isBranchName(branch))
        co_return CreateResult{.outcome = Failed{u"\""_s + branch + u"\" is not a valid branch name."_s}};
    // A base equal to the branch has just passed the same check, and an empty one means that none
    // is known.
    if (!state.base.isEmpty() && state.base != branch && !co_await isBranchName(state.base))
        co_return CreateResult{.outcome = Failed{u"The PR's base branch \""_s + state.base
                                                 + u"\" is not a valid branch name."_s}};

    if (state.isDirty) {
        const GitRunner inWorkdir = runner(workdir);
        // -A stages new and deleted files too, so the commit holds the whole state of the work
        // folder.
        co_await inWorkdir.capture(commandLine(u"add"_s, u"-A"_s), u"git"_s, kGitTimeout);
        const GitRunner::Result commit = co_await runner(workdir, GitRunner::Hooks::enabled)
                                             .capture(commandLine(u"commit"_s, u"-m"_s, commitMessage), u"git"_s, kGitTimeout);
        if (!commit.succeeded()) {
            // git commit exits with an error when there is nothing to commit and says so on
            // stdout, so both streams are searched. That case goes on to the push, as the branch
            // may hold earlier commits.
            const QString joined = commit.stderr + commit.stdout;
            if (!joined.contains(u"nothing to commit"_s, Qt::CaseInsensitive))
                co_return CreateResult{.outcome = Failed{commitFailureMessage(joined)}};
        }
    }

    // The push runs even when nothing was committed here, and it must come before gh is called,
    // which is given the branch by name with --head.
    const GitRunner::Result pushed = co_await pushWithCredentialFallback(
        commandLine(u"-u"_s, u"--end-of-options"_s, u"origin"_s, branch), kPushTimeout);
    if (!pushed.succeeded())
        co_return CreateResult{.outcome = Failed{u"Couldn't push "_s + branch + u": "_s + pushFailureMessage(pushed.stderr)}};

    // Looked up after the push, so a pull request that is already open has the new commits. The
    // base is then left alone and no note is written.
    if (const auto open = co_await openPullRequestURL(branch))
        co_return CreateResult{.outcome = AlreadyOpen{*open}};

    QString base = state.base;
    std::optional<QString> note;
    if (!base.isEmpty() && base != branch) {
        // The facts are gathered first and handed to baseAction, which decides without running a
        // command.
        const std::optional<bool> onRemote = co_await remoteHasBranch(base);
        const bool local = co_await localHasBranch(base);
        const std::optional<QString> defaultName = co_await defaultBranch();
        const BaseAction action = baseAction(base, branch, onRemote, local, defaultName);
        if (std::holds_alternative<PushFirst>(action)) {
            // gh cannot target a base the remote lacks, so a failed push of the base ends the run.
            // The branch itself is already pushed by then.
            const GitRunner::Result basePushed = co_await pushWithCredentialFallback(
                commandLine(u"-u"_s, u"--end-of-options"_s, u"origin"_s, base), kPushTimeout);
            if (!basePushed.succeeded()) {
                co_return CreateResult{.outcome = Failed{
                    u"The PR's base branch "_s + base + u" exists only locally and couldn't be "_s + u"pushed: "_s
                    + pushFailureMessage(basePushed.stderr) + u"\nPush it first:  git push -u origin "_s + base}};
            }
            note = u"Also pushed the base branch "_s + base + u" — it wasn't on GitHub yet."_s;
        } else if (const auto *retarget = std::get_if<Retarget>(&action)) {
            note = u"The recorded base branch "_s + base + u" no longer exists — "_s + u"the PR targets "_s
                + retarget->branch + u" instead."_s;
            // Replaced only after the note is built, since the note names the old base.
            base = retarget->branch;
        } else if (std::holds_alternative<DropBase>(action)) {
            note = u"The recorded base branch "_s + base + u" no longer exists — "_s
                + u"the PR targets the repo's default branch."_s;
            // An empty base makes prCreateArgs leave out --base, and compareURL leaves it out as
            // well.
            base.clear();
        }
    }

    const GitRunner::Result created = co_await runner(m_repo).capture(prCreateArgs(branch, base, prTitle, prBody),
                                                                      u"gh"_s, kGitTimeout);
    if (created.succeeded()) {
        // The URL is sought in stdout, then in stderr, and at last by asking gh for the branch's
        // open pull request. If all three give nothing, the outcome is PushedNoPR although gh
        // reported success.
        std::optional<QString> url = firstPullRequestURL(created.stdout);
        if (!url)
            url = firstPullRequestURL(created.stderr);
        if (!url)
            url = co_await openPullRequestURL(branch);
        if (url)
            co_return CreateResult{.outcome = Created{*url}, .note = note};
        co_return CreateResult{.outcome = PushedNoPR{branch, base}, .note = note};
    }
    // Reached when gh failed. The branch is on the remote by now, so the user can still finish in
    // the browser.
    if (const auto url = co_await compareURL(base, branch)) {
        if (co_await openInBrowser(*url))
            co_return CreateResult{.outcome = OpenedComparePage{*url}, .note = note};
    }
    // The last resort, when origin gives no compare address or the browser could not be started.
    co_return CreateResult{.outcome = PushedNoPR{branch, base}, .note = note};
}

// Take base "part-1", branch "part-2" and default "main". On the remote, part-1 is used as it is;
// only local, it is pushed first; in neither place, the pull request goes to main; with no default
// known either, the base is dropped.
PullRequestService::BaseAction PullRequestService::baseAction(const QString &base, const QString &branch,
                                                              std::optional<bool> remoteHasBase, bool localHasBase,
                                                              const std::optional<QString> &defaultBranch)
{
    // No answer from the remote keeps the recorded base, so a network failure does not retarget
    // the pull request.
    if (base.isEmpty() || base == branch || !remoteHasBase)
        return UseAsIs{};
    if (*remoteHasBase)
        return UseAsIs{};
    if (localHasBase)
        return PushFirst{};
    // The default branch is no substitute when it is the base just found missing, or the branch
    // itself, which cannot be merged into itself.
    if (!defaultBranch || defaultBranch->isEmpty() || *defaultBranch == base || *defaultBranch == branch)
        return DropBase{};
    return Retarget{*defaultBranch};
}

// `arguments` is what follows the word "push". The -c settings of the second try stand before that
// word, because they are options of git itself and hold for that one command without changing any
// configuration.
QCoro::Task<GitRunner::Result> PullRequestService::pushWithCredentialFallback(QStringList arguments,
                                                                              std::chrono::milliseconds timeout) const
{
    const GitRunner git = runner(m_repo);
    const GitRunner::Result first = co_await git.capture(commandLine(u"push"_s) + arguments, u"git"_s, timeout);
    // Only a credential failure is tried again; for any other, gh's login would change nothing,
    // and the caller gets the first result with its own error text.
    if (first.succeeded() || !isCredentialPromptFailure(first.stderr))
        co_return first;
    // The first -c clears the configured helpers; the second makes gh's login the helper.
    co_return co_await git.capture(commandLine(u"-c"_s, u"credential.helper="_s, u"-c"_s,
                                               u"credential.helper=!gh auth git-credential"_s, u"push"_s)
                                       + arguments,
                                   u"git"_s, timeout);
}

// Decides both whether a push is retried and which message the user sees, so a phrase added here
// changes both.
bool PullRequestService::isCredentialPromptFailure(const QString &error)
{
    for (const QString &phrase : {u"could not read Username"_s, u"could not read Password"_s,
                                  u"terminal prompts disabled"_s, u"Device not configured"_s}) {
        if (error.contains(phrase))
            return true;
    }
    return false;
}

QString PullRequestService::pushFailureMessage(const QString &error)
{
    // create passes the error left after the fallback, so a credential failure at this point means
    // that gh's login did not help either.
    if (isCredentialPromptFailure(error)) {
        return u"no usable GitHub credential for the HTTPS remote. Fix: run `gh auth setup-git` once in a terminal "
               "(wires the GitHub CLI's login into git), or switch origin to SSH."_s;
    }
    return shortError(error);
}

// Keeps the first line that is not empty, at most 200 characters: "\nfatal: x\nhint: y" gives
// "fatal: x". Empty text stays empty.
QString PullRequestService::shortError(const QString &error)
{
    const QStringList lines = error.split(u'\n', Qt::SkipEmptyParts);
    const QString line = lines.isEmpty() ? error.trimmed() : lines.first();
    return line.left(200);
}

QString PullRequestService::commitFailureMessage(const QString &error)
{
    // Git's complaint about a missing identity spans several lines, and shortError would keep only
    // the first, so it is recognised here and replaced.
    if (error.contains(u"user.email"_s, Qt::CaseInsensitive) || error.contains(u"who you are"_s, Qt::CaseInsensitive))
        return u"Can't commit — configure git user.name/user.email first."_s;
    return u"Couldn't commit changes: "_s + shortError(error);
}

QStringList PullRequestService::prCreateArgs(const QString &branch, const QString &base,
                                             const std::optional<QString> &title, const std::optional<QString> &body)
{
    QStringList arguments{u"pr"_s, u"create"_s, u"--head"_s, branch};
    const QString trimmedTitle = title.value_or(QString()).trimmed();
    const QString trimmedBody = body.value_or(QString()).trimmed();
    // Title and body go in only as a pair. If either is missing or blank, both are left out and
    // --fill makes gh take the texts from the commits.
    if (!trimmedTitle.isEmpty() && !trimmedBody.isEmpty())
        arguments << u"--title"_s << trimmedTitle << u"--body"_s << trimmedBody;
    else
        arguments << u"--fill"_s;
    if (!base.isEmpty())
        arguments << u"--base"_s << base;
    return arguments;
}

std::optional<QString> PullRequestService::firstPullRequestURL(const QString &text)
{
    static const QRegularExpression whiteSpace(u"\\s+"_s);
    // gh may print other words around the address, so each piece between white space is tested by
    // itself.
    for (const QString &piece : text.split(whiteSpace, Qt::SkipEmptyParts)) {
        if (piece.startsWith(u"https://") && piece.contains(u"/pull/"))
            return piece;
    }
    return std::nullopt;
}

namespace {

// Pieces after the second are ignored and empty ones skipped: "owner/repo/x" gives owner and repo,
// "owner" alone gives none.
std::optional<std::pair<QString, QString>> splitOwnerRepo(const QString &path)
{
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    return std::pair(pieces[0], pieces[1]);
}

} // namespace

std::optional<std::pair<QString, QString>> PullRequestService::parseGitHubRemote(const QString &remote)
{
    QString address = remote.trimmed();
    if (!address.contains(kGitHubHost, Qt::CaseInsensitive))
        return std::nullopt;
    // Cut before the split, or the suffix would end up in the repository's name.
    if (address.endsWith(u".git"))
        address.chop(4);
    // The SSH short form puts a colon after the host and the URL forms a slash. The search gives
    // the host's start, so adding its length and 1 steps over that separator, and "owner/repo" is
    // left.
    qsizetype at = address.indexOf(kGitHubHost + u':');
    if (at < 0)
        at = address.indexOf(kGitHubHost + u'/');
    if (at < 0)
        return std::nullopt;
    return splitOwnerRepo(address.mid(at + kGitHubHost.size() + 1));
}

QCoro::Task<std::optional<QString>> PullRequestService::compareURL(QString base, QString branch) const
{
    const GitRunner::Result remote = co_await runner(m_repo).capture(commandLine(u"remote"_s, u"get-url"_s, u"origin"_s),
                                                                     u"git"_s, kGitTimeout);
    if (!remote.succeeded())
        co_return std::nullopt;
    const auto ownerRepo = parseGitHubRemote(remote.stdout.trimmed());
    if (!ownerRepo)
        co_return std::nullopt;
    // With base "main" and branch "topic" the path ends in "/compare/main...topic?expand=1".
    // Without a base it is "/compare/topic?expand=1", which GitHub compares with the default
    // branch.
    co_return u"https://"_s + kGitHubHost + u'/' + ownerRepo->first + u'/' + ownerRepo->second + u"/compare/"_s
        + (base.isEmpty() ? QString() : base + u"..."_s) + branch + u"?expand=1"_s;
}

QCoro::Task<bool> PullRequestService::openInBrowser(QString url) const
{
    // The desktop's counterpart of "open".
    const GitRunner::Result opened = co_await runner(m_repo).capture(commandLine(url), u"xdg-open"_s, kOpenTimeout);
    // Success means that xdg-open handed the address over, not that the page has loaded.
    co_return opened.succeeded();
}

// ---------------------------------------------------------------- change diffs

namespace {

struct DiffRuns {
    GitRunner::Result stat{};
    GitRunner::Result diff{};
};

// The runner and the revision are taken by value, so they live in this coroutine's frame until
// both commands have ended.
QCoro::Task<DiffRuns> runDiffs(GitRunner git, QString revision)
{
    // A revision from stored data is never an option, and never a path. No
    // external diff program or text conversion a repository names runs.
    const QStringList tail{u"--end-of-options"_s, revision, u"--"_s};
    const QStringList diff{u"diff"_s, u"--no-ext-diff"_s, u"--no-textconv"_s};
    // Both start now; the second runs while the first is awaited.
    auto statRun = git.capture(diff + QStringList{u"--stat"_s} + tail, u"git"_s, PullRequestService::kGitTimeout);
    auto diffRun = git.capture(diff + tail, u"git"_s, PullRequestService::kGitTimeout);
    DiffRuns runs;
    // A QCoro task can be moved but not copied, hence the moves. Both are awaited before
    // returning, so the result never holds a half-finished run.
    runs.stat = co_await std::move(statRun);
    runs.diff = co_await std::move(diffRun);
    co_return runs;
}

// A diff over the cap is flagged rather than cut: a model that reads half a
// patch writes about half the change.
PullRequestService::ChangeDiff changeDiff(const DiffRuns &runs)
{
    // Failed or oversized output becomes empty text. The two runs are judged apart, so the summary
    // can survive when the full diff is over the cap, and diffTooLarge then tells that empty diff
    // from one with no changes.
    const auto text = [](const GitRunner::Result &run) {
        return run.succeeded() && !run.outputTooLarge ? run.stdout : QString();
    };
    return {.stat = text(runs.stat), .diff = text(runs.diff), .diffTooLarge = runs.diff.outputTooLarge};
}

} // namespace

QCoro::Task<PullRequestService::ChangeDiff> PullRequestService::uncommittedDiff(QString workdir) const
{
    // Comparing with HEAD takes in staged and unstaged changes alike; git diff does not list
    // untracked files.
    co_return changeDiff(co_await runDiffs(runner(workdir), u"HEAD"_s));
}

QCoro::Task<PullRequestService::ChangeDiff> PullRequestService::prospectiveDiff(QString workdir, QString base) const
{
    if (base.isEmpty())
        co_return co_await uncommittedDiff(std::move(workdir));
    // The folder is copied into the runner, so it is still whole when the fallback below moves it.
    // A diff over the cap does not take that fallback: its base was a real revision, and the
    // caller must see the flag.
    const DiffRuns runs = co_await runDiffs(runner(workdir), base);
    // A base that names no revision gives the uncommitted diff.
    if (!runs.diff.succeeded() && !runs.diff.outputTooLarge)
        co_return co_await uncommittedDiff(std::move(workdir));
    co_return changeDiff(runs);
}

} // namespace pellox
