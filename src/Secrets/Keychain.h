#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// The one place secrets are kept: items of the Secret Service (through
// libsecret; exists() through Qt's D-Bus), all under one service name, one
// account name per secret. The calls are synchronous and block their thread
// for at most `callTimeout`: call them from worker threads; code on the event
// loop runs them through QtConcurrent::run. None asks to unlock anything and
// none throws: a locked collection, a missing service or a denied access read
// as "nothing" or false.
// Items carry only the attributes `service` and `account` as far as look-ups
// are concerned, so `secret-tool` reads and writes the same items.
namespace pellox::Keychain {

inline constexpr auto service = "co.brennwick.pellox";

// Each call gives up (reading as a failure) when the service has not answered
// within this time.
inline constexpr std::chrono::seconds callTimeout{10};

// The model back-end keys and the account-service session token.
inline constexpr auto openRouterAccount = "openrouter_api_key";
inline constexpr auto openAIAccount = "openai_api_key";
inline constexpr auto anthropicAccount = "anthropic_api_key";
inline constexpr auto geminiAccount = "gemini_api_key";
inline constexpr auto gatewayAccount = "gateway_api_key";
inline constexpr auto backendTokenAccount = "backend_session_token";

// Derived account names. In the two-part names the first part has '%' and
// '_' escaped ("%25", "%5F") so that the first '_' after it always separates
// the parts: "a_b" + "c" and "a" + "b_c" name different items, while names
// whose first part has neither character read as they always did.
QString mcpAccount(const QString &serverId, const QString &key);
QString credentialAccount(const QString &name);
QString integrationAccount(const QString &name, const QString &field);

// The secret of the account, or nothing: a missing item, a locked
// collection, an unreachable service and data that is not UTF-8 all read alike.
std::optional<QString> get(const QString &account);

// The values of every unlocked item under the service, whatever its account:
// every secret the application stores (back-end keys, credentials,
// integrations, MCP servers), for hiding them from logs and reports. Empty
// when the service cannot be reached.
QStringList storedSecrets();

// Whether an unlocked item of the account exists (its data need not be UTF-8).
bool exists(const QString &account);

// Removes any item of the account, then stores `value` in the default
// collection. True when the account now holds `value`, or when an empty
// `value` left it without an item.
bool set(const QString &value, const QString &account);

// Removes every unlocked item of the account; a missing one is no failure.
void remove(const QString &account);

} // namespace pellox::Keychain
