#include "CredentialKit/IntegrationStore.h"

#include "CredentialKit/CredentialsFileEnvelope.h"
#include "Secrets/Keychain.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

IntegrationInstance stripped(IntegrationInstance instance)
{
    for (const QString &id : instance.secretFieldIDs())
        instance.fields.remove(id);
    return instance;
}

QList<IntegrationRow> rowsOf(const QList<IntegrationInstance> &instances)
{
    QList<IntegrationRow> rows;
    for (const IntegrationInstance &instance : instances)
        rows.append(IntegrationRow::of(stripped(instance)));
    return rows;
}

// A row an edit does not touch, written as this version writes it (its
// secrets stripped) with the members a newer version wrote in it kept.
IntegrationRow keptAsRead(const IntegrationRow &row)
{
    const IntegrationInstance instance = stripped(*row.value);
    QJsonObject json = instance.toJson();
    if (row.stored && row.stored->isObject()) {
        static const QStringList known{u"typeID"_s, u"name"_s, u"fields"_s, u"description"_s};
        const QJsonObject read = row.stored->toObject();
        for (auto member = read.constBegin(); member != read.constEnd(); ++member) {
            if (!known.contains(member.key()))
                json.insert(member.key(), member.value());
        }
    }
    return {.value = instance, .stored = QJsonValue(json)};
}

// The fields whose accounts may hold the instance's secrets.
QStringList secretAccountFields(const IntegrationInstance &instance)
{
    const QStringList ids = instance.secretFieldIDs();
    return ids.isEmpty() ? instance.fields.keys() : ids;
}

} // namespace

QList<IntegrationInstance> IntegrationStore::loadInstances() const
{
    return CredentialsFileIO::readOrEmpty(m_path).integrationValues();
}

IntegrationStore::Listing IntegrationStore::listInstances() const
{
    const CredentialsFileIO::Reading reading = CredentialsFileIO::readShowingWhy(m_path);
    return {.instances = reading.envelope.integrationValues(),
            .unreadable = reading.unreadable,
            .unreadableEntries = CredentialsFileUnreadableEntry::of(reading.envelope.integrations)};
}

std::optional<IntegrationInstance> IntegrationStore::getInstance(const QString &name) const
{
    for (const IntegrationInstance &instance : loadInstances()) {
        if (instance.name == name)
            return instance;
    }
    return std::nullopt;
}

void IntegrationStore::saveInstances(const QList<IntegrationInstance> &instances) const
{
    CredentialsFileIO::update(m_path, [&](CredentialsFileEnvelope &envelope) {
        envelope.integrations = keepingUndecodedRows(rowsOf(instances), envelope.integrations);
    });
}

void IntegrationStore::upsert(const IntegrationInstance &instance) const
{
    CredentialsFileIO::update(m_path, [&](CredentialsFileEnvelope &envelope) {
        QList<IntegrationRow> rows;
        bool placed = false;
        for (const IntegrationRow &row : envelope.integrations) {
            if (!row.value) {
                rows.append(row); // as read: no edit drops what this version cannot read
                continue;
            }
            if (!placed && row.value->name == instance.name) {
                rows.append(IntegrationRow::of(stripped(instance)));
                placed = true;
                continue;
            }
            rows.append(keptAsRead(row));
        }
        if (!placed)
            rows.append(IntegrationRow::of(stripped(instance)));
        envelope.integrations = rows;
    });
}

void IntegrationStore::removeInstance(const QString &name) const
{
    QStringList fieldIDs;
    CredentialsFileIO::update(m_path, [&](CredentialsFileEnvelope &envelope) {
        QList<IntegrationRow> kept;
        for (const IntegrationRow &row : envelope.integrations) {
            if (!row.value) {
                kept.append(row); // as read
                continue;
            }
            if (row.value->name != name) {
                kept.append(keptAsRead(row));
                continue;
            }
            for (const QString &id : secretAccountFields(*row.value)) {
                if (!fieldIDs.contains(id))
                    fieldIDs.append(id);
            }
        }
        envelope.integrations = kept;
    });
    // Only after the file no longer names the instance: a failed write loses nothing.
    for (const QString &id : fieldIDs)
        Keychain::remove(Keychain::integrationAccount(name, id));
}

std::optional<QString> IntegrationStore::secret(const QString &fieldID, const QString &name) const
{
    return Keychain::get(Keychain::integrationAccount(name, fieldID));
}

bool IntegrationStore::setSecret(const QString &secret, const QString &fieldID, const QString &name) const
{
    return Keychain::set(secret, Keychain::integrationAccount(name, fieldID));
}

bool IntegrationStore::hasSecret(const QString &fieldID, const QString &name) const
{
    return Keychain::exists(Keychain::integrationAccount(name, fieldID));
}

void IntegrationStore::deleteSecret(const QString &fieldID, const QString &name) const
{
    Keychain::remove(Keychain::integrationAccount(name, fieldID));
}

QMap<QString, QString> IntegrationStore::allSecrets(const QString &name) const
{
    QMap<QString, QString> secrets;
    const auto instance = getInstance(name);
    if (!instance)
        return secrets;
    for (const QString &id : instance->secretFieldIDs()) {
        if (const auto value = secret(id, name))
            secrets.insert(id, *value);
    }
    return secrets;
}

} // namespace pellox
