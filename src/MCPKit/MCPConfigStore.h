#pragma once

#include "MCPKit/MCPServerConfig.h"

#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// The configured MCP servers: a JSON array of MCPServerConfig rows in
// "pellox/mcp/servers.json". Every change reads the file, changes the rows
// and writes the whole file atomically, so a failed write leaves it as it was.
class MCPConfigStore {
public:
    // `path` defaults to servers.json under MCPPaths::root().
    explicit MCPConfigStore(QString path = defaultPath());

    static QString defaultPath();
    const QString &path() const { return m_path; }

    // The rows in file order. A missing or unreadable file reads as none; a
    // row that does not decode is dropped from the list (but kept in the file
    // when it is rewritten, so nothing the user wrote is lost).
    QList<MCPServerConfig> load() const;
    // The same, with why a file that exists could not be read: while it
    // cannot, every change throws IoError ("Couldn't save: <file> cannot be
    // read (<reason>). …") and the file is left as it is.
    struct Listing {
        QList<MCPServerConfig> servers{};
        std::optional<QString> unreadable{};
    };
    Listing list() const;

    std::optional<MCPServerConfig> get(const QString &id) const;

    // Replaces the row with the same id in place, else appends it. The
    // changes throw IoError when the file cannot be written.
    void upsert(const MCPServerConfig &server);
    // Removes every row with this id; none is no failure.
    void remove(const QString &id);
    // No change for an unknown id.
    void setEnabled(const QString &id, bool enabled);
    void setTrusted(const QString &id, bool trusted);

private:
    QString m_path;
};

} // namespace pellox
