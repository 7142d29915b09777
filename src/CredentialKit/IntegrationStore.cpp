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
    return {.instances = reading.envelope.integrationValues(), .unreadable = reading.unreadable};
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
        envelope.integrations = rowsOf(instances);
    });
}

void IntegrationStore::upsert(const IntegrationInstance &instance) const
{
    CredentialsFileIO::update(m_path, [&](CredentialsFileEnvelope &envelope) {
        QList<IntegrationInstance> instances = envelope.integrationValues();
        const auto same = std::find_if(instances.begin(), instances.end(),
                                       [&](const IntegrationInstance &stored) { return stored.name == instance.name; });
        if (same != instances.end())
            *same = instance;
        else
            instances.append(instance);
        envelope.integrations = rowsOf(instances);
    });
}

void IntegrationStore::removeInstance(const QString &name) const
{
    QStringList fieldIDs;
    CredentialsFileIO::update(m_path, [&](CredentialsFileEnvelope &envelope) {
        QList<IntegrationInstance> kept;
        for (const IntegrationInstance &instance : envelope.integrationValues()) {
            if (instance.name != name) {
                kept.append(instance);
                continue;
            }
            for (const QString &id : secretAccountFields(instance)) {
                if (!fieldIDs.contains(id))
                    fieldIDs.append(id);
            }
        }
        envelope.integrations = rowsOf(kept);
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
