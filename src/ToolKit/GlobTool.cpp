/*
 * Answers a file-listing call with one ripgrep run: execute decodes the JSON arguments,
 * ripgrepArguments builds the command line, and SearchTool's helpers supply the run options and
 * turn the output into the result.
 */
#include "ToolKit/GlobTool.h"

#include "ToolKit/ModelTextBudget.h"
#include "ToolKit/SearchTool.h"
#include "ToolKit/Subprocess.h"

using namespace Qt::StringLiterals;

namespace pellox {

GlobTool::Args GlobTool::Args::decode(const ArgReader &in)
{
    return Args{in.required<QString>(u"pattern")};
}

QString GlobTool::name() const
{
    return u"glob"_s;
}

QString GlobTool::description() const
{
    return u"List files matching a glob (e.g. '**/*.swift'), newest-modified first. Uses ripgrep."_s;
}

QString GlobTool::parametersJSONSchema() const
{
    return u"{\"type\":\"object\",\"properties\":{\n"
           u"  \"pattern\":{\"type\":\"string\",\"description\":\"Glob pattern\"}\n"
           u"},\"required\":[\"pattern\"]}"_s;
}

QStringList GlobTool::ripgrepArguments(const QString &pattern)
{
    // --no-config: a user's ripgrep configuration must not change what the model sees.
    QStringList arguments{u"rg"_s, u"--no-config"_s, u"--files"_s, u"--hidden"_s, u"--sortr"_s, u"modified"_s,
                          u"-g"_s, pattern};
    for (const QString &name : SearchTool::excludedDirs())
        arguments << u"--glob"_s << u"!"_s + name;
    return arguments;
}

QCoro::Task<ToolResult> GlobTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    Subprocess::Options options = SearchTool::ripgrepRunOptions(context, kTimeoutSeconds);
    const Subprocess::Output run
        = co_await Subprocess::run(u"/usr/bin/env"_s, ripgrepArguments(args.pattern), context.workingDirectory, std::move(options));
    // With no path argument ripgrep lists names without a leading "./", so there is nothing to
    // strip.
    co_return SearchTool::ripgrepResult(run, {.cap = kOutputCap, .stripDotSlash = false});
}

} // namespace pellox
