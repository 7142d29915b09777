#pragma once

#include "CredentialKit/CredentialPaths.h"
#include "CredentialKit/CredentialsFileEnvelope.h"
#include "CredentialKit/IntegrationInstance.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace pellox {

// The integrations list of the credentials file and the instances' secret
// field values in the keychain (account "intg_" + name + "_" + field id).
// Keeps no copy: every call reads the file anew. All calls block (file and
// keychain): call them off the event loop.
class IntegrationStore {
public:
    explicit IntegrationStore(QString path = CredentialPaths::file()) : m_path(std::move(path)) {}

    const QString &path() const { return m_path; }

    // The decodable instances in file order; empty when the file is missing or undecodable.
    QList<IntegrationInstance> loadInstances() const;
    // The same, with why a file that exists could not be read or decoded,
    // and the entries of the list that do not decode.
    struct Listing {
        QList<IntegrationInstance> instances{};
        std::optional<QString> unreadable{};
        QList<CredentialsFileUnreadableEntry> unreadableEntries{};
    };
    Listing listInstances() const;
    std::optional<IntegrationInstance> getInstance(const QString &name) const;

    // The writes replace the integrations list, with the values of each known
    // type's secret fields stripped, and keep the file's version, its
    // credentials and each entry of the list that does not decode (as stored,
    // in its place among the others). They throw CredentialsFileError, leaving the file as it is,
    // when it cannot be decoded; IoError when it cannot be written.
    void saveInstances(const QList<IntegrationInstance> &instances) const;
    void upsert(const IntegrationInstance &instance) const;
    // Removes every instance of that name; once the file is written, deletes
    // their secrets (every field's account when the type is unknown or has no
    // secret field). A failed write leaves file and secrets as they were.
    void removeInstance(const QString &name) const;

    // Keychain calls on the account of (instance name, field id), unchecked.
    std::optional<QString> secret(const QString &fieldID, const QString &name) const;
    bool setSecret(const QString &secret, const QString &fieldID, const QString &name) const;
    bool hasSecret(const QString &fieldID, const QString &name) const;
    void deleteSecret(const QString &fieldID, const QString &name) const;
    // The stored secrets of a stored instance's secret fields, by field id.
    QMap<QString, QString> allSecrets(const QString &name) const;

private:
    QString m_path;
};

} // namespace pellox
