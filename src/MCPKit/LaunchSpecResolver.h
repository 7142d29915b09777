#pragma once

#include "MCPKit/BundleManifest.h"
#include "MCPKit/LaunchSpec.h"
#include "MCPKit/MCPEnv.h"
#include "MCPKit/MCPServerConfig.h"
#include "MCPKit/TemplateSubstitution.h"
#include "NotebookKit/JSONValue.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

namespace pellox {

// Why a configured server cannot start. A value, never thrown.
struct ResolveError {
    struct NeedsConfig {
        QStringList keys{};  // sorted
        friend bool operator==(const NeedsConfig &, const NeedsConfig &) = default;
    };
    struct RuntimeMissing {
        MCPEnv::Runtime runtime = MCPEnv::Runtime::node;
        friend bool operator==(const RuntimeMissing &, const RuntimeMissing &) = default;
    };
    struct ManifestMissing {
        QString path{};
        friend bool operator==(const ManifestMissing &, const ManifestMissing &) = default;
    };
    struct InvalidManifest {
        QString message{};
        friend bool operator==(const InvalidManifest &, const InvalidManifest &) = default;
    };
    struct DisallowedCommand {
        QString command{};
        friend bool operator==(const DisallowedCommand &, const DisallowedCommand &) = default;
    };
    struct NoCommand {
        friend bool operator==(const NoCommand &, const NoCommand &) = default;
    };

    std::variant<NeedsConfig, RuntimeMissing, ManifestMissing, InvalidManifest, DisallowedCommand, NoCommand> reason =
        NoCommand{};

    QString description() const;
    friend bool operator==(const ResolveError &, const ResolveError &) = default;
};

namespace LaunchSpecResolver {

// A keychain read: the value stored under an account name, or none.
using SecretLookup = std::function<std::optional<QString>(const QString &account)>;

using Outcome = std::variant<LaunchSpec, ResolveError>;

// A stored row as a launch: bundles from their installed manifest (only a
// known runtime may be launched), imported and manual rows from their command.
// The environment is MCPEnv::childEnv of the server's own variables, so the
// back-end keys of this process never reach a server.
Outcome resolveLaunchSpec(const MCPServerConfig &config, const SecretLookup &secret, const MCPEnv &env);

Outcome resolveBundle(const MCPServerConfig &config, const QString &installDir, const SecretLookup &secret,
                      const MCPEnv &env);
Outcome resolveCommandSource(const MCPServerConfig &config, const SecretLookup &secret, const MCPEnv &env);

// A manifest default as a substitution value: booleans and numbers as text,
// arrays as lists; objects and null give none.
std::optional<TemplateSubstitution::ConfigValue> jsonToConfigValue(const JSONValue &value);

// The runtime to ask the user to install when `command` is not found.
MCPEnv::Runtime runtimeHint(const QString &command, BundleManifest::Server::Kind type);

} // namespace LaunchSpecResolver

} // namespace pellox
