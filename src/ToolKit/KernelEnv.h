#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

// The private Python environment that commands and the kernel share.
namespace pellox::KernelEnv {

// "pyenv" in the application's data folder; whether or not it exists.
QString venvDirectory();

// "bin/python3" inside it exists and is executable; checked on each call.
bool isProvisioned();

// Debian's interpreter, named by its path: another python3 without Debian's
// packages may come first on the search path.
inline constexpr auto systemPython = "/usr/bin/python3";

struct Interpreter {
    QString executable;
    QStringList prefixArguments{};
};

// The environment's bin/python3 when it is executable, else Debian's own.
Interpreter python();

// What puts the environment first for a program: PATH (its bin folder
// before `inheritedPath`) and VIRTUAL_ENV; nothing when it is not provisioned.
QMap<QString, QString> activation(const QString &inheritedPath);

// Creates the environment with Debian's interpreter, seeing Debian's
// packages (pandas, matplotlib, plotly, scipy) so that they serve without a
// package index. Does nothing when it is provisioned already; throws
// IoError with the interpreter's message when it cannot be created.
QCoro::Task<> provision();

} // namespace pellox::KernelEnv
