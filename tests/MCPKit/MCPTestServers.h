#pragma once

#include "MCPKit/LaunchSpec.h"
#include "MCPKit/MCPEnv.h"
#include "MCPKit/MCPSlug.h"

#include "support/Deadlines.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace pellox::test {

// The entry file of an MCP server package pinned in the project's package.json.
inline QString mcpPackageEntry(const QString &package)
{
    return QDir::cleanPath(testData(u"../../node_modules/@modelcontextprotocol/"_qs + package + u"/dist/index.js"_qs));
}

// A launch of `script` with node, as the resolver would make it.
inline LaunchSpec nodeServer(const QString &id, const QString &script, const QStringList &args = {},
                             const QMap<QString, QString> &env = {})
{
    const QString node = QStandardPaths::findExecutable(u"node"_qs);
    return LaunchSpec{.id = id,
                      .slug = MCPSlug::make(id),
                      .displayName = id,
                      .command = node,
                      .args = QStringList{script} + args,
                      .env = MCPEnv::childEnv(env),
                      .cwd = QDir::tempPath()};
}

inline LaunchSpec everythingServer(const QString &id = u"everything"_qs)
{
    return nodeServer(id, mcpPackageEntry(u"server-everything"_qs), {u"stdio"_qs});
}

inline LaunchSpec edgeServer(const QString &id = u"edge"_qs)
{
    return nodeServer(id, testData(u"MCPKit/edge-server.mjs"_qs));
}

// The one waiting helper with the MCP servers' generous default: they start
// through node and npx.
inline bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    return eventually(done, timeout);
}

} // namespace pellox::test
