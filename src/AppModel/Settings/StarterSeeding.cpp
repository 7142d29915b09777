#include "AppModel/Settings/StarterSeeding.h"

#include "AppModel/Settings/OffThread.h"
#include "AppModel/Settings/StarterAgents.h"
#include "AppModel/Settings/StarterSkills.h"
#include "AppModel/Workspace/SettingsStore.h"

#include <utility>

namespace pellox::StarterSeeding {

void seedInBackground(SettingsStore &defaults, std::function<void()> done)
{
    // Which starters were seeded is in the settings: while they cannot be
    // read, nothing is seeded (each would come again) and nothing is stored.
    if (defaults.unreadable()) {
        if (done)
            done();
        return;
    }
    const QSet<QString> agents = StarterAgents::readSeededNames(defaults);
    const QSet<QString> skills = StarterSkills::readSeededNames(defaults);
    using Names = std::pair<std::optional<QStringList>, std::optional<QStringList>>;
    Settings::runOffThread(
        &defaults,
        [agents, skills] { return Names{StarterAgents::seedFiles(agents), StarterSkills::seedFiles(skills)}; },
        [&defaults, done = std::move(done)](Names names) {
            if (names.first)
                StarterAgents::storeSeededNames(defaults, *names.first);
            if (names.second)
                StarterSkills::storeSeededNames(defaults, *names.second);
            if (done)
                done();
        });
}

} // namespace pellox::StarterSeeding
