#pragma once

#include "Support/RawValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <variant>

// A credential: how to reach one external HTTP service with a secret, without
// the secret itself (that stays in the keychain and is read per request).
namespace pellox {

// How the secret goes into a request: a header or a query parameter whose
// value is `valueTemplate` with every "{secret}" replaced by the secret.
struct InjectionRule {
    enum class Kind { header, query };

    Kind kind = Kind::header;
    QString name{};
    QString valueTemplate{};

    static constexpr auto secretPlaceholder = u"{secret}";

    static InjectionRule bearer(const QString &header);

    // (name, value): the secret is inserted verbatim and not scanned again.
    std::pair<QString, QString> rendered(const QString &secret) const;

    QJsonObject toJson() const;
    static InjectionRule fromJson(const QJsonValue &json);
    friend bool operator==(const InjectionRule &, const InjectionRule &) = default;
};

constexpr CaseTexts<InjectionRule::Kind, 2> rawValues(InjectionRule::Kind)
{
    return {{
        {InjectionRule::Kind::header, u"header"},
        {InjectionRule::Kind::query, u"query"},
    }};
}

// Where the secret is kept: an existing keychain account the user lets tools
// use, or the credential's own item.
struct SecretSource {
    struct Linked {
        QString account{};
        friend bool operator==(const Linked &, const Linked &) = default;
    };
    struct Standalone {
        friend bool operator==(const Standalone &, const Standalone &) = default;
    };

    std::variant<Linked, Standalone> source = Standalone{};

    bool isLinked() const { return std::holds_alternative<Linked>(source); }

    // The account holding the secret. A linked source may lend only one of
    // the five back-end keys: naming the account-service token or another
    // credential's or integration's item gives nothing, so no secret is sent.
    std::optional<QString> keychainAccount(const QString &credentialName) const;

    QJsonObject toJson() const;
    static SecretSource fromJson(const QJsonValue &json);
    friend bool operator==(const SecretSource &, const SecretSource &) = default;
};

struct CredentialEndpoint {
    QString id{};
    QString baseURL{};
    QString envVar{};
    std::optional<InjectionRule> injectOverride{};

    // The host of `baseURL` (without the port), when it is an absolute address with one.
    std::optional<QString> host() const;

    QJsonObject toJson() const;
    static CredentialEndpoint fromJson(const QJsonValue &json);
    friend bool operator==(const CredentialEndpoint &, const CredentialEndpoint &) = default;
};

struct Credential {
    QString name{};
    SecretSource secretSource{};
    std::optional<QString> description{};
    InjectionRule inject{};
    // The first endpoint is the default one.
    QList<CredentialEndpoint> endpoints{};

    const QString &id() const { return name; }

    // The endpoints' hosts in endpoint order, each once.
    QStringList allowedHosts() const;
    // Exact host match, ignoring letter case; no wildcards or sub-domains.
    bool allows(const QString &host) const;
    const InjectionRule &injection(const CredentialEndpoint &endpoint) const;

    QJsonObject toJson() const;
    static Credential fromJson(const QJsonValue &json);
    friend bool operator==(const Credential &, const Credential &) = default;
};

} // namespace pellox
