#pragma once

#include "CredentialKit/IntegrationCatalog.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// One integration the user configured from a catalog type. `fields` holds the
// values of its text fields; secret values live in the keychain, and any that
// an instance carries are stripped before the file is written.
struct IntegrationInstance {
    QString typeID{};
    QString name{};
    std::optional<QString> description{};
    QMap<QString, QString> fields{};

    std::optional<IntegrationType> type() const;
    // Empty when the type is unknown.
    QStringList secretFieldIDs() const;
    QStringList configFieldIDs() const;
    // A non-secret field's value; none for an unknown type, an unknown or secret field, or no value.
    std::optional<QString> field(const QString &id) const;

    QJsonObject toJson() const;
    static IntegrationInstance fromJson(const QJsonValue &json);
    friend bool operator==(const IntegrationInstance &, const IntegrationInstance &) = default;
};

} // namespace pellox
