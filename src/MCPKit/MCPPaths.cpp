#include "MCPKit/MCPPaths.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pellox::MCPPaths {

QString root()
{
    // Support's userDataDir() would create the folder; this getter must not.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/pellox/mcp"_s;
}

QString extensionsRoot()
{
    return root() + u"/extensions"_s;
}

} // namespace pellox::MCPPaths
