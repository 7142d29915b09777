#include "ToolKit/KernelEnv.h"

#include "Support/Paths.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pellox::KernelEnv {

QString venvDirectory()
{
    return Paths::userDataDir() + u"/pyenv"_s;
}

bool isProvisioned()
{
    const QFileInfo python(venvDirectory() + u"/bin/python3"_s);
    return python.isFile() && python.isExecutable();
}

} // namespace pellox::KernelEnv
