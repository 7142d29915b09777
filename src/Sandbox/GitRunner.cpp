#include "Sandbox/GitRunner.h"

#include "Support/ChildProcess.h"

#include <QDir>
#include <QSet>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QString runErrorDescription(GitRunner::RunError::Kind kind, const QString &payload)
{
    switch (kind) {
    case GitRunner::RunError::Kind::spawn:
        return u"spawn: "_s + payload;
    case GitRunner::RunError::Kind::timedOut:
        return u"timed out: "_s + payload;
    case GitRunner::RunError::Kind::nonZero:
        break;
    }
    return payload;
}

// The tool's name as part of a temporary file's name.
QString fileTag(QString executable)
{
    return executable.replace(u'/', u'_');
}

} // namespace

GitRunner::RunError::RunError(Kind kind, QString payload)
    : Error(runErrorDescription(kind, payload))
    , m_kind(kind)
    , m_payload(std::move(payload))
{
}

GitRunner::GitRunner(QString cwd)
    : m_cwd(std::move(cwd))
{
}

GitRunner::GitRunner(QString cwd, Options options)
    : m_cwd(std::move(cwd))
    , m_options(std::move(options))
{
}

QString GitRunner::augmentedPath(const QStringList &prefix, const QString &inherited)
{
    // Homebrew's folder of the original platform has no counterpart here.
    QStringList entries = prefix;
    entries << u"/usr/local/bin"_s << u"/usr/bin"_s << u"/bin"_s;
    entries << inherited.split(u':', Qt::SkipEmptyParts);
    QStringList path;
    QSet<QString> seen;
    for (const QString &entry : std::as_const(entries)) {
        if (entry.isEmpty() || seen.contains(entry))
            continue;
        seen.insert(entry);
        path << entry;
    }
    return path.join(u':');
}

QProcessEnvironment GitRunner::childEnvironment(const QStringList &searchPathPrefix)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PATH"_s, augmentedPath(searchPathPrefix, environment.value(u"PATH"_s)));
    if (!environment.contains(u"HOME"_s))
        environment.insert(u"HOME"_s, QDir::homePath());
    // A credential prompt would wait for input nobody gives: fail instead.
    environment.insert(u"GIT_TERMINAL_PROMPT"_s, u"0"_s);
    return environment;
}

QCoro::Task<GitRunner::Result> GitRunner::capture(QStringList arguments, QString executable,
                                                  std::chrono::milliseconds timeout) const
{
    QStringList command{executable};
    if (executable == u"git") {
        // A repository set up from inside the sandbox must not get the
        // application to run its code: no file-system monitor, and no hooks
        // but for the user's own commit.
        command << u"-c"_s << u"core.fsmonitor=false"_s;
        if (m_options.hooks == Hooks::disabled)
            command << u"-c"_s << u"core.hooksPath=/dev/null"_s;
    }
    command << arguments;

    ProcessOptions options{
        .workingDirectory = m_cwd,
        .environment = childEnvironment(m_options.searchPathPrefix),
        .timeout = std::max(timeout, std::chrono::milliseconds(0)),
        .outputCap = kOutputCap,
        .outputLimit = kOutputCap,
        .standardInput = {},
        .cancel = {},
        .outputFileTag = fileTag(executable),
    };
    ProcessOutcome outcome;
    try {
        outcome = co_await ChildProcess::run(u"/usr/bin/env"_s, command, std::move(options));
    } catch (const Error &) {
        co_return Result{.status = -1, .stderr = u"cannot create temp files"_s};
    }
    if (outcome.failedToStart)
        co_return Result{.status = -1, .stderr = QString::fromUtf8(outcome.standardError)};
    co_return Result{
        .status = outcome.exitCode,
        .stdout = QString::fromUtf8(outcome.standardOutput),
        .stderr = QString::fromUtf8(outcome.standardError),
        .timedOut = outcome.timedOut,
        .outputTooLarge = outcome.outputLimitExceeded || outcome.standardOutputSize > kOutputCap
            || outcome.standardErrorSize > kOutputCap,
    };
}

QCoro::Task<QString> GitRunner::run(QStringList arguments, QString executable, std::chrono::milliseconds timeout) const
{
    const Result result = co_await capture(arguments, executable, timeout);
    if (result.timedOut)
        throw RunError(RunError::Kind::timedOut, executable + u' ' + arguments.value(0));
    // Cut output passed on as if whole would be read as a wrong answer.
    if (result.outputTooLarge)
        throw RunError(RunError::Kind::nonZero, executable + u" output is larger than 16 MB"_s);
    if (result.status == 0)
        co_return result.stdout;
    throw RunError(RunError::Kind::nonZero, result.stderr.isEmpty() ? executable + u" failed"_s : result.stderr);
}

QCoro::Task<bool> GitRunner::isBranchName(QString name) const
{
    // git itself refuses a branch that begins with "-"; a name that does
    // would be taken as an option.
    if (name.isEmpty() || name.startsWith(u'-'))
        co_return false;
    const QStringList check{u"check-ref-format"_s, u"refs/heads/"_s + name};
    const Result result = co_await capture(check, u"git"_s, std::chrono::seconds(10));
    co_return result.succeeded();
}

} // namespace pellox
