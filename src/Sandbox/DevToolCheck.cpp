/*
 * Runs each tool for its version and turns the outcome into a status; gh gets a second run for its
 * sign-in state. Single and combined checks share one coroutine, and a run that does not succeed
 * becomes a value in the status instead of an error.
 */
#include "Sandbox/DevToolCheck.h"

#include "Sandbox/GitRunner.h"

#include <QDir>

#include <vector>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

struct ToolRun {
    bool succeeded = false;
    QString standardOutput{};
};

// One run of `tool` from the temporary folder, started as every git and gh
// command of the application is.
QCoro::Task<ToolRun> runTool(QString tool, QStringList arguments, DevToolCheck::Options options)
{
    const GitRunner runner(QDir::tempPath(), GitRunner::Options{.searchPathPrefix = options.searchPathPrefix});
    const GitRunner::Result result = co_await runner.capture(std::move(arguments), std::move(tool), options.timeout);
    co_return ToolRun{.succeeded = result.succeeded(), .standardOutput = result.stdout};
}

QCoro::Task<DevToolStatus> checkTool(DevTool tool, DevToolCheck::Options options)
{
    // Argument lists are built before the awaits: g++ 12 cannot keep an
    // initializer list's array in a coroutine frame.
    const QStringList versionArguments(u"--version"_s);
    const ToolRun version = co_await runTool(toString(tool), versionArguments, options);
    if (!version.succeeded)
        co_return DevToolStatus{.tool = tool, .installed = false};
    // A tool that ran but printed nothing like a version still counts as installed, with no
    // version.
    DevToolStatus status{.tool = tool,
                         .installed = true,
                         .version = DevToolCheck::firstVersion(version.standardOutput.trimmed())};
    // The second run has a time-out of its own, so checking gh can take up to twice
    // options.timeout.
    if (tool == DevTool::gh) {
        QStringList authArguments;
        authArguments << u"auth"_s << u"status"_s;
        const ToolRun auth = co_await runTool(toString(tool), authArguments, options);
        status.authenticated = auth.succeeded;
    }
    co_return status;
}

} // namespace

DevToolCheck::DevToolCheck(Options options)
    : m_options(std::move(options))
{
}

QCoro::Task<DevToolStatus> DevToolCheck::status(DevTool tool) const
{
    // The options are copied into the coroutine's frame, so the task does not need this object to
    // outlive it.
    return checkTool(tool, m_options);
}

QCoro::Task<QList<DevToolStatus>> DevToolCheck::all() const
{
    // Started together (tasks run eagerly to their first wait), collected in order.
    std::vector<QCoro::Task<DevToolStatus>> checks;
    for (const DevTool tool : RawValue::all<DevTool>())
        checks.push_back(checkTool(tool, m_options));
    QList<DevToolStatus> statuses;
    // Awaiting in starting order fixes the order of the list, whichever tool finishes first.
    for (auto &check : checks)
        statuses.append(co_await std::move(check));
    co_return statuses;
}

// For "tool version (v1.2)", "tool" has no leading digit, "version" strips to "ersion" and fails
// too, and "(v1.2)" strips to "1.2", which is returned.
std::optional<QString> DevToolCheck::firstVersion(const QString &text)
{
    QString spaced = text;
    spaced.replace(u'\n', u' ');
    for (const QString &piece : spaced.split(u' ', Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        qsizetype end = piece.size();
        const auto strippable = [](QChar c) { return c == u'v' || c == u'(' || c == u')'; };
        while (start < end && strippable(piece.at(start)))
            ++start;
        while (end > start && strippable(piece.at(end - 1)))
            --end;
        const QString stripped = piece.mid(start, end - start);
        // A piece such as "()" strips to nothing, so the empty test must come before at(0).
        if (!stripped.isEmpty() && stripped.at(0).isNumber() && stripped.contains(u'.'))
            return stripped;
    }
    return std::nullopt;
}

} // namespace pellox
