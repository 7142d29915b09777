#pragma once

#include "Orchestrator/PRState.h"
#include "Sandbox/GitRunner.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <utility>
#include <variant>

namespace pellox {

// How pull-request creation ended.
namespace PROutcomes {
struct Created {
    QString url{}; // created, or found right after the create command
    bool operator==(const Created &) const = default;
};
struct AlreadyOpen {
    QString url{}; // open before anything was created
    bool operator==(const AlreadyOpen &) const = default;
};
struct OpenedComparePage {
    QString url{}; // the client could not create it; the browser shows the compare page
    bool operator==(const OpenedComparePage &) const = default;
};
struct PushedNoPR {
    QString branch{};
    QString base{}; // the settled base; may be empty
    bool operator==(const PushedNoPR &) const = default;
};
struct Failed {
    QString message{}; // for the user; nothing further was attempted
    bool operator==(const Failed &) const = default;
};
} // namespace PROutcomes

using PROutcome = std::variant<PROutcomes::Created, PROutcomes::AlreadyOpen, PROutcomes::OpenedComparePage,
                               PROutcomes::PushedNoPR, PROutcomes::Failed>;

// A branch's pull-request state, its creation through gh, and the diffs its
// texts are written from. Holds only the repository's main folder; every
// call re-reads git and the hosting service, and none throws.
class PullRequestService {
public:
    struct PullRequestInfo {
        QString url{};
        PRStatus status = PRStatus::open;
        bool operator==(const PullRequestInfo &) const = default;
    };

    // What to do with a recorded base branch before creating the pull request.
    struct Retarget {
        QString branch{};
        bool operator==(const Retarget &) const = default;
    };
    struct UseAsIs {
        bool operator==(const UseAsIs &) const = default;
    };
    struct PushFirst {
        bool operator==(const PushFirst &) const = default;
    };
    struct DropBase {
        bool operator==(const DropBase &) const = default;
    };
    using BaseAction = std::variant<Retarget, UseAsIs, PushFirst, DropBase>;

    struct CreateResult {
        PROutcome outcome{};
        std::optional<QString> note{}; // how the base branch was settled
    };

    // The material for commit and pull-request texts. A diff over
    // GitRunner::kOutputCap is not cut: it is left empty and flagged.
    struct ChangeDiff {
        QString stat{};
        QString diff{};
        bool diffTooLarge = false;
        bool operator==(const ChangeDiff &) const = default;
    };

    enum class RemoteLookup { skip, check };

    static constexpr auto kGitTimeout = std::chrono::seconds(60);
    static constexpr auto kGhTimeout = std::chrono::seconds(20);
    static constexpr auto kLsRemoteTimeout = std::chrono::seconds(30);
    static constexpr auto kPushTimeout = std::chrono::seconds(120);
    static constexpr auto kOpenTimeout = std::chrono::seconds(15);
    static const QString kGitHubHost;

    // `searchPathPrefix` goes to every GitRunner (GitRunner::Options).
    explicit PullRequestService(QString repo, QStringList searchPathPrefix = {});

    const QString &repo() const { return m_repo; }
    // Every command it runs ends once `cancel` is cancelled, and none starts
    // after: a look-up of many steps then stops at the one under way.
    void setCancel(CancelToken cancel) { m_cancel = std::move(cancel); }

    // --- state

    QCoro::Task<std::optional<QString>> defaultBranch() const;

    // The state of `branch` (else the work folder's current branch) against
    // `base` (else the default branch); none when the work folder is no
    // repository, is detached with no branch given, or is on the default branch.
    QCoro::Task<std::optional<PRState>> readiness(QString workdir, std::optional<QString> branch,
                                                 std::optional<QString> base, RemoteLookup remote) const;

    // The pull request that stands for the branch: open over merged over closed.
    QCoro::Task<std::optional<PullRequestInfo>> pullRequestInfo(QString branch) const;
    QCoro::Task<std::optional<QString>> openPullRequestURL(QString branch) const;
    // None when the remote gives no answer.
    QCoro::Task<std::optional<bool>> remoteHasBranch(QString name) const;
    QCoro::Task<bool> localHasBranch(QString name) const;

    static std::optional<PullRequestInfo> selectPullRequest(const QString &json);

    // --- creation

    // Commits the uncommitted work (this is the user's commit: it runs the
    // hooks folder the user's own configuration names, never a hook in the
    // repository), pushes the branch, reuses an open pull request, settles
    // the base, creates the pull request with gh or else opens the compare page.
    QCoro::Task<CreateResult> create(QString workdir, PRState state, QString commitMessage,
                                     std::optional<QString> prTitle, std::optional<QString> prBody) const;

    static BaseAction baseAction(const QString &base, const QString &branch, std::optional<bool> remoteHasBase,
                                 bool localHasBase, const std::optional<QString> &defaultBranch);

    // git push with `arguments`; retried once with gh as the credential helper
    // when git could not ask for a credential.
    QCoro::Task<GitRunner::Result> pushWithCredentialFallback(QStringList arguments,
                                                              std::chrono::milliseconds timeout) const;

    static QString pushFailureMessage(const QString &error);
    static QString shortError(const QString &error);
    static QString commitFailureMessage(const QString &error);
    static bool isCredentialPromptFailure(const QString &error);
    static QStringList prCreateArgs(const QString &branch, const QString &base, const std::optional<QString> &title,
                                    const std::optional<QString> &body);
    static std::optional<QString> firstPullRequestURL(const QString &text);
    QCoro::Task<std::optional<QString>> compareURL(QString base, QString branch) const;
    static std::optional<std::pair<QString, QString>> parseGitHubRemote(const QString &remote);

    // --- change diffs (in the work folder only)

    // The work folder's changes against its own last commit.
    QCoro::Task<ChangeDiff> uncommittedDiff(QString workdir) const;
    // From revision `base` to the work folder's files, committed and
    // uncommitted together; the uncommitted diff when `base` is empty or no revision.
    QCoro::Task<ChangeDiff> prospectiveDiff(QString workdir, QString base) const;

private:
    GitRunner runner(QString folder, GitRunner::Hooks hooks = GitRunner::Hooks::disabled) const;
    QCoro::Task<bool> isBranchName(QString name) const;
    QCoro::Task<bool> openInBrowser(QString url) const;

    QString m_repo;
    QStringList m_searchPathPrefix;
    CancelToken m_cancel;
};

} // namespace pellox
