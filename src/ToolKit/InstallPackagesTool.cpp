#include "ToolKit/InstallPackagesTool.h"

#include "ToolKit/BashTool.h"
#include "ToolKit/KernelEnv.h"
#include "ToolKit/ModelTextBudget.h"
#include "ToolKit/Subprocess.h"
#include "ToolKit/ToolDeclarations.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellox {

InstallPackagesTool::Args InstallPackagesTool::Args::decode(const ArgReader &in)
{
    return Args{in.required<QStringList>(u"packages")};
}

InstallPackagesTool::InstallPackagesTool()
    : DeclaredTool(ToolDeclarations::installPackages())
{
}

bool InstallPackagesTool::isRequirement(const QString &text)
{
    // PEP 508's name, extras and version clauses, and nothing else: no leading
    // "-" (an option), no "/", ":" or "@" (a path, an address, a direct
    // reference), no ";" (markers).
    static const QRegularExpression requirement(
        uR"(^\s*[A-Za-z0-9](?:[A-Za-z0-9._-]*[A-Za-z0-9])?)"
        uR"((?:\s*\[\s*[A-Za-z0-9][A-Za-z0-9._-]*(?:\s*,\s*[A-Za-z0-9][A-Za-z0-9._-]*)*\s*\])?)"
        uR"((?:\s*(?:===|==|!=|~=|>=|<=|>|<)\s*[A-Za-z0-9][A-Za-z0-9.*+!_-]*)"
        uR"((?:\s*,\s*(?:===|==|!=|~=|>=|<=|>|<)\s*[A-Za-z0-9][A-Za-z0-9.*+!_-]*)*)?\s*$)"_s);
    return requirement.match(text).hasMatch();
}

QStringList InstallPackagesTool::pipArguments(const QStringList &packages)
{
    QStringList arguments{u"-m"_s, u"pip"_s, u"install"_s, u"--disable-pip-version-check"_s, u"--no-input"_s, u"--"_s};
    for (const QString &package : packages)
        arguments << package.trimmed();
    return arguments;
}

QCoro::Task<ToolResult> InstallPackagesTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    if (args.packages.isEmpty())
        throw ToolError::badArguments(u"'packages' is empty: name at least one package to install"_s);
    for (const QString &package : args.packages) {
        if (!isRequirement(package))
            throw ToolError::badArguments(
                u"'"_s + package
                + u"' is not a package name or version specifier (such as \"plotly\" or \"scikit-learn==1.5\"); "
                  u"options, paths and URLs are not accepted. Nothing was installed."_s);
    }

    const QString venv = KernelEnv::venvDirectory();
    if (!KernelEnv::isProvisioned())
        co_return ToolResult::text(u"The Python environment is not set up yet ("_s + venv
                                       + u" has no executable bin/python3), so nothing was installed."_s,
                                   {.isError = true});

    // pip may build a source package, which runs its setup code: it gets
    // neither the back-end keys nor the workspace as its folder (where a
    // folder named like the package could be taken for it).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> overrides;
    for (auto it = context.extraEnv.cbegin(); it != context.extraEnv.cend(); ++it)
        overrides.insert(it.key(), it.value());
    for (const QString &name : BashTool::backendKeyVariables()) {
        environment.remove(name);
        overrides.remove(name);
    }
    overrides.insert(u"VIRTUAL_ENV"_s, venv);
    overrides.insert(u"PATH"_s, venv + u"/bin:"_s
                                    + overrides.value(u"PATH"_s, environment.value(u"PATH"_s, u"/usr/bin:/bin"_s)));

    // pip, and the build code of a source package, run inside the session's
    // sandbox with the network on and the environment writable: nothing run
    // outside it may come from a folder sandboxed commands can write.
    std::optional<SandboxProfile> sandbox = context.sandboxProfile;
    if (sandbox) {
        sandbox->allowsNetwork = true;
        const QString real = QFileInfo(venv).canonicalFilePath();
        if (!real.isEmpty() && !sandbox->writableRoots.contains(real))
            sandbox->writableRoots.append(real);
    }
    Subprocess::Options options{.environment = environment, .timeoutSeconds = kTimeoutSeconds,
                                .cancel = context.cancel, .sandbox = std::move(sandbox), .extraEnv = overrides};
    const QStringList arguments = pipArguments(args.packages);
    const Subprocess::Output run = co_await Subprocess::run(venv + u"/bin/python3"_s, arguments, venv, std::move(options));

    // A package's build may print what the turn's environment holds.
    QString text = context.redacted(run.standardOutput);
    if (!run.standardError.isEmpty())
        text += u"\n[stderr]\n"_s + context.redacted(run.standardError);
    text = ModelTextBudget::cap(text, kOutputCap);
    if (run.cancelled)
        text += u"\n[stopped: the installation was interrupted]"_s;
    text += u"\n[exit "_s + QString::number(run.exitCode) + u"]"_s;
    co_return ToolResult::text(text, {.isError = run.exitCode != 0, .isRecoverableError = run.timedOut});
}

} // namespace pellox
