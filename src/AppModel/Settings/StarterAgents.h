#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {
class SettingsStore;
}

// Seeds the starter sub-agents into the per-user agents folder once per
// starter name, so a starter the user deleted never comes back, and upgrades
// the starters the user never edited. The settings part runs on the GUI
// thread (readSeededNames, storeSeededNames); seedFiles touches only files
// and may run on any thread.
namespace pellox::StarterAgents {

inline constexpr auto seededNamesKey = "pellox.seededStarterAgentNames";
inline constexpr auto legacySeededKey = "pellox.seededStarterAgents";

// The four names that earlier versions seeded under the legacy Boolean.
const QSet<QString> &legacyNames();

QSet<QString> readSeededNames(SettingsStore &defaults);
// Installs the missing starters and upgrades unedited ones, saving the
// baselines record when anything changed; the whole list of seeded names
// to store (sorted) when some were missing, else none. A record that is
// there and cannot be read seeds nothing (logged) and is left as it is.
std::optional<QStringList> seedFiles(const QSet<QString> &seeded, const QString &agentsDir = {});
void storeSeededNames(SettingsStore &defaults, const QStringList &names);

// All three in a row, on the calling thread; never fails.
void seedIfNeeded(SettingsStore &defaults);

} // namespace pellox::StarterAgents
