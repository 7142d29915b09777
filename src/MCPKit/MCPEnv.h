#pragma once

#include "Support/RawValue.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// Where MCP server commands are looked up, and the environment they start with.
struct MCPEnv {
    enum class Runtime { node, npx, uvx, python };
    using Environment = QMap<QString, QString>;

    // Ordered folders searched for commands.
    QStringList searchPaths{};

    // The process-wide instance, made on first use from the process's own
    // environment.
    static const MCPEnv &live();

    // The search folders for a user: the system folders, ~/.local/bin and the
    // version managers' shims (where node, npx, uvx and python usually live on
    // Linux), then `pathVariable`'s entries; later duplicates removed. Not the
    // private Python environment, which sandboxed commands may write.
    static MCPEnv forUser(const QString &home, const QString &pathVariable);

    // The base names a bundle may launch: the runtimes and "python3".
    static const QSet<QString> &allowedRuntimeNames();

    // The absolute path of an executable file for `command`, else none.
    std::optional<QString> resolveCommand(const QString &command) const;

    // The complete environment of a child: `base` (the process's own when not
    // given) with PATH led by the command folders, HOME filled in when
    // missing, the back-end API keys left out, then every `given` entry over it.
    static Environment childEnv(const Environment &given);
    static Environment childEnv(const Environment &given, const Environment &base, const QString &home);
};

constexpr CaseTexts<MCPEnv::Runtime, 4> rawValues(MCPEnv::Runtime)
{
    using R = MCPEnv::Runtime;
    return {{{R::node, u"node"}, {R::npx, u"npx"}, {R::uvx, u"uvx"}, {R::python, u"python"}}};
}

} // namespace pellox
