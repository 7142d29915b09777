#include "AppModel/Settings/StarterSkills.h"

#include "AgentCore/SkillCatalog.h"
#include "AppModel/Sidebar/SkillSeedState.h"
#include "AppModel/Workspace/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace pellox::StarterSkills {

QSet<QString> readSeededNames(SettingsStore &defaults)
{
    const QStringList stored = defaults.stringListValue(QString::fromLatin1(seededNamesKey)).value_or(QStringList());
    return QSet<QString>(stored.begin(), stored.end());
}

std::optional<QStringList> seedFiles(const QSet<QString> &seeded, const QString &skillsDir)
{
    const QString dir = skillsDir.isEmpty() ? SkillCatalog::globalSkillsDirectory() : skillsDir;
    QHash<QString, QString> baselines = SkillSeedState::load();
    QSet<QString> missing;
    for (const SkillCatalog::Starter &starter : SkillCatalog::starterLibrary()) {
        if (!seeded.contains(starter.name()))
            missing.insert(starter.name());
    }
    std::optional<QStringList> namesToStore;
    if (!missing.isEmpty()) {
        SkillCatalog::installStarters(dir, missing);
        for (const SkillCatalog::Starter &starter : SkillCatalog::starterLibrary()) {
            if (missing.contains(starter.name()))
                baselines.insert(starter.name(), starter.contents);
        }
        namesToStore = (seeded | missing).values();
    }
    // An older installation without a record: its files as they are now.
    for (const SkillCatalog::Starter &starter : SkillCatalog::starterLibrary()) {
        if (!seeded.contains(starter.name()) || baselines.contains(starter.name()))
            continue;
        QFile file(QDir(dir).filePath(SkillCatalog::categoryFolder(starter.category) + u'/' + starter.filename));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(file.readAll());
        if (!decoder.hasError())
            baselines.insert(starter.name(), text);
    }
    SkillSeedState::save(baselines);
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

} // namespace pellox::StarterSkills
