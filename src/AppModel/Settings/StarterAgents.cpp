#include "AppModel/Settings/StarterAgents.h"

#include "AgentCore/SubagentCatalog.h"
#include "AppModel/Commands/AgentSeedState.h"
#include "AppModel/Workspace/SettingsStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace pellox::StarterAgents {

namespace {

QHash<QString, QString> loadBaselines()
{
    QFile file(AgentSeedState::url());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return {};
    QHash<QString, QString> baselines;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return {}; // not an object of texts: read as empty
        baselines.insert(it.key(), it.value().toString());
    }
    return baselines;
}

} // namespace

const QSet<QString> &legacyNames()
{
    static const QSet<QString> names{QStringLiteral("explore"), QStringLiteral("architect"),
                                     QStringLiteral("engineer"), QStringLiteral("reviewer")};
    return names;
}

QSet<QString> readSeededNames(SettingsStore &defaults)
{
    const QStringList stored = defaults.stringListValue(QString::fromLatin1(seededNamesKey)).value_or(QStringList());
    QSet<QString> seeded(stored.begin(), stored.end());
    if (seeded.isEmpty() && defaults.boolValue(QString::fromLatin1(legacySeededKey)).value_or(false))
        seeded = legacyNames();
    return seeded;
}

std::optional<QStringList> seedFiles(const QSet<QString> &seeded, const QString &agentsDir)
{
    const QString dir = agentsDir.isEmpty() ? SubagentCatalog::globalAgentsDirectory() : agentsDir;
    QHash<QString, QString> baselines = loadBaselines();
    const QSet<QString> missing = SubagentCatalog::starterNames() - seeded;
    std::optional<QStringList> namesToStore;
    if (!missing.isEmpty()) {
        const QStringList written = SubagentCatalog::installStarters(dir, missing);
        for (const SubagentCatalog::StarterFile &starter : SubagentCatalog::starterLibrary()) {
            const QString name = starter.filename.chopped(3);
            if (written.contains(name))
                baselines.insert(name, starter.contents);
        }
        QStringList all = (seeded | missing).values();
        std::sort(all.begin(), all.end());
        namesToStore = all;
    }
    QMap<QString, QString> current;
    for (auto it = baselines.cbegin(); it != baselines.cend(); ++it)
        current.insert(it.key(), it.value());
    const QMap<QString, QString> changed = SubagentCatalog::upgradeStaleStarters(
        dir, current, SubagentCatalog::starterLibrary(), SubagentCatalog::legacySeedHashes());
    if (changed.isEmpty() && missing.isEmpty())
        return std::nullopt;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        baselines.insert(it.key(), it.value());
    AgentSeedState::save(baselines);
    return namesToStore;
}

void storeSeededNames(SettingsStore &defaults, const QStringList &names)
{
    defaults.setStringList(QString::fromLatin1(seededNamesKey), names);
}

void seedIfNeeded(SettingsStore &defaults)
{
    if (const auto names = seedFiles(readSeededNames(defaults)))
        storeSeededNames(defaults, *names);
}

} // namespace pellox::StarterAgents
