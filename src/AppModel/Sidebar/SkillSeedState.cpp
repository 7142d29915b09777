#include "AppModel/Sidebar/SkillSeedState.h"

#include "AgentCore/SkillCatalog.h"
#include "Support/Error.h"
#include "Support/JsonFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace pellox::SkillSeedState {

Q_LOGGING_CATEGORY(lcSeeds, "pellox.session")

QString path()
{
    return QFileInfo(SkillCatalog::globalSkillsDirectory()).dir().filePath(u"skill-seed-state.json"_s);
}

QHash<QString, QString> load()
{
    const QString file = path();
    if (!QFileInfo::exists(file))
        return {};
    QJsonObject object;
    try {
        object = JsonFile::readObject(file);
    } catch (const Error &) {
        return {};
    }
    QHash<QString, QString> seeds;
    for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry) {
        if (!entry.value().isString())
            return {};
        seeds.insert(entry.key(), entry.value().toString());
    }
    return seeds;
}

void save(const QHash<QString, QString> &seeds)
{
    QJsonObject object;
    for (auto entry = seeds.constBegin(); entry != seeds.constEnd(); ++entry)
        object.insert(entry.key(), entry.value());
    try {
        // Compact, unlike the other stored files: a map of whole skill texts.
        JsonFile::writeBytes(path(), QJsonDocument(object).toJson(QJsonDocument::Compact));
    } catch (const Error &error) {
        qCWarning(lcSeeds) << "the skill seed record was not saved:" << error.description();
    }
}

} // namespace pellox::SkillSeedState
