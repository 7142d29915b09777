#pragma once

#include "CredentialKit/Credential.h"
#include "CredentialKit/CredentialKeyFiles.h"
#include "CredentialKit/CredentialStore.h"
#include "CredentialKit/IntegrationInstance.h"
#include "CredentialKit/IntegrationStore.h"
#include "CredentialKit/SecretRedactor.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// What the agent's child processes receive of the stored credentials and
// integrations, and what the model is told about them. Credentials and HTTP
// APIs reach children only as proxy addresses and the session's proxy token;
// database drivers get their settings and secrets in the environment, SDKs
// their key in a private file. Every map goes from variable name to value; a
// later step's variable replaces an earlier one of the same name.
namespace pellox::CredentialEnv {

inline constexpr auto tokenEnvVar = "PELLOX_PROXY_TOKEN";

// PELLOX_PROXY_TOKEN, and per credential endpoint its envVar set to
// "http://<host>:<port>/<credential>/<endpoint id>".
QMap<QString, QString> variables(const QList<Credential> &credentials, const QString &host, quint16 port,
                                 const QString &token);

// HTTP APIs as "<NAME>_API" proxy addresses, database settings by the type's
// variable map, credential-file settings as "BIGQUERY_<FIELD>"; no secret.
QMap<QString, QString> integrationVariables(const QList<IntegrationInstance> &instances, const QString &host,
                                            quint16 port, const QString &token);

// The secret fields of variable-surfaced integrations, read from the keychain (blocking).
QMap<QString, QString> integrationSecretEnvVars(const QList<IntegrationInstance> &instances,
                                                const IntegrationStore &store);

// Writes the key of each credential-file integration into `files` and
// points the surfacing's variable at it; an instance without a key, or
// whose file cannot be written, gets no variable. Blocking (keychain).
QMap<QString, QString> writeCredentialFiles(const QList<IntegrationInstance> &instances,
                                            const IntegrationStore &store, CredentialKeyFiles &files);

// Hides what a turn's children hold in the clear from what goes back to the
// model: the secret variables' values (named by variable) and the key files'
// contents (named by integration), with the string values of a JSON key file
// whose names speak of a key, secret or token, as read and as escaped in the file.
SecretRedactor turnRedactor(const QMap<QString, QString> &secretEnvVars, const CredentialKeyFiles &files);

// The same, worked out from a finished environment alone (what a long-lived
// child was given): the integrations' secret variables, and the contents of
// the key files its variables point at.
SecretRedactor environmentRedactor(const QMap<QString, QString> &environment);

// The system prompt's sections; none for an empty list.
std::optional<QString> promptGuidance(const QList<Credential> &credentials);
std::optional<QString> integrationPromptGuidance(const QList<IntegrationInstance> &instances);

// What one turn's tools get of the stored credentials and integrations.
// Adds `incoming` to `into`; a name already there keeps its value, so the
// first map merged wins every clash (a credential's proxied address is never
// replaced by an integration's raw secret of the same name).
void mergeEnvironmentMap(QMap<QString, QString> &into, const QMap<QString, QString> &incoming);

struct TurnSetup {
    // The tool context's extra environment.
    QMap<QString, QString> environment{};
    // For everything the tools' programs print back.
    SecretRedactor redactor{};
    // Appended to the system prompt, each after two line feeds.
    QStringList promptSections{};
    // Whether the proxy serves this turn (false: nothing stored, or it could not start).
    bool proxied = false;
};

} // namespace pellox::CredentialEnv

namespace pellox {
class CredentialProxy;
}

namespace pellox::CredentialEnv {

// The turn's setup: with neither credentials nor integrations stored,
// nothing. Otherwise starts `proxy`, registers `sessionToken` for every
// credential and integration name, and merges the proxy addresses, the
// integration settings and secrets and the key files (written into `files`)
// into the environment; a proxy that cannot start gives no variables at all.
// The guidance sections come either way. Blocking (file and keychain): run
// it off the event loop.
TurnSetup prepareTurn(const CredentialStore &credentials, const IntegrationStore &integrations,
                      CredentialProxy &proxy, const QString &sessionToken, CredentialKeyFiles &files);

} // namespace pellox::CredentialEnv
