#pragma once

#include "CredentialKit/Credential.h"
#include "Support/RawValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <variant>

// The built-in kinds of outside service a user can connect, and how a
// configured one reaches the agent. Instances are kept by IntegrationStore.
namespace pellox {

struct IntegrationField {
    enum class Kind { text, secret, secretBlob };

    QString id{};
    QString label{};
    Kind kind = Kind::text;
    std::optional<QString> placeholder{};
    bool required = false;
    // Only a text field's value may be shown to the model.
    bool isConnectionHint = false;

    bool isSecret() const { return kind != Kind::text; }

    QJsonObject toJson() const;
    static IntegrationField fromJson(const QJsonValue &json);
    friend bool operator==(const IntegrationField &, const IntegrationField &) = default;
};

constexpr CaseTexts<IntegrationField::Kind, 3> rawValues(IntegrationField::Kind)
{
    return {{
        {IntegrationField::Kind::text, u"text"},
        {IntegrationField::Kind::secret, u"secret"},
        {IntegrationField::Kind::secretBlob, u"secretBlob"},
    }};
}

// How instances of a type reach the agent.
struct IntegrationSurfacing {
    // A REST API called through the credentialed HTTP client.
    struct HttpAPI {
        InjectionRule injection{};
        QString baseURLField{};
        friend bool operator==(const HttpAPI &, const HttpAPI &) = default;
    };
    // Each field's value (config or secret) in a child-process variable.
    struct EnvVars {
        QMap<QString, QString> envVarMap{};
        std::optional<QString> pipPackage{};
        friend bool operator==(const EnvVars &, const EnvVars &) = default;
    };
    struct OAuth {
        QString tokenField{};
        QString baseURLField{};
        std::optional<QString> pipPackage{};
        friend bool operator==(const OAuth &, const OAuth &) = default;
    };
    // The secret of `fieldID` written to a file whose path goes in `envVar`.
    struct CredentialFile {
        QString fieldID{};
        QString envVar{};
        std::optional<QString> pipPackage{};
        friend bool operator==(const CredentialFile &, const CredentialFile &) = default;
    };

    std::variant<HttpAPI, EnvVars, OAuth, CredentialFile> surfacing = HttpAPI{};

    QJsonObject toJson() const;
    static IntegrationSurfacing fromJson(const QJsonValue &json);
    friend bool operator==(const IntegrationSurfacing &, const IntegrationSurfacing &) = default;
};

struct IntegrationType {
    QString id{};
    QString displayName{};
    QString icon{};
    QList<IntegrationField> fields{};
    IntegrationSurfacing surfacing{};
    QString summary{};

    // Each in the order of `fields`.
    QList<IntegrationField> secretFields() const;
    QList<IntegrationField> configFields() const;
    // Text fields marked as hints; a secret field never is one, whatever its flag.
    QList<IntegrationField> connectionHintFields() const;

    QJsonObject toJson() const;
    static IntegrationType fromJson(const QJsonValue &json);
    friend bool operator==(const IntegrationType &, const IntegrationType &) = default;
};

// The fixed catalog, built once on first use; safe to read from any thread.
namespace IntegrationCatalog {

const IntegrationType &httpAPI();
const IntegrationType &googleDrive();
const IntegrationType &bigQuery();
const IntegrationType &snowflake();
const IntegrationType &postgres();
const IntegrationType &tableau();
const IntegrationType &looker();

// Offered for new integrations: BigQuery, Snowflake, PostgreSQL, Tableau, Looker.
const QList<IntegrationType> &all();
// No longer offered, still resolved for instances stored earlier: Google Drive, HTTP API.
const QList<IntegrationType> &retired();

// The type of that exact identifier in `all`, then in `retired`; else none.
std::optional<IntegrationType> type(const QString &id);

} // namespace IntegrationCatalog

} // namespace pellox
