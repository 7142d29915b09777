#include "AppModel/Sidebar/SkillSeedState.h"

#include "AgentCore/SkillCatalog.h"
#include "AppModel/Session/SessionLogging.h"
#include "Support/Error.h"
#include "Support/JsonFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace pellox::SkillSeedState {

QString path()
{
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
    // A record that cannot be read may still hold what a repair would give
    // back: it is never replaced by what was built without it.
    if (const auto unreadable = read().unreadable) {
        qCWarning(lcSession) << "the skill seed record was not saved: it cannot be read and is left as it is:"
                           << *unreadable;
        return;
    }
    QJsonObject object;
    for (auto entry = seeds.constBegin(); entry != seeds.constEnd(); ++entry)
        object.insert(entry.key(), entry.value());
    try {
        // Compact, unlike the other stored files: a map of whole skill texts.
        JsonFile::writeBytes(path(), QJsonDocument(object).toJson(QJsonDocument::Compact));
    } catch (const Error &error) {
        qCWarning(lcSession) << "the skill seed record was not saved:" << error.description();
    }
}

} // namespace pellox::SkillSeedState
