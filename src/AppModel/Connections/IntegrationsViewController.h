#pragma once

#include "AppModel/Settings/OffThread.h"
#include "AppModel/Shell/ColorRole.h"
#include "CredentialKit/CredentialStore.h"
#include "CredentialKit/IntegrationCatalog.h"
#include "CredentialKit/IntegrationInstance.h"
#include "CredentialKit/IntegrationStore.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <optional>

namespace pellox {

// The Integrations pane: the configured instances grouped by type, each
// secret field's presence in the keyring, and the form that adds an instance
// with its secrets. Store and keyring calls run on a worker thread; the list
// read after each of them, with every secret's presence, is applied on the
// GUI thread. While one action runs no other can start.
class IntegrationsViewController : public QObject
{
    Q_OBJECT
public:
    // One type's configured instances, sorted by name.
    struct Group {
        IntegrationType type;
        QList<IntegrationInstance> instances;
    };

    // A secret field's status line: the label, ": ", then the state.
    struct SecretStatusLine {
        QString fieldID;
        QString text;
        ColorRole role = ColorRole::secondary;
        bool stored = false;
    };

    // What a worker hands back: the instances and, for each (name, secret
    // field id) of a listed instance, whether the keyring holds the item.
    struct Snapshot {
        QList<IntegrationInstance> instances;
        QHash<QPair<QString, QString>, bool> secretStored;
        std::optional<QString> unreadable;
        QList<CredentialsFileUnreadableEntry> unreadableEntries;
    };

    explicit IntegrationsViewController(IntegrationStore store = IntegrationStore(), QObject *parent = nullptr);

    static const QList<IntegrationType> &types() { return IntegrationCatalog::all(); }
    // The placeholder when there is one, else the label.
    static QString fieldTitle(const IntegrationField &field);
    // The help line under the service-account key field; empty for others.
    static QString fieldHelp(const IntegrationField &field);
    // Whether the plain field keeps autocorrection off (identifiers and hosts).
    static bool autocorrectionDisabled(const IntegrationField &field);

    const IntegrationStore &store() const { return m_store; }
    const QList<IntegrationInstance> &instances() const { return m_instances; }
    bool loaded() const { return m_loaded; }
    // Why the credentials file could not be read, when it exists but does
    // not read or decode: the pane shows it in place of the list, and every
    // save is refused with the file left as it is.
    const std::optional<QString> &unreadable() const { return m_unreadable; }
    // The entries of the list that do not decode, each shown with why
    // (`CredentialsFileUnreadableEntry::describedIn` the store's file); the
    // file keeps them as they are.
    const QList<CredentialsFileUnreadableEntry> &unreadableEntries() const { return m_unreadableEntries; }
    bool busy() const { return m_edits.busy(); }

    QString selectedTypeID() const { return m_selectedTypeID; }
    std::optional<IntegrationType> selectedType() const { return IntegrationCatalog::type(m_selectedTypeID); }
    QString instanceName() const { return m_instanceName; }
    QString description() const { return m_description; }
    const QMap<QString, QString> &fieldValues() const { return m_fieldValues; }
    QString status() const { return m_status; }

    // A type change empties every typed value and asks for the name's focus.
    void setSelectedTypeID(const QString &id);
    void setInstanceName(const QString &text);
    void setDescription(const QString &text);
    // The field's binding: the typed value, or empty; an empty value is kept as one.
    QString value(const QString &fieldID) const { return m_fieldValues.value(fieldID); }
    void setValue(const QString &fieldID, const QString &text);

    bool isValid() const;
    // Valid and nothing running: the Add button's state.
    bool canAdd() const { return isValid() && !busy(); }

    // Each listed type of the catalog with its instances, in catalog order;
    // instances of other types are not listed.
    QList<Group> groupedInstances() const;
    // "<label>: <value>" for each hint field with a value.
    static QStringList hintLines(const IntegrationInstance &instance, const IntegrationType &type);
    SecretStatusLine secretStatusRow(const IntegrationInstance &instance, const IntegrationField &field) const;

    void load();
    void add();
    // A failure is not reported; the list is reloaded all the same.
    void removeInstance(const QString &name);

    static Snapshot read(const IntegrationStore &store);

Q_SIGNALS:
    // The list, the statuses, the busy state or the status line changed.
    void changed();
    // The form's fields changed (a type change or an add cleared them).
    void formChanged();
    // The instance-name field is to take the keyboard focus.
    void nameFocusRequested();

private:
    void apply(Snapshot snapshot);

    IntegrationStore m_store;
    QList<IntegrationInstance> m_instances;
    QHash<QPair<QString, QString>, bool> m_secretStored;
    bool m_loaded = false;
    std::optional<QString> m_unreadable;
    QList<CredentialsFileUnreadableEntry> m_unreadableEntries;
    Settings::BusyForm m_edits{this, [this] { Q_EMIT formChanged(); }, [this] { Q_EMIT changed(); }};
    QString m_selectedTypeID = IntegrationCatalog::bigQuery().id;
    QString m_instanceName;
    QString m_description;
    QMap<QString, QString> m_fieldValues;
    QString m_status;
};

} // namespace pellox
