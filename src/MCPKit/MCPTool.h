#pragma once

#include "MCPKit/MCPClient.h"
#include "ToolKit/Tool.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

namespace pellox {

// One tool of a connected MCP server, offered to the agent as its own tool.
// Calls go to the server through its client; a server that has gone away
// makes the call fail with a readable error.
class MCPTool : public Tool {
public:
    // `agentName` comes from agentToolNames, so it is unique and acceptable
    // to every model service.
    MCPTool(std::weak_ptr<MCPClient> client, MCPServerTool tool, QString agentName, bool trusted);

    QString name() const override { return m_agentName; }
    QString description() const override;
    SafetyClass safetyClass() const override { return m_trusted ? SafetyClass::auto_ : SafetyClass::gated; }
    QString parametersJSONSchema() const override;
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    const MCPServerTool &serverTool() const { return m_tool; }

    // The agent tool names for (server slug, tool name) pairs, in order:
    // "mcp__<slug>__<tool>", every character outside A-Z, a-z, 0-9, "_" and
    // "-" made "_", cut to 64 characters, and a name already given made
    // unique with a short suffix (model services refuse anything else).
    static QStringList agentToolNames(const QList<std::pair<QString, QString>> &slugAndToolNames);

    // A server's answer as the agent's result: text content framed as
    // untrusted data, image and audio content as data outputs (and images
    // also for a model that can see them).
    static ToolResult resultFrom(const MCPToolCallResult &call);

private:
    std::weak_ptr<MCPClient> m_client;
    MCPServerTool m_tool;
    QString m_agentName;
    bool m_trusted = false;
};

} // namespace pellox
