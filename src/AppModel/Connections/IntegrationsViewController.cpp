/*
 * Drives the integrations form and list on the GUI thread and pushes each store or keyring call to
 * a worker through `m_edits`. The worker lambdas get copies of the store and of the typed data,
 * never the members, and end by building a fresh Snapshot with read(). The completion lambda then
 * passes it to apply(), the one place that replaces the displayed list. load(), add() and
 * removeInstance() return at once while busy() holds, so two actions never overlap. The form
 * setters emit only on a real change.
 */
#include "AppModel/Connections/IntegrationsViewController.h"

#include "AppModel/Settings/OffThread.h"
#include "Support/Error.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// A worker's outcome: the status to show, whether the form is to be emptied,
// and the list read after the action.
struct AddOutcome {
    QString status;
    bool clearForm = false;
    IntegrationsViewController::Snapshot snapshot;
};

} // namespace

IntegrationsViewController::IntegrationsViewController(IntegrationStore store, QObject *parent)
    : QObject(parent), m_store(std::move(store))
{
}

QString IntegrationsViewController::fieldTitle(const IntegrationField &field)
{
    return field.placeholder.value_or(field.label);
}

QString IntegrationsViewController::fieldHelp(const IntegrationField &field)
{
    // Both the kind and the id must match: a secretBlob field with another id gets no help text.
    if (field.kind != IntegrationField::Kind::secretBlob || field.id != u"serviceKey"_s)
        return {};
    return u"Paste the entire JSON key file contents. The private key is stored in the keyring; non-secret fields "
           "(project ID, client email) are parsed below."_s;
}

bool IntegrationsViewController::autocorrectionDisabled(const IntegrationField &field)
{
    return field.kind == IntegrationField::Kind::text && (field.id == u"account"_s || field.id == u"host"_s);
}

void IntegrationsViewController::setSelectedTypeID(const QString &id)
{
    // Choosing the current type again keeps the typed values. On a real change only the field
    // values go; the instance name and description stay.
    if (m_selectedTypeID == id)
        return;
    m_selectedTypeID = id;
    // Values typed for one type mean nothing to another; a secret must not linger.
    m_fieldValues.clear();
    Q_EMIT formChanged();
    Q_EMIT nameFocusRequested();
}

void IntegrationsViewController::setInstanceName(const QString &text)
{
    if (m_instanceName == text)
        return;
    m_instanceName = text;
    Q_EMIT formChanged();
}

void IntegrationsViewController::setDescription(const QString &text)
{
    if (m_description == text)
        return;
    m_description = text;
    Q_EMIT formChanged();
}

void IntegrationsViewController::setValue(const QString &fieldID, const QString &text)
{
    // Looks the key up instead of comparing with value(), because an absent key and an empty text
    // differ here: setting "" on an untouched field inserts the key, and add() then saves that
    // field as empty.
    const auto existing = m_fieldValues.constFind(fieldID);
    if (existing != m_fieldValues.constEnd() && *existing == text)
        return;
    m_fieldValues.insert(fieldID, text);
    Q_EMIT formChanged();
}

// For a required field holding two spaces the answer depends on its kind: a plain field is trimmed
// to nothing and fails, a secret passes. Optional fields are not looked at. add() does not call
// this; canAdd() combines it with busy().
bool IntegrationsViewController::isValid() const
{
    if (m_instanceName.trimmed().isEmpty())
        return false;
    const std::optional<IntegrationType> type = selectedType();
    if (!type)
        return false;
    for (const IntegrationField &field : type->fields) {
        if (!field.required)
            continue;
        const QString value = m_fieldValues.value(field.id);
        // A secret is taken exactly as typed: spaces may be part of it.
        if (field.isSecret() ? value.isEmpty() : value.trimmed().isEmpty())
            return false;
    }
    return true;
}

QList<IntegrationsViewController::Group> IntegrationsViewController::groupedInstances() const
{
    QList<Group> groups;
    for (const IntegrationType &type : types()) {
        Group group{type, {}};
        for (const IntegrationInstance &instance : m_instances) {
            if (instance.typeID == type.id)
                group.instances.append(instance);
        }
        // A type without instances gets no group, so callers never meet an empty one.
        if (group.instances.isEmpty())
            continue;
        // By UTF-16 code units, which orders as the scalar values do outside
        // the surrogates; stable, so equal names keep their file order.
        std::stable_sort(group.instances.begin(), group.instances.end(),
                         [](const IntegrationInstance &a, const IntegrationInstance &b) {
                             // Capitals sort before small letters: "Beta" (B is 0x42) comes ahead
                             // of "alpha" (a is 0x61).
                             return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
                         });
        groups.append(std::move(group));
    }
    return groups;
}

QStringList IntegrationsViewController::hintLines(const IntegrationInstance &instance, const IntegrationType &type)
{
    QStringList lines;
    for (const IntegrationField &field : type.connectionHintFields()) {
        // A key the instance lacks reads as an empty string, so absent and empty values are both
        // skipped.
        const QString value = instance.fields.value(field.id);
        if (!value.isEmpty())
            lines.append(field.label + u": "_s + value);
    }
    return lines;
}

IntegrationsViewController::SecretStatusLine
IntegrationsViewController::secretStatusRow(const IntegrationInstance &instance, const IntegrationField &field) const
{
    SecretStatusLine line;
    line.fieldID = field.id;
    // A pair that read() did not record yields false, so before the first load a secret shows as
    // missing.
    line.stored = m_secretStored.value({instance.name, field.id});
    line.text = field.label + u": "_s + (line.stored ? u"✓ stored"_s : u"⚠️ missing"_s);
    line.role = line.stored ? ColorRole::secondary : ColorRole::orange;
    return line;
}

// Static and given its store, so it touches no member and can run on the worker while the GUI
// thread uses the controller.
IntegrationsViewController::Snapshot IntegrationsViewController::read(const IntegrationStore &store)
{
    Snapshot snapshot;
    IntegrationStore::Listing listing = store.listInstances();
    snapshot.instances = std::move(listing.instances);
    snapshot.unreadable = std::move(listing.unreadable);
    snapshot.unreadableEntries = std::move(listing.unreadableEntries);
    for (const IntegrationInstance &instance : snapshot.instances) {
        const std::optional<IntegrationType> type = IntegrationCatalog::type(instance.typeID);
        // Only listed instances show statuses; a retired type's are never asked for.
        if (!type || !std::any_of(types().begin(), types().end(),
                                  [&](const IntegrationType &listed) { return listed.id == type->id; }))
            continue;
        for (const IntegrationField &field : type->secretFields()) {
            const QPair<QString, QString> key{instance.name, field.id};
            // The key is name plus field id, so two entries with the same name and type share it;
            // the check above asks the keyring once for both.
            if (!snapshot.secretStored.contains(key))
                snapshot.secretStored.insert(key, store.hasSecret(field.id, instance.name));
        }
    }
    return snapshot;
}

// Replaces the list, the secret states and the read errors together, so they come from the same
// read. `m_loaded` turns true even when the file was unreadable: it says that a read has finished,
// not that it succeeded. Emits nothing itself.
void IntegrationsViewController::apply(Snapshot snapshot)
{
    m_instances = std::move(snapshot.instances);
    m_secretStored = std::move(snapshot.secretStored);
    m_unreadable = std::move(snapshot.unreadable);
    m_unreadableEntries = std::move(snapshot.unreadableEntries);
    m_loaded = true;
}

void IntegrationsViewController::load()
{
    // A running action reads the list when it ends.
    if (busy())
        return;
    m_edits.run(
        [store = m_store] { return read(store); },
        [this](Snapshot snapshot) {
            apply(std::move(snapshot));
        });
}

void IntegrationsViewController::add()
{
    if (busy())
        return;
    // The trimmed name is what gets compared and saved: " prod " becomes "prod".
    const QString name = m_instanceName.trimmed();
    const std::optional<IntegrationType> type = selectedType();
    if (!type)
        return;
    // Compares with the list as last applied, exactly and by case, so "Prod" may stand beside
    // "prod". No worker starts on a match, hence the explicit changed().
    if (std::any_of(m_instances.begin(), m_instances.end(),
                    [&](const IntegrationInstance &instance) { return instance.name == name; })) {
        m_status = u"An integration named '%1' already exists. Choose a unique name."_s.arg(name);
        Q_EMIT changed();
        return;
    }
    IntegrationInstance instance;
    instance.typeID = type->id;
    instance.name = name;
    // A field typed into and cleared is kept, empty; one never touched has no key.
    for (const IntegrationField &field : type->configFields()) {
        // Plain values are trimmed, so a field holding only spaces is saved as empty.
        const auto typed = m_fieldValues.constFind(field.id);
        if (typed != m_fieldValues.constEnd())
            instance.fields.insert(field.id, typed->trimmed());
    }
    const QString description = m_description.trimmed();
    if (!description.isEmpty())
        instance.description = description;
    // Secrets are collected untrimmed, and before the worker starts, because `m_fieldValues`
    // belongs to the GUI thread.
    QList<QPair<QString, QString>> secrets;
    for (const IntegrationField &field : type->secretFields())
        secrets.append({field.id, m_fieldValues.value(field.id)});

    m_edits.run(
        [store = m_store, instance, secrets, displayName = type->displayName]() {
            AddOutcome outcome;
            // An HTTP credential of that name would make the agent's lookups ambiguous.
            const QList<Credential> credentials = CredentialStore(store.path()).load();
            if (std::any_of(credentials.begin(), credentials.end(),
                            [&](const Credential &credential) { return credential.name == instance.name; })) {
                outcome.status = u"A credential named '%1' already exists in Settings → Credentials. Choose a "
                                 "unique name."_s.arg(instance.name);
                // Nothing has been written yet. This return and the one after a failed save leave
                // `clearForm` false, so the user's input survives for another try.
                outcome.snapshot = read(store);
                return outcome;
            }
            try {
                // The configuration goes first: if this throws, no secret is written, and the
                // keyring gains no item for an instance that was not saved.
                store.upsert(instance);
            } catch (const Error &error) {
                outcome.status = u"Couldn't save: "_s + error.description();
                outcome.snapshot = read(store);
                return outcome;
            }
            // One failed write does not stop the loop; the remaining secrets are still tried.
            bool allWritten = true;
            for (const auto &[fieldID, secret] : secrets) {
                // An empty value writes nothing and deletes nothing.
                if (!secret.isEmpty() && !store.setSecret(secret, fieldID, instance.name))
                    allWritten = false;
            }
            // The form is emptied even after a failed keyring write, since the instance is already
            // in the file and adding the same name again would be turned down as a duplicate.
            outcome.clearForm = true;
            outcome.status = allWritten
                                 ? u"Added '%1' (%2). Secrets stored in keyring."_s.arg(instance.name, displayName)
                                 : u"Saved config but a keyring write failed."_s;
            outcome.snapshot = read(store);
            return outcome;
        },
        [this](AddOutcome outcome) {
            m_status = outcome.status;
            if (outcome.clearForm) {
                m_instanceName.clear();
                m_description.clear();
                m_fieldValues.clear();
            }
            apply(std::move(outcome.snapshot));
        });
}

// Leaves the status line as it was. The list is read again after a failure too, so an instance
// that could not be removed stays visible.
void IntegrationsViewController::removeInstance(const QString &name)
{
    if (busy())
        return;
    m_edits.run(
        [store = m_store, name]() {
            try {
                store.removeInstance(name);
            } catch (const Error &) {
                // Not reported: the reloaded list shows what is stored.
            }
            return read(store);
        },
        [this](Snapshot snapshot) {
            apply(std::move(snapshot));
        });
}

} // namespace pellox
