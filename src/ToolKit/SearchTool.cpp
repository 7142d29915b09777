/*
 * Turns the model's arguments into one ripgrep run and the run's output into capped text. execute
 * decodes the arguments, has the context place the path if one was given, and rewrites it before
 * ripgrepArguments builds the command line, so placement must come first. Subprocess::run starts
 * the command in the working directory, against which a relative path is resolved, and
 * ripgrepResult turns matches, errors and interruptions into one result. The helpers are static
 * and share no mutable state.
 */
#include "ToolKit/SearchTool.h"

#include "ToolKit/BashTool.h"
#include "ToolKit/ModelTextBudget.h"

#include <algorithm>
#include <system_error>

using namespace Qt::StringLiterals;

namespace pellox {

const QStringList &SearchTool::excludedDirs()
{
    // Built on the first call and handed out by reference afterwards.
    static const QStringList names{u".git"_s, u"node_modules"_s, u".build"_s, u"dist"_s, u".venv"_s, u"__pycache__"_s};
    return names;
}

SearchTool::Args SearchTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.query = in.required<QString>(u"query");
    args.path = in.optional<QString>(u"path");
    args.fixed = in.optional<bool>(u"fixed");
    args.context = in.optional<qint64>(u"context");
    args.mode = in.optional<QString>(u"mode");
    args.type = in.optional<QString>(u"type");
    args.include = in.optional<QString>(u"include");
    args.multiline = in.optional<bool>(u"multiline");
    return args;
}

QString SearchTool::name() const
{
    return u"search"_s;
}

QString SearchTool::description() const
{
    return u"Search LOCAL file contents in the workspace with ripgrep (not a web search — use browse action=search for "
           u"the web). Smart-case: lowercase queries match case-insensitively; add an uppercase letter for exact case. "
           u"Returns file:line:match, capped at "_s
        + QString::number(kMaxCountPerFile)
        + u" matches per file. Pass context=N for ±N surrounding lines — often enough to answer without reading the "
          u"whole file. For a broad \"where is X used?\" sweep, pass mode=files (paths only — much cheaper) or "
          u"mode=count. Scope with type (e.g. swift, py, js) or include (a glob like 'Sources/**'). multiline=true lets "
          u"patterns span lines."_s;
}

// The context range appears only in the description text, not as a schema bound, so a larger
// number can still arrive; ripgrepArguments clamps it with the same constant.
QString SearchTool::parametersJSONSchema() const
{
    return u"{\"type\":\"object\",\"properties\":{\n"
           u"  \"query\":{\"type\":\"string\",\"description\":\"Pattern (regex unless fixed=true)\"},\n"
           u"  \"path\":{\"type\":\"string\",\"description\":\"Restrict to this path\"},\n"
           u"  \"fixed\":{\"type\":\"boolean\",\"description\":\"Treat query as a literal string\"},\n"
           u"  \"context\":{\"type\":\"integer\",\"description\":\"±N surrounding lines per match (0–"_s
        + QString::number(kMaxContext)
        + u")\"},\n"
          u"  \"mode\":{\"type\":\"string\",\"enum\":[\"content\",\"files\",\"count\"],\"description\":\"content = "
          u"matching lines (default); files = matching file paths only; count = per-file match counts\"},\n"
          u"  \"type\":{\"type\":\"string\",\"description\":\"Only search files of this language/type (e.g. swift, py, "
          u"js, json, md)\"},\n"
          u"  \"include\":{\"type\":\"string\",\"description\":\"Only search files matching this glob (e.g. "
          u"'Sources/**', '*.yml')\"},\n"
          u"  \"multiline\":{\"type\":\"boolean\",\"description\":\"Let the pattern span line boundaries (. matches "
          u"\\n)\"}\n"
          u"},\"required\":[\"query\"]}"_s;
}

QStringList SearchTool::ripgrepArguments(const Args &args)
{
    // --no-config: a user's ripgrep configuration could change the output or
    // make ripgrep run a preprocessor of its choosing.
    QStringList arguments{u"rg"_s, u"--no-config"_s, u"--no-heading"_s, u"--color"_s, u"never"_s,
                          u"--smart-case"_s, u"--hidden"_s};
    // The mode is not validated: an absent or unknown one, such as "lines", ends in the content
    // branch below.
    const QString mode = args.mode.value_or(u"content"_s);
    if (mode == u"files") {
        arguments << u"--files-with-matches"_s;
    } else if (mode == u"count") {
        arguments << u"--count"_s;
    } else {
        arguments << u"--line-number"_s << u"--max-count"_s << QString::number(kMaxCountPerFile) << u"--max-columns"_s
                  << QString::number(kMaxColumns) << u"--max-columns-preview"_s;
        // Zero and negative values add no flag, and 25 becomes 10. The files and count modes
        // ignore context altogether.
        if (args.context && *args.context >= 1)
            arguments << u"--context"_s << QString::number(std::min<qint64>(*args.context, kMaxContext));
    }
    if (args.fixed.value_or(false))
        arguments << u"--fixed-strings"_s;
    // The second flag lets "." match a newline, as the schema promises; --multiline alone would
    // not.
    if (args.multiline.value_or(false))
        arguments << u"--multiline"_s << u"--multiline-dotall"_s;
    if (args.type && !args.type->isEmpty())
        arguments << u"--type"_s << *args.type;
    if (args.include && !args.include->isEmpty())
        arguments << u"--glob"_s << *args.include;
    if (!args.path) {
        for (const QString &name : excludedDirs())
            arguments << u"--glob"_s << u"!"_s + name;
    }
    // After "--" the query is the pattern even when it begins with a dash.
    arguments << u"--"_s << args.query << args.path.value_or(u"."_s);
    return arguments;
}

QString SearchTool::searchedPath(const QString &location, const QString &workingDirectory)
{
    // Relative to the working directory where it lies below it, so ripgrep
    // prints paths as the model is used to reading them.
    const QString folder = ToolContext::standardized(workingDirectory);
    // The comparison is plain text, so the folder is standardized first and the location is
    // expected in the same form.
    if (location == folder)
        return u"."_s;
    // The trailing slash keeps sibling folders apart: with "/w/app", "/w/app/src/a.cpp" becomes
    // "src/a.cpp", while "/w/app2/a.cpp" stays absolute. A working directory of "/" already ends
    // in one and gets no second.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    if (location.startsWith(prefix))
        return location.mid(prefix.size());
    return location;
}

ToolResult SearchTool::ripgrepResult(const Subprocess::Output &run, ResultOptions options)
{
    QString output = run.standardOutput;
    // Searching "." makes ripgrep print "./src/a.cpp:3:...". The first line has no newline before
    // it, so it is handled apart from the rest.
    if (options.stripDotSlash) {
        if (output.startsWith(u"./"))
            output.remove(0, 2);
        output.replace(u"\n./"_s, u"\n"_s);
    }
    // The runner's own time-out line is not part of ripgrep's complaint.
    const QString complaint = run.timedOut ? QString() : run.standardError.trimmed();

    QStringList notes;
    if (run.timedOut)
        notes << u"[note] ripgrep was stopped at its time-out — results may be incomplete; narrow the path or pattern"_s;
    else if (run.cancelled)
        notes << u"[note] stopped before ripgrep finished — results may be incomplete"_s;
    // Time-outs and stops carry exit code -1 and so skip this branch. An exit code of 127 from
    // env, when it finds no rg, does enter it and is returned as an error with env's message.
    if (run.exitCode >= 2) {
        if (output.isEmpty())
            return ToolResult::text(complaint.isEmpty() ? u"rg failed"_s : complaint, {.isError = true});
        // Matches were printed before the error (an unreadable folder, say): keep them.
        notes << u"[note] ripgrep reported errors, so some files were not searched: "_s
                + (complaint.isEmpty() ? u"rg failed"_s : complaint);
    }
    // An interrupted run with no output has a note and exit code -1, so it is not reported as "(no
    // matches)", which would claim a search that never finished.
    if (output.isEmpty() && (run.exitCode == 1 || notes.isEmpty()))
        output = u"(no matches)"_s;
    // Capped before the notes are added, so that a long output cannot push them out of the result.
    QString text = ModelTextBudget::cap(output, options.cap);
    if (!notes.isEmpty()) {
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            text += u'\n';
        text += notes.join(u'\n');
    }
    return ToolResult::text(text);
}

Subprocess::Options SearchTool::ripgrepRunOptions(const ToolContext &context, double timeoutSeconds)
{
    Subprocess::Options options{.timeoutSeconds = timeoutSeconds, .cancel = context.cancel};
    // When the sandbox is unavailable the option stays empty, which makes Subprocess::run start
    // ripgrep directly.
    if (BashTool::readOnlySandboxAvailable())
        options.sandbox = BashTool::readOnlyProfile(context);
    return options;
}

QCoro::Task<ToolResult> SearchTool::execute(QString argumentsJSON, ToolContext context)
{
    Args args = decodeArgs<Args>(argumentsJSON);
    // ripgrep searches the location the containment check approved (it throws
    // when the path leaves the workspace and its read-only roots), never the
    // model's text: "/etc" is re-rooted by the check and must stay so.
    if (args.path) {
        // Called outside the try block, so a refused path ends the call before ripgrep starts.
        const ToolContext::Placement placement = context.placeReadable(*args.path);
        // The open is only a probe and its result is discarded. Just std::system_error is
        // swallowed; any other exception leaves execute.
        try {
            // ripgrep would wait on a FIFO until its time-out: refused by name instead.
            (void)ToolContext::openPlacedForReading(placement, *args.path);
        } catch (const std::system_error &) {
            // Missing or unreadable: ripgrep says so in its own words.
        }
        // Uses the placed location, not the model's text, and the same working directory that the
        // run below starts in.
        args.path = searchedPath(placement.location, context.workingDirectory);
    }
    Subprocess::Options options = ripgrepRunOptions(context, kTimeoutSeconds);
    const Subprocess::Output run
        = co_await Subprocess::run(u"/usr/bin/env"_s, ripgrepArguments(args), context.workingDirectory, std::move(options));
    // Default options: the kOutputCap limit, with "./" stripped.
    co_return ripgrepResult(run, {});
}

} // namespace pellox
