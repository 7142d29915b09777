#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {
class SettingsStore;
}

// Seeds the starter skills into the per-user skills folder once per name and
// keeps each one's baseline text (for the later three-way merge of updates).
// As with the agents, the settings part is the caller's thread's, seedFiles
// may run on any thread.
namespace pellox::StarterSkills {

inline constexpr auto seededNamesKey = "pellox.seededStarterSkillNames";

QSet<QString> readSeededNames(SettingsStore &defaults);
// Installs the missing starters and saves the baselines record (on every
// run); the names to store when some were missing, else none. A record that
// is there and cannot be read seeds nothing (logged) and is left as it is.
std::optional<QStringList> seedFiles(const QSet<QString> &seeded, const QString &skillsDir = {});
void storeSeededNames(SettingsStore &defaults, const QStringList &names);

void seedIfNeeded(SettingsStore &defaults);

} // namespace pellox::StarterSkills
