#pragma once

#include <QString>

namespace pellox::MCPPaths {

// `$XDG_DATA_HOME/pellox/mcp`: the folder of the MCP configuration. Not created here.
QString root();

// `root()/extensions`: installed bundles, one folder per install id.
QString extensionsRoot();

} // namespace pellox::MCPPaths
