/*
 * Locates, activates and creates the private Python environment without keeping state: python,
 * activation and provision each ask isProvisioned afresh, so an environment that provision has
 * made is picked up by the next call.
 */
#include "ToolKit/KernelEnv.h"

#include "Support/Error.h"
#include "Support/Paths.h"
#include "ToolKit/Subprocess.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pellox::KernelEnv {

QString venvDirectory()
{
    return Paths::userDataDir() + u"/pyenv"_s;
}

bool isProvisioned()
{
    // Both tests follow symbolic links, which a venv's python3 often is: a link whose target is
    // gone counts as not provisioned.
    const QFileInfo python(venvDirectory() + u"/bin/python3"_s);
    return python.isFile() && python.isExecutable();
}

Interpreter python()
{
    if (isProvisioned())
        return {venvDirectory() + u"/bin/python3"_s};
    return {QString::fromLatin1(systemPython)};
}

QMap<QString, QString> activation(const QString &inheritedPath)
{
    if (!isProvisioned())
        return {};
    const QString venv = venvDirectory();
    return {{u"PATH"_s, venv + u"/bin:"_s + inheritedPath}, {u"VIRTUAL_ENV"_s, venv}};
}

QCoro::Task<> provision()
{
    if (isProvisioned())
        co_return;
    const QString venv = venvDirectory();
    const QString parent = QFileInfo(venv).path();
    // mkpath also succeeds when the folder exists already; it has to be there first because the
    // interpreter is run in it.
    if (!QDir().mkpath(parent))
        throw IoError(u"cannot create the folder of the Python environment: "_s + parent);
    const QStringList arguments{u"-m"_s, u"venv"_s, u"--system-site-packages"_s, venv};
    // Built beforehand: g++ 12 cannot keep a braced list alive across co_await.
    Subprocess::Options options{.timeoutSeconds = 300};
    const Subprocess::Output run = co_await Subprocess::run(QString::fromLatin1(systemPython), arguments, parent,
                                                            std::move(options));
    // A zero exit status is not enough: without an executable bin/python3, python() would go on
    // returning the system interpreter.
    if (run.exitCode != 0 || !isProvisioned()) {
        // Standard error is preferred, then standard output; when both are blank the message gives
        // the exit status instead.
        const QString why = run.standardError.trimmed().isEmpty() ? run.standardOutput.trimmed()
                                                                  : run.standardError.trimmed();
        throw IoError(u"cannot create the Python environment at "_s + venv + u": "_s
                      + (why.isEmpty() ? u"exit status "_s + QString::number(run.exitCode) : why));
    }
}

} // namespace pellox::KernelEnv
