/*
 * Turns the set of starter names already handled into a difference against the starter library,
 * installs what is missing, and passes the recorded baselines to the catalog so that stale
 * starters can be replaced. The baselines are the state carried from run to run: they are read
 * first, extended by installs and upgrades, and saved last. A list of names travels back only when
 * the settings need a write.
 */
#include "AppModel/Settings/StarterAgents.h"

#include "AgentCore/SubagentCatalog.h"
#include "AppModel/Commands/AgentSeedState.h"
#include "AppModel/Settings/SeedLogging.h"
#include "AppModel/Workspace/SettingsStore.h"

#include <QLoggingCategory>
#include <algorithm>

namespace pellox::StarterAgents {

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
    // The legacy flag counts only while no names are stored. With the flag set and an empty list,
    // a library starter outside the four legacy names is still missing and gets installed.
    if (seeded.isEmpty() && defaults.boolValue(QString::fromLatin1(legacySeededKey)).value_or(false))
        seeded = legacyNames();
    return seeded;
}

std::optional<QStringList> seedFiles(const QSet<QString> &seeded, const QString &agentsDir)
{
    const QString dir = agentsDir.isEmpty() ? SubagentCatalog::globalAgentsDirectory() : agentsDir;
    SeedRecord::Read record = AgentSeedState::read();
    if (record.unreadable) {
        // Without its baselines no starter can be told from an edited one, and
        // a starter installed now would have none: nothing is seeded until
        // the record reads again, and the names stay unseeded.
        qCWarning(lcSeed) << "the starter agents were not seeded: their record cannot be read and is left as it is:"
                          << *record.unreadable;
        return std::nullopt;
    }
    QHash<QString, QString> baselines = std::move(record.baselines);
    const QSet<QString> missing = SubagentCatalog::starterNames() - seeded;
    std::optional<QStringList> namesToStore;
    if (!missing.isEmpty()) {
        const QStringList written = SubagentCatalog::installStarters(dir, missing);
        for (const SubagentCatalog::StarterFile &starter : SubagentCatalog::starterLibrary()) {
            // Drops the three-character ending, so "explore.md" becomes "explore", the form that
            // the written list and the baselines use.
            const QString name = starter.filename.chopped(3);
            // A missing name that was not written gets no baseline here, yet it still joins the
            // seeded names below.
            if (written.contains(name))
                baselines.insert(name, starter.contents);
        }
        // A QSet has no stable order, so sorting keeps the stored list the same between runs.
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
    // An upgraded starter's new text replaces its old baseline, so the next run compares against
    // what was put in place.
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
