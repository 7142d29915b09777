/*
 * Turns a stored server row into a LaunchSpec ready to start, or into a ResolveError that says why
 * it cannot start. The row's source picks the path: a bundle is read from its installed manifest,
 * with user values filled into the templates, while other rows use their own command, arguments
 * and environment. Both paths fetch secrets through the lookup passed in, find the program through
 * MCPEnv and end in makeSpec. Nothing is cached, so each call reads the manifest and the secrets
 * afresh.
 */
#include "MCPKit/LaunchSpecResolver.h"

#include "MCPKit/MCPSlug.h"
#include "Secrets/Keychain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

template<class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Clang 16 does not deduce an aggregate's template arguments by itself.
template<class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

QString numberText(double value)
{
    // Integral values inside the 64-bit range read as integers ("8080", not
    // "8080.0"); anything else, infinities included, as the shortest text
    // that reads back as the same double.
    constexpr double int64Limit = 9223372036854775808.0;  // 2^63
    // The range is half open because 2^63 is itself a double but does not fit qint64, while -2^63
    // does. So 3.0 gives "3" and 0.5 gives "0.5".
    if (std::isfinite(value) && value == std::round(value) && value >= -int64Limit && value < int64Limit)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// "/usr/bin/node" gives "node"; a command without a slash comes back whole.
QString lastComponent(const QString &command)
{
    return command.section(u'/', -1);
}

// Flags and numbers become text because substitution values are either a string or a list. The
// result is never empty, even for an empty string, so a stored empty text still counts as set.
std::optional<TemplateSubstitution::ConfigValue> storedToConfigValue(const MCPServerConfig::ConfigStoredValue &stored)
{
    return std::visit(Overloaded{
                          [](const QString &text) -> TemplateSubstitution::ConfigValue { return text; },
                          [](const QStringList &list) -> TemplateSubstitution::ConfigValue { return list; },
                          [](bool flag) -> TemplateSubstitution::ConfigValue {
                              return flag ? u"true"_s : u"false"_s;
                          },
                          [](double number) -> TemplateSubstitution::ConfigValue { return numberText(number); },
                      },
                      stored);
}

// The last step of both paths. The slug comes from the row's id, not its name, so renaming a row
// leaves its slug as it was. Only the server's own variables are passed in; childEnv builds the
// complete environment around them.
LaunchSpec makeSpec(const MCPServerConfig &config, const QString &command, const QStringList &args,
                    const QMap<QString, QString> &ownEnv, const QString &cwd)
{
    return LaunchSpec{
        .id = config.id,
        .slug = MCPSlug::make(config.id),
        .displayName = config.name,
        .command = command,
        .args = args,
        .env = MCPEnv::childEnv(ownEnv),
        .cwd = cwd,
        .trusted = config.trusted,
        .enabled = config.enabled,
    };
}

} // namespace

QString ResolveError::description() const
{
    // The visitor has no catch-all case, so a new alternative in `reason` does not compile until
    // it gets a text here.
    return std::visit(
        Overloaded{
            [](const NeedsConfig &e) { return u"needs configuration: "_s + e.keys.join(u", "_s); },
            [](const RuntimeMissing &e) {
                return u"needs "_s + toString(e.runtime) + u" \u2014 install it to use this server"_s;
            },
            [](const ManifestMissing &e) { return u"bundle manifest missing at "_s + e.path; },
            [](const InvalidManifest &e) { return u"invalid manifest: "_s + e.message; },
            [](const DisallowedCommand &e) {
                return u"refused to launch "_s + e.command +
                       u": MCP commands must be a known runtime (node, npx, uvx, python)"_s;
            },
            [](const NoCommand &) { return u"no command configured"_s; },
        },
        reason);
}

namespace LaunchSpecResolver {

Outcome resolveLaunchSpec(const MCPServerConfig &config, const SecretLookup &secret, const MCPEnv &env)
{
    if (const auto *bundle = std::get_if<MCPServerConfig::Bundle>(&config.source))
        return resolveBundle(config, bundle->installDir, secret, env);
    return resolveCommandSource(config, secret, env);
}

Outcome resolveBundle(const MCPServerConfig &config, const QString &installDir, const SecretLookup &secret,
                      const MCPEnv &env)
{
    const QString manifestPath = QDir(installDir).filePath(u"manifest.json"_s);
    QFile file(manifestPath);
    // A file that cannot be opened and a folder of that name are both reported as a missing
    // manifest.
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(manifestPath).isDir())
        return ResolveError{.reason = ResolveError::ManifestMissing{.path = manifestPath}};
    BundleManifest manifest;
    try {
        manifest = BundleManifest::decode(file.readAll());
    } catch (const Error &) {
        // The decoder's own message is dropped; the user sees this fixed text.
        return ResolveError{.reason = ResolveError::InvalidManifest{.message = u"could not decode manifest.json"_s}};
    }

    const BundleManifest::MCPConfig launch = manifest.server.mcpConfig.forCurrentPlatform();

    QMap<QString, TemplateSubstitution::ConfigValue> values;
    QStringList missing;
    for (auto it = manifest.userConfig.begin(); it != manifest.userConfig.end(); ++it) {
        const QString &key = it.key();
        const BundleManifest::UserConfigField &field = it.value();
        std::optional<TemplateSubstitution::ConfigValue> value;
        if (field.sensitive) {
            // Sensitive values live only in the keychain; the row's stored
            // values are never read for them.
            if (const auto stored = secret(Keychain::mcpAccount(config.id, key)); stored && !stored->isEmpty())
                value = *stored;
        } else if (config.userConfigValues && config.userConfigValues->contains(key)) {
            value = storedToConfigValue(config.userConfigValues->value(key));
        }
        // The default also serves sensitive fields, whose empty keychain value counts as unset. A
        // default that is an object or null converts to none, so a required field with such a
        // default still ends up in `missing`.
        if (!value && field.defaultValue)
            value = jsonToConfigValue(*field.defaultValue);
        if (value)
            values.insert(key, *value);
        else if (field.required)
            missing.append(key);
    }
    // Checked after the whole loop, so the user learns of all missing keys at once, and before any
    // template is expanded with gaps.
    if (!missing.isEmpty()) {
        missing.sort();
        return ResolveError{.reason = ResolveError::NeedsConfig{.keys = missing}};
    }

    const TemplateSubstitution::Context context{.dirname = installDir, .home = QDir::homePath(), .userConfig = values};
    const QString command = TemplateSubstitution::expand(launch.command, context);
    const QStringList args = TemplateSubstitution::expandArgs(launch.args, context);
    const QMap<QString, QString> ownEnv = TemplateSubstitution::expandEnv(launch.env, context);

    // The checks run on the expanded command, so text that a user value puts into it is judged
    // too. The order sets which error is seen: an empty command first, then a name outside the
    // allowed runtimes, and only then a runtime that was not found.
    if (command.isEmpty())
        return ResolveError{.reason = ResolveError::NoCommand{}};
    if (!MCPEnv::allowedRuntimeNames().contains(lastComponent(command)))
        return ResolveError{.reason = ResolveError::DisallowedCommand{.command = command}};
    const auto resolved = env.resolveCommand(command);
    if (!resolved)
        return ResolveError{
            .reason = ResolveError::RuntimeMissing{.runtime = runtimeHint(command, manifest.server.type)}};
    // Bundles run inside their install folder, whereas command rows run in the home folder.
    return makeSpec(config, *resolved, args, ownEnv, installDir);
}

// The row's command and arguments are used literally: no templates are expanded, and the list of
// allowed runtime names applies to bundles only.
Outcome resolveCommandSource(const MCPServerConfig &config, const SecretLookup &secret, const MCPEnv &env)
{
    const QString command = config.command.value_or(QString());
    if (command.isEmpty())
        return ResolveError{.reason = ResolveError::NoCommand{}};
    const auto resolved = env.resolveCommand(command);
    if (!resolved)
        return ResolveError{
            .reason = ResolveError::RuntimeMissing{.runtime = runtimeHint(command, BundleManifest::Server::Kind::node)}};

    QMap<QString, QString> ownEnv = config.env.value_or(QMap<QString, QString>());
    // Secrets go in after the plain entries, so a keychain value replaces an inline one of the
    // same key. A listed key with nothing stored leaves the inline entry, if there is one, as it
    // is.
    for (const QString &key : config.secretKeys.value_or(QStringList())) {
        // An empty stored value is still the user's value here.
        if (const auto stored = secret(Keychain::mcpAccount(config.id, key)))
            ownEnv.insert(key, *stored);
    }
    return makeSpec(config, *resolved, config.args.value_or(QStringList()), ownEnv, QDir::homePath());
}

std::optional<TemplateSubstitution::ConfigValue> jsonToConfigValue(const JSONValue &value)
{
    if (const bool *flag = value.asBool())
        return *flag ? u"true"_s : u"false"_s;
    if (const double *number = value.asNumber())
        return numberText(*number);
    if (const QString *text = value.asString())
        return *text;
    if (const JSONValue::Array *array = value.asArray()) {
        QStringList list;
        for (const JSONValue &element : *array) {
            // Nested arrays are left out, which also guarantees that each converted item is a
            // string for the std::get below. Objects and null become empty strings and keep their
            // place: [1, [2], null, true] gives "1", "", "true".
            if (element.asArray())
                continue;
            const auto item = jsonToConfigValue(element);
            list.append(item ? std::get<QString>(*item) : QString());
        }
        return list;
    }
    return std::nullopt;
}

// The command's name decides first, and the server type matters only for other names:
// "/opt/tools/run" gives python for a python server and node for every other type.
MCPEnv::Runtime runtimeHint(const QString &command, BundleManifest::Server::Kind type)
{
    const QString name = lastComponent(command);
    if (name == u"npx")
        return MCPEnv::Runtime::npx;
    if (name == u"node")
        return MCPEnv::Runtime::node;
    if (name == u"uvx")
        return MCPEnv::Runtime::uvx;
    if (name == u"python" || name == u"python3")
        return MCPEnv::Runtime::python;
    return type == BundleManifest::Server::Kind::python ? MCPEnv::Runtime::python : MCPEnv::Runtime::node;
}

} // namespace LaunchSpecResolver

} // namespace pellox
