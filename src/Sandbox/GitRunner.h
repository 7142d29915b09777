#pragma once

#include "Support/CancelToken.h"
#include "Support/Error.h"

#include <QCoroTask>
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <utility>

namespace pellox {

// An argument list made without a std::initializer_list, whose array g++ 12
// cannot carry across a co_await ("array used as initializer").
template<typename... Parts>
QStringList commandLine(Parts &&...parts)
{
    QStringList list;
    list.reserve(sizeof...(Parts));
    (list.append(QString(std::forward<Parts>(parts))), ...);
    return list;
}

// The one way git, gh and the desktop's "open" command (xdg-open) are started:
// through /usr/bin/env in one folder, with a widened search path, terminal
// prompts off, output through temporary files and a time-out that ends
// everything the child started. Never inside the command sandbox: these are
// the application's own commands.
class GitRunner {
public:
    // No hook in the repository ever runs: a sandboxed command may have
    // written it. The user's own commit runs the hooks of the hooks folder
    // the user's own (global or system) configuration names, if any.
    enum class Hooks { disabled, enabled };

    struct Options {
        QStringList searchPathPrefix{}; // folders searched before the usual ones
        Hooks hooks = Hooks::disabled;
        // Ends the command that runs when cancelled; none starts after.
        CancelToken cancel{};
    };

    struct Result {
        int status = -1;   // -1 when no child was started
        QString stdout{};  // decoded as UTF-8, ill-formed bytes replaced
        QString stderr{};  // or the failure text when no child was started
        bool timedOut = false;
        // A stream passed `kOutputCap`: the run was ended and the texts hold
        // at most the first `kOutputCap` bytes of each stream.
        bool outputTooLarge = false;

        bool succeeded() const { return !timedOut && status == 0; }
    };

    class RunError : public Error {
    public:
        enum class Kind { spawn, timedOut, nonZero };
        RunError(Kind kind, QString payload);
        Kind kind() const { return m_kind; }
        const QString &payload() const { return m_payload; }

    private:
        Kind m_kind;
        QString m_payload;
    };

    // Output read back per stream; a command writing more is ended there.
    static constexpr qint64 kOutputCap = 16 * 1024 * 1024;

    explicit GitRunner(QString cwd);
    GitRunner(QString cwd, Options options);

    const QString &cwd() const { return m_cwd; }
    const Options &options() const { return m_options; }

    // Runs `executable` (a name looked up on the search path) with `arguments`
    // in `cwd`. Never fails: a child that cannot start gives status -1.
    QCoro::Task<Result> capture(QStringList arguments, QString executable, std::chrono::milliseconds timeout) const;

    // The standard output, untrimmed, of a run that exits 0; otherwise a RunError.
    QCoro::Task<QString> run(QStringList arguments, QString executable, std::chrono::milliseconds timeout) const;

    // Whether `name` may be used as a branch name on a git command line: it
    // passes `git check-ref-format` and cannot be read as an option. Names
    // read from stored data pass through here before they reach git or gh.
    QCoro::Task<bool> isBranchName(QString name) const;

    // The search path of every child: `prefix`, then /usr/local/bin, /usr/bin
    // and /bin, then `inherited`'s entries; empty entries and repeats dropped.
    static QString augmentedPath(const QStringList &prefix, const QString &inherited);

    // The application's environment with the search path widened, HOME set
    // when missing and git's terminal prompts off.
    static QProcessEnvironment childEnvironment(const QStringList &searchPathPrefix);

    // Settings given to git over its configuration files, in order.
    using ConfigOverrides = QList<std::pair<QString, QString>>;
    // What takes back what a repository's own configuration (`git config
    // --list --show-scope -z` output) names to run: each such key gets the
    // user's own value, else one that runs nothing. git-lfs's standard filter
    // stays.
    static ConfigOverrides repositoryConfigOverrides(const QByteArray &listing);
    // The work tree git finds from `folder` as if the repository's own
    // configuration named none (no core.worktree, no core.bare); none outside
    // a repository, in a git folder or in a bare repository.
    static std::optional<QString> discoveredWorkTree(const QString &folder);
    // The hooks folder the user's own configuration (in a `config --list
    // --show-scope -z` listing) names, when it lies outside `workTree`.
    static std::optional<QString> usersHooksFolder(const QByteArray &listing, const QString &workTree);
    // Adds them to a git child's environment (GIT_CONFIG_COUNT and its pairs).
    static void addConfigOverrides(QProcessEnvironment &environment, const ConfigOverrides &overrides);
    // status and diff never enter nested repositories; diff, show and log
    // never run an external diff program.
    static QStringList withoutSubmodulesOrExternalDiffs(QStringList arguments);
    // An `add` of the whole tree leaves out the nested repositories among the
    // untracked entries (`ls-files --others -z` output), rather than adding
    // them as repositories.
    static QStringList excludingNestedRepositories(QStringList arguments, const QByteArray &untracked);

private:
    QCoro::Task<QByteArray> gitOutput(QStringList arguments, ConfigOverrides overrides = {}) const;

    QString m_cwd;
    Options m_options;
};

} // namespace pellox
