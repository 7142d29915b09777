#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// The private key files of one session's child processes: each secret in a
// file of its own that only the user can read, in the user's runtime folder
// (a tmpfs that no other user can list), created new (never over an existing
// file or through a link) and removed when the session ends with this object.
// Not thread-safe; one per session.
class CredentialKeyFiles {
public:
    // $XDG_RUNTIME_DIR/pellox-keys; without a runtime folder, a folder of the
    // user's own in the temporary folder.
    static QString defaultFolder();

    explicit CredentialKeyFiles(QString folder = defaultFolder());
    // Removes every file written.
    ~CredentialKeyFiles();
    CredentialKeyFiles(const CredentialKeyFiles &) = delete;
    CredentialKeyFiles &operator=(const CredentialKeyFiles &) = delete;

    const QString &folder() const { return m_folder; }

    // A new file "pellox-cred-<safe name>-<UUID>.json" holding `secret`
    // (mode 0600); none when it cannot be written (nothing is left behind).
    std::optional<QString> write(const QString &name, const QString &secret);

    // The contents written, by the name given (the last one of a name).
    const QMap<QString, QString> &secrets() const { return m_secrets; }
    const QStringList &paths() const { return m_paths; }

    void removeAll();

    // Letters, digits, '.', '_' and '-' kept, anything else '_'; never "." or "..".
    static QString safeName(const QString &name);

private:
    QString m_folder;
    QStringList m_paths;
    QMap<QString, QString> m_secrets;
};

} // namespace pellox
