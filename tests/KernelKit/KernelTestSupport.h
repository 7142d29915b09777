#pragma once

#include "KernelKit/PythonKernel.h"
#include "support/JsonText.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QTemporaryDir>
#include <chrono>

namespace pellox::test {

// Starting Python (and pandas, matplotlib or plotly in a cell) on a loaded
// machine takes seconds: every kernel wait gets this long.
inline constexpr std::chrono::seconds kKernelWait{120};

// A kernel in a fresh workspace, with a data folder of its own so that no
// private Python environment is found: the kernel runs Debian's python3.
class KernelFixture {
public:
    QTemporaryDir dataHome;
    ScopedEnv xdg{"XDG_DATA_HOME", dataHome.path().toUtf8()};
    TempWorkspace ws;

    ExecResult run(PythonKernel &kernel, const QString &code) const
    {
        return runTask(kernel.execute(code), kKernelWait);
    }
};

} // namespace pellox::test
