/*
 * Gives the generic seed record the file that holds the skill seeds, so reading, loading and
 * saving share one path.
 */
#include "AppModel/Sidebar/SkillSeedState.h"

#include "AgentCore/SkillCatalog.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pellox::SkillSeedState {

QString path()
{
    // dir() of the folder's path is its parent: for x/skills the file is x/skill-seed-state.json.
    return QFileInfo(SkillCatalog::globalSkillsDirectory()).dir().filePath(u"skill-seed-state.json"_s);
}

SeedRecord::Read read()
{
    return SeedRecord::read(path());
}

QHash<QString, QString> load()
{
    return read().baselines;
}

void save(const QHash<QString, QString> &seeds)
{
    SeedRecord::save(path(), seeds, u"the skill seed record was not saved"_s);
}

} // namespace pellox::SkillSeedState
