#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace pellox {

// One configured MCP server: a row of "servers.json". Stored in the tagged
// union form every stored record uses: a case is an object with one member
// named after it, holding its named values or, for an unnamed one, "_0".
struct MCPServerConfig {
    // An installed bundle; the launch reads the manifest from `installDir`.
    struct Bundle {
        QString installDir{};
        QString manifestVersion{};
        friend bool operator==(const Bundle &, const Bundle &) = default;
    };
    // Brought over from another tool's configuration file.
    struct Imported {
        friend bool operator==(const Imported &, const Imported &) = default;
    };
    // Typed in by the user.
    struct Manual {
        friend bool operator==(const Manual &, const Manual &) = default;
    };
    using Source = std::variant<Bundle, Imported, Manual>;

    // A bundle setting's stored value, cases in order: scalar, list, bool, number.
    using ConfigStoredValue = std::variant<QString, QStringList, bool, double>;

    QString id{};
    QString name{};
    Source source = Manual{};
    bool enabled = true;
    bool trusted = false;
    std::optional<QString> command{};
    std::optional<QStringList> args{};
    std::optional<QMap<QString, QString>> env{};
    std::optional<QMap<QString, ConfigStoredValue>> userConfigValues{};
    // Environment keys whose values live in the keychain (Keychain::mcpAccount
    // of the id and the key), never in this file.
    std::optional<QStringList> secretKeys{};
    // Members this version does not know (written by a newer one), as read;
    // written back unchanged so that a save here loses nothing.
    QJsonObject unknownMembers{};

    bool isBundle() const { return std::holds_alternative<Bundle>(source); }

    QJsonObject toJson() const;  // absent optionals are left out
    // Throws DecodeError naming the member.
    static MCPServerConfig fromJson(const QJsonValue &json);

    static QJsonValue toJson(const ConfigStoredValue &value);
    static ConfigStoredValue storedValueFromJson(const QJsonValue &json);

    friend bool operator==(const MCPServerConfig &, const MCPServerConfig &) = default;
};

} // namespace pellox
