/*
 * Reads a JSON file of MCP servers and turns the ones started by a local command into
 * MCPServerConfig rows. Decoding is strict: one wrong-typed member that is read throws DecodeError
 * and nothing is imported, whereas a well-formed remote server is only listed as skipped. parse()
 * then gives each remaining entry an id, splits its environment into inline values and secrets,
 * and carries flags over from an existing row with that id. It stores nothing itself; rows,
 * skipped names and secrets to write are returned together in the Result.
 */
#include "MCPKit/ConfigImport.h"

#include "MCPKit/MCPSlug.h"
#include "Secrets/Keychain.h"
#include "Support/Error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::ConfigImport {

namespace {

// One server as written in the file; a member that was missing or null stays none.
struct Entry {
    std::optional<QString> command{};
    std::optional<QStringList> args{};
    std::optional<QMap<QString, QString>> env{};
    std::optional<QString> url{};
    std::optional<QString> type{};
};

// The place is the quoted path to the value, as in: "mcpServers"."files"."args" must be an array
// of strings. Both texts go into one arg() call, so a "%2" inside a server's name is not taken for
// a placeholder.
[[noreturn]] void wrongType(const QString &where, const QString &expected)
{
    throw DecodeError(u"MCP configuration: %1 must be %2"_s.arg(where, expected));
}

QString quoted(const QString &key)
{
    return u'"' + key + u'"';
}

// Present and not null.
std::optional<QJsonValue> member(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

std::optional<QString> stringMember(const QJsonObject &object, const QString &key, const QString &where)
{
    const auto value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        wrongType(where + u'.' + quoted(key), u"a string"_s);
    return value->toString();
}

// Runs for remote servers too, before runsLocally() sorts them out, so a malformed remote entry
// still fails the import.
Entry entryFromJson(const QJsonValue &json, const QString &where)
{
    if (!json.isObject())
        wrongType(where, u"an object"_s);
    const QJsonObject object = json.toObject();
    Entry entry{
        .command = stringMember(object, u"command"_s, where),
        .url = stringMember(object, u"url"_s, where),
        .type = stringMember(object, u"type"_s, where),
    };
    if (const auto args = member(object, u"args"_s)) {
        const QString place = where + u".\"args\""_s;
        if (!args->isArray())
            wrongType(place, u"an array of strings"_s);
        entry.args.emplace();
        for (const QJsonValue &arg : args->toArray()) {
            if (!arg.isString())
                wrongType(place, u"an array of strings"_s);
            entry.args->append(arg.toString());
        }
    }
    if (const auto env = member(object, u"env"_s)) {
        if (!env->isObject())
            wrongType(where + u".\"env\""_s, u"an object of strings"_s);
        entry.env.emplace();
        const QJsonObject variables = env->toObject();
        for (auto it = variables.begin(); it != variables.end(); ++it) {
            if (!it->isString())
                wrongType(where + u".\"env\"."_s + quoted(it.key()), u"a string"_s);
            entry.env->insert(it.key(), it->toString());
        }
    }
    return entry;
}

QList<std::pair<QString, Entry>> entriesFromJson(const QJsonValue &json, const QString &key)
{
    if (!json.isObject())
        wrongType(quoted(key), u"an object"_s);
    const QJsonObject servers = json.toObject();
    QList<std::pair<QString, Entry>> entries;
    for (auto it = servers.begin(); it != servers.end(); ++it)
        entries.append({it.key(), entryFromJson(it.value(), quoted(key) + u'.' + quoted(it.key()))});
    // Fixes the order of the rows and skipped names by server name, whatever the order in the
    // file. The comparison is case-sensitive: "Zed" comes before "abc".
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return entries;
}

// A missing type passes, since an empty optional differs from both strings; so does a type such as
// "stdio". A url rules the entry out even when it is an empty string or a command stands beside
// it.
bool runsLocally(const Entry &entry)
{
    return entry.command && !entry.command->isEmpty() && entry.type != u"sse"_s && entry.type != u"http"_s &&
           !entry.url;
}

} // namespace

// Matches anywhere in the name and in either case, so "github_token" and "API_URL" both count. The
// expression is built once, on the first call.
const QRegularExpression &secretPattern()
{
    static const QRegularExpression pattern(u"(KEY|TOKEN|SECRET|PASSWORD|PASSWD|API|CREDENTIAL|AUTH)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

Result parse(QByteArrayView data, SecretPolicy secretPolicy, const QList<MCPServerConfig> &existing)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(u"MCP configuration: not JSON: %1 at offset %2"_s.arg(error.errorString(), QString::number(error.offset)));
    if (!document.isObject())
        throw DecodeError(u"MCP configuration: expected an object"_s);
    const QJsonObject file = document.object();

    // Both maps are checked as the file is decoded; only one is imported.
    QList<std::pair<QString, Entry>> mcpServers;
    QList<std::pair<QString, Entry>> servers;
    // The choice below depends on this member being present, not on what it holds: an empty
    // "mcpServers" object imports nothing even if "servers" has entries, while a null one lets
    // "servers" be used.
    const auto mcpServersJson = member(file, u"mcpServers"_s);
    if (mcpServersJson)
        mcpServers = entriesFromJson(*mcpServersJson, u"mcpServers"_s);
    if (const auto serversJson = member(file, u"servers"_s))
        servers = entriesFromJson(*serversJson, u"servers"_s);
    const QList<std::pair<QString, Entry>> &entries = mcpServersJson ? mcpServers : servers;

    // Bundle ids are kept from imported rows: when a bundle already has the id "files", an entry
    // whose slug is "files" becomes "files-imported". The id must be final before the environment
    // is split, because the keychain account is made from it.
    QSet<QString> bundleIds;
    for (const MCPServerConfig &row : existing) {
        if (row.isBundle())
            bundleIds.insert(row.id);
    }

    Result result;
    for (const auto &[name, entry] : entries) {
        if (!runsLocally(entry)) {
            result.skipped.append(name + u" (remote/SSE \u2014 stdio only)"_s);
            continue;
        }
        QString id = MCPSlug::make(name);
        if (bundleIds.contains(id))
            id += u"-imported"_s;

        // With moveLikelySecrets, API_KEY=abc and PORT=80 give the secret key API_KEY, a
        // SecretWrite holding "abc", and PORT alone inline. The row itself then has only the
        // secret's name. An empty value stays inline whatever its name, and under another policy
        // both variables do.
        QMap<QString, QString> inlineEnv;
        QStringList secretKeys;
        const QMap<QString, QString> env = entry.env.value_or(QMap<QString, QString>());
        for (auto it = env.begin(); it != env.end(); ++it) {
            const bool moved = secretPolicy == SecretPolicy::moveLikelySecrets && !it.value().isEmpty() &&
                               secretPattern().match(it.key()).hasMatch();
            if (moved) {
                secretKeys.append(it.key());
                result.secrets.append(SecretWrite{.account = Keychain::mcpAccount(id, it.key()), .value = it.value()});
            } else {
                inlineEnv.insert(it.key(), it.value());
            }
        }

        // Importing again keeps the enabled and trusted flags of the row with this id, while
        // command, arguments and environment come from the file. A new row starts enabled and not
        // trusted.
        const auto previous = std::find_if(existing.begin(), existing.end(),
                                           [&](const MCPServerConfig &row) { return row.id == id; });
        const bool found = previous != existing.end();
        result.servers.append(MCPServerConfig{
            .id = id,
            .name = name,
            .source = MCPServerConfig::Imported{},
            .enabled = found ? previous->enabled : true,
            .trusted = found ? previous->trusted : false,
            .command = entry.command,
            .args = entry.args.value_or(QStringList()),
            .env = inlineEnv.isEmpty() ? std::nullopt : std::optional(inlineEnv),
            .secretKeys = secretKeys.isEmpty() ? std::nullopt : std::optional(secretKeys),
        });
    }
    return result;
}

} // namespace pellox::ConfigImport
