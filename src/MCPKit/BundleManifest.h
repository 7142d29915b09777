#pragma once

#include "NotebookKit/JSONValue.h"
#include "Support/Error.h"
#include "Support/RawValue.h"

#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// The "manifest.json" of an installable MCP server bundle. Written by others,
// so it is read tolerantly (a bad member falls back to its default) and
// checked afterwards with validate().
struct BundleManifest {
    struct Author {
        std::optional<QString> name{};
        std::optional<QString> email{};
        std::optional<QString> url{};

        QJsonObject toJson() const;
        friend bool operator==(const Author &, const Author &) = default;
    };

    struct PlatformOverride {
        std::optional<QString> command{};
        std::optional<QStringList> args{};
        std::optional<QMap<QString, QString>> env{};

        QJsonObject toJson() const;
        friend bool operator==(const PlatformOverride &, const PlatformOverride &) = default;
    };

    // The override key of this platform in "platforms" / "platform_overrides".
    static constexpr QStringView currentPlatform = u"linux";

    struct MCPConfig {
        QString command{};
        QStringList args{};
        QMap<QString, QString> env{};
        std::optional<QMap<QString, PlatformOverride>> platforms{};

        // The command line with this platform's override applied: each member
        // the override has replaces the base one whole.
        MCPConfig forCurrentPlatform() const;
        friend bool operator==(const MCPConfig &, const MCPConfig &) = default;
    };

    struct Server {
        enum class Kind { node, python, binary };

        Kind type = Kind::node;
        std::optional<QString> entryPoint{};
        MCPConfig mcpConfig{};

        friend bool operator==(const Server &, const Server &) = default;
    };

    struct UserConfigField {
        enum class Kind { string, number, boolean, directory, file };

        Kind type = Kind::string;
        std::optional<QString> title{};
        std::optional<QString> description{};
        bool required = false;
        std::optional<JSONValue> defaultValue{};
        bool sensitive = false;
        bool multiple = false;

        friend bool operator==(const UserConfigField &, const UserConfigField &) = default;
    };

    struct Compatibility {
        struct Runtimes {
            std::optional<QString> node{};
            std::optional<QString> python{};

            QJsonObject toJson() const;
            friend bool operator==(const Runtimes &, const Runtimes &) = default;
        };

        std::optional<QStringList> platforms{};
        std::optional<Runtimes> runtimes{};

        QJsonObject toJson() const;
        friend bool operator==(const Compatibility &, const Compatibility &) = default;
    };

    class ValidationError : public Error {
    public:
        enum class Case { emptyName, emptyCommand, binaryWithoutDirname };
        explicit ValidationError(Case which);
        Case which() const noexcept { return m_case; }

    private:
        Case m_case;
    };

    QString manifestVersion = QStringLiteral("0");
    QString name{};
    std::optional<QString> displayName{};
    std::optional<QString> version{};
    std::optional<QString> description{};
    std::optional<Author> author{};
    std::optional<QString> homepage{};
    std::optional<QString> icon{};
    Server server{};
    QMap<QString, UserConfigField> userConfig{};
    std::optional<Compatibility> compatibility{};

    // Fails with DecodeError only when the bytes are not a JSON object or
    // "server" / its "mcp_config" is missing or not an object.
    static BundleManifest decode(QByteArrayView bytes);

    // displayName when present and not empty, else name.
    QString label() const;

    // Throws ValidationError for the first failing check.
    void validate() const;

    friend bool operator==(const BundleManifest &, const BundleManifest &) = default;
};

constexpr CaseTexts<BundleManifest::Server::Kind, 3> rawValues(BundleManifest::Server::Kind)
{
    using K = BundleManifest::Server::Kind;
    return {{{K::node, u"node"}, {K::python, u"python"}, {K::binary, u"binary"}}};
}

constexpr CaseTexts<BundleManifest::UserConfigField::Kind, 5> rawValues(BundleManifest::UserConfigField::Kind)
{
    using K = BundleManifest::UserConfigField::Kind;
    return {{{K::string, u"string"}, {K::number, u"number"}, {K::boolean, u"boolean"},
             {K::directory, u"directory"}, {K::file, u"file"}}};
}

constexpr CaseTexts<BundleManifest::ValidationError::Case, 3> rawValues(BundleManifest::ValidationError::Case)
{
    using C = BundleManifest::ValidationError::Case;
    return {{{C::emptyName, u"manifest is missing a name"},
             {C::emptyCommand, u"manifest server.mcp_config.command is empty"},
             {C::binaryWithoutDirname, u"binary server command must reference ${__dirname}"}}};
}

} // namespace pellox
