#pragma once

#include "AppModel/Settings/OffThread.h"
#include "AppModel/Shell/ColorRole.h"
#include "CredentialKit/Credential.h"
#include "CredentialKit/CredentialStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace pellox {

// The Credentials pane: the stored HTTP credentials, the model back-ends'
// keys shared with scripts as linked credentials, and the form that adds a
// credential with its secret. Every store and keyring call runs on a worker
// thread; its result, with a fresh reading of the list, the secrets' presence
// and the back-end keys' presence, is applied on the GUI thread. While one
// action runs no other can start, so an action never works from a list that
// another is about to change.
class CredentialsViewController : public QObject
{
    Q_OBJECT
public:
    enum class AuthStyle { bearer, header, query };

    struct BackendKeyInfo {
        QString label;
        QString keychainAccount;
        QString baseURL;
        InjectionRule inject;
        QString credentialName;

        // The credential name upper-cased, then "_API".
        QString envVar() const { return credentialName.toUpper() + QStringLiteral("_API"); }
    };

    // One stored credential as its row shows it.
    struct CredentialRow {
        Credential cred;
        bool hasSecret = false;
    };

    // What one back-end row shows, worked out from the flags of the last load.
    struct BackendKeyRow {
        BackendKeyInfo info;
        bool keyExists = false;
        bool shared = false;
        QString symbol;
        ColorRole symbolRole = ColorRole::secondary;
        QString endpointLine;
        // Empty when the key exists.
        QString missingLine;
        bool switchEnabled = false;
        QString switchHelp;
    };

    explicit CredentialsViewController(CredentialStore store = CredentialStore(), QObject *parent = nullptr);

    static const QList<AuthStyle> &authStyles();
    static QString rawValue(AuthStyle style);
    static const QList<BackendKeyInfo> &shareableBackends();
    // "Base URL (e.g. https://api.example.com)".
    static QString basePlaceholder();
    // "Header name", "Query param name"; empty for bearer, which shows no field.
    static QString authFieldPlaceholder(AuthStyle style);
    // The base address, two spaces, "→", two spaces, "$" and the variable.
    static QString endpointLine(const QString &baseURL, const QString &envVar);
    // The name upper-cased with "-" as "_", then "_API"; nothing else changes.
    static QString envVarFor(const QString &name);
    static InjectionRule injectionRule(AuthStyle style, const QString &fieldName);

    const CredentialStore &store() const { return m_store; }
    const QList<Credential> &credentials() const { return m_credentials; }
    QList<CredentialRow> rows() const;
    bool loaded() const { return m_loaded; }
    // Why the credentials file could not be read, when it exists but does
    // not read or decode: the pane shows it in place of the list, and every
    // save is refused with the file left as it is.
    const std::optional<QString> &unreadable() const { return m_unreadable; }
    // The entries of the list that do not decode, each shown with why; the
    // file keeps them as they are.
    const QList<CredentialStore::UnreadableEntry> &unreadableEntries() const { return m_unreadableEntries; }
    // Its row's title: the name it gives, else "Entry <n>".
    static QString entryTitle(const CredentialStore::UnreadableEntry &entry);
    // Its row's reason: "Entry <n> of <file> cannot be read (<why>). It is
    // kept in the file as it is".
    QString entryReason(const CredentialStore::UnreadableEntry &entry) const;
    // True while an action or a load is on its worker thread.
    bool busy() const { return m_edits.busy(); }

    bool isShared(const BackendKeyInfo &backend) const;
    BackendKeyRow backendKeyRow(const BackendKeyInfo &backend) const;

    QString newName() const { return m_newName; }
    QString newBase() const { return m_newBase; }
    QString newSecret() const { return m_newSecret; }
    AuthStyle authStyle() const { return m_authStyle; }
    QString authFieldName() const { return m_authFieldName; }
    QString status() const { return m_status; }
    void setNewName(const QString &text);
    void setNewBase(const QString &text);
    void setNewSecret(const QString &text);
    void setAuthStyle(AuthStyle style);
    void setAuthFieldName(const QString &text);

    // Name and base (trimmed) and secret (untrimmed) not empty, and nothing running.
    bool canAdd() const;

    // Each replaces the list when its worker returns.
    void load();
    void add();
    void share(const BackendKeyInfo &backend);
    void unshare(const BackendKeyInfo &backend);
    // A failure is not reported; the list is reloaded all the same.
    void remove(const QString &name);

    // What a worker hands back: the list, which credentials have their
    // secret, which back-end accounts hold a key.
    struct Snapshot {
        QList<Credential> credentials;
        QHash<QString, bool> hasSecret;
        QHash<QString, bool> keyExists;
        std::optional<QString> unreadable;
        QList<CredentialStore::UnreadableEntry> unreadableEntries;
    };
    static Snapshot read(const CredentialStore &store);

Q_SIGNALS:
    // The list, the flags, the busy state or the status changed.
    void changed();
    // The form's fields changed (an add cleared them).
    void formChanged();

private:
    void apply(Snapshot snapshot);
    // Runs `write` on the store off the GUI thread, then reads the list again;
    // a failure is shown as `failure` and its description.
    void runWrite(std::function<void(const CredentialStore &)> write, QString failure);

    CredentialStore m_store;
    QList<Credential> m_credentials;
    QHash<QString, bool> m_hasSecret;
    QHash<QString, bool> m_keyExists;
    bool m_loaded = false;
    std::optional<QString> m_unreadable;
    QList<CredentialStore::UnreadableEntry> m_unreadableEntries;
    Settings::BusyForm m_edits{this, [this] { Q_EMIT formChanged(); }, [this] { Q_EMIT changed(); }};
    QString m_newName;
    QString m_newBase;
    QString m_newSecret;
    AuthStyle m_authStyle = AuthStyle::bearer;
    QString m_authFieldName = QStringLiteral("Authorization");
    QString m_status;
};

} // namespace pellox
