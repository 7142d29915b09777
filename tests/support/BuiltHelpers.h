#pragma once

#include "Support/ChildProcess.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>

// A test program sits in a folder of its own (the build's tests/), so the
// application's way of finding its helpers, beside its own binary, finds none
// here: CTest names the build's helpers in the environment. Run by hand, a test
// program falls back on the build folder one level up.
namespace pellox::test {

inline QString builtHelper(const char *variable, const QString &name)
{
    const QString named = qEnvironmentVariable(variable);
    if (!named.isEmpty())
        return named;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../") + name;
}

// The reaper every command runs under; call once the application object exists.
inline void useBuiltReaper()
{
    ChildProcess::setReaperPath(builtHelper("PELLOX_TEST_REAPER", QStringLiteral("pellox-reaper")));
}

// The tests' own web module (pages, probes), loaded after the engine.
inline QByteArray testWebEngineModule()
{
    return QFile::encodeName(builtHelper("PELLOX_TEST_WEBENGINE_MODULE", QStringLiteral("tests/pellox-test-webengine.so")));
}

} // namespace pellox::test
