#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace pellox {

// Everything needed to start one MCP server: the resolved program, its final
// arguments (passed as a list, never through a shell), its complete
// environment and working folder, and the names its tools are shown under.
struct LaunchSpec {
    QString id{};           // the server row's id
    QString slug{};         // MCPSlug::make(id): the token in "mcp__<slug>__<tool>"
    QString displayName{};  // the row's name
    QString command{};      // absolute path of the program
    QStringList args{};
    QMap<QString, QString> env{};  // complete: the child inherits nothing else
    QString cwd{};                 // absolute path of the working folder
    bool trusted = false;
    bool enabled = true;

    friend bool operator==(const LaunchSpec &, const LaunchSpec &) = default;
};

} // namespace pellox
