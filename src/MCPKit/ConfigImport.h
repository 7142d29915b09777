#pragma once

#include "MCPKit/MCPServerConfig.h"

#include <QByteArrayView>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Brings over the MCP servers of another tool's configuration file (an object
// whose "mcpServers", else "servers", maps names to command lines) as rows of
// source `imported`. Pure: the caller writes the secrets and the rows.
namespace pellox::ConfigImport {

enum class SecretPolicy {
    keepInline,         // every environment entry stays in the row
    moveLikelySecrets,  // non-empty values of secret-looking keys go to the keychain
};

// One keychain write for the caller to make.
struct SecretWrite {
    QString account{};  // Keychain::mcpAccount(row id, key)
    QString value{};
    friend bool operator==(const SecretWrite &, const SecretWrite &) = default;
};

struct Result {
    QList<MCPServerConfig> servers{};  // by server name, ascending
    QList<SecretWrite> secrets{};      // grouped by server, in the same order
    QStringList skipped{};             // one line per entry that cannot run here
};

// Keys that look like they hold a secret, matched anywhere, in any case.
const QRegularExpression &secretPattern();

// Throws DecodeError, naming the place, when the data is not a JSON object or
// a member of the server maps has the wrong type; nothing is imported then.
// `existing` are the stored rows: installed bundles keep their ids, and a row
// that an import replaces passes on its enabled and trusted switches.
Result parse(QByteArrayView data, SecretPolicy secretPolicy, const QList<MCPServerConfig> &existing);

} // namespace pellox::ConfigImport
