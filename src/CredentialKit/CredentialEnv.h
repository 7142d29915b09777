#pragma once

#include "CredentialKit/Credential.h"
#include "CredentialKit/CredentialKeyFiles.h"
#include "CredentialKit/IntegrationInstance.h"
#include "CredentialKit/IntegrationStore.h"
#include "CredentialKit/SecretRedactor.h"

#include <QList>
#include <QMap>
#include <QString>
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

// The system prompt's sections; none for an empty list.
std::optional<QString> promptGuidance(const QList<Credential> &credentials);
std::optional<QString> integrationPromptGuidance(const QList<IntegrationInstance> &instances);

} // namespace pellox::CredentialEnv
