#pragma once

#include "CredentialKit/Credential.h"
#include "CredentialKit/CredentialPaths.h"
#include "CredentialKit/CredentialsFileEnvelope.h"

#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// The credentials list of the credentials file and the credentials' keychain
// secrets. Keeps no copy: every call reads the file anew. All calls block
// (file and keychain): call them off the event loop.
class CredentialStore {
public:
    explicit CredentialStore(QString path = CredentialPaths::file()) : m_path(std::move(path)) {}

    const QString &path() const { return m_path; }
    // The same file, for an IntegrationStore.
    const QString &urlForIntegrationStore() const { return m_path; }

    // The decodable credentials in file order; empty when the file is missing or undecodable.
    QList<Credential> load() const;
    // An entry of the credentials list that does not decode, for a pane to show.
    using UnreadableEntry = CredentialsFileUnreadableEntry;
    // The same, with why a file that exists could not be read or decoded,
    // and the entries of the list that do not decode.
    struct Listing {
        QList<Credential> credentials{};
        std::optional<QString> unreadable{};
        QList<UnreadableEntry> unreadableEntries{};
    };
    Listing list() const;
    // The first credential of exactly that name.
    std::optional<Credential> get(const QString &name) const;

    // From the account the credential's source names ("cred_" + name when no
    // such credential is stored); nothing for a link to an account it may not use.
    std::optional<QString> secret(const QString &name) const;
    bool hasSecret(const QString &name) const;

    // The writes replace the credentials list and keep the file's version,
    // its integrations and each entry of the list that does not decode (as
    // stored, in its place among the others). They throw CredentialsFileError,
    // leaving the file as it is, when it cannot be decoded or when a
    // credential links an account other than a back-end key; IoError when it
    // cannot be written.
    void save(const QList<Credential> &credentials) const;
    // Replaces the first credential of that name in place, or appends.
    void upsert(const Credential &credential) const;
    // Removes every credential of that name; once the file is written, deletes
    // the secret a standalone one owned. A linked account is never deleted.
    void remove(const QString &name) const;

    // Only a stored standalone credential's own secret can be set or deleted here.
    bool setSecret(const QString &secret, const QString &name) const;
    void deleteSecret(const QString &name) const;

private:
    std::optional<QString> account(const QString &name) const;

    QString m_path;
};

} // namespace pellox
