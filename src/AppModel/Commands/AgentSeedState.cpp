/*
 * Binds the shared seed record code to one file: read and save both take their path from url(), so
 * they cannot drift apart.
 */
#include "AppModel/Commands/AgentSeedState.h"

#include "Support/Paths.h"

namespace pellox::AgentSeedState {

using namespace Qt::StringLiterals;

QString url()
{
    return Paths::userDataDir() + u"/agent-seed-state.json"_s;
}

SeedRecord::Read read()
{
    return SeedRecord::read(url());
}

void save(const QHash<QString, QString> &baselines)
{
    SeedRecord::save(url(), baselines, u"the starter agents' record was not written"_s);
}

} // namespace pellox::AgentSeedState
