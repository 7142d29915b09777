#pragma once

#include <QString>

namespace pellox::MCPSlug {

// A server id or bundle name as a token for ids and tool names: lower-case
// letters and digits (any script), every other run of characters one "_", no
// "_" at either end; "server" when nothing is left.
QString make(const QString &name);

} // namespace pellox::MCPSlug
