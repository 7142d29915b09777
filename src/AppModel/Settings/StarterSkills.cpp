#include "AppModel/Settings/StarterSkills.h"

#include "AgentCore/SkillCatalog.h"
#include "AppModel/Settings/SeedLogging.h"
#include "AppModel/Sidebar/SkillSeedState.h"
#include "AppModel/Workspace/SettingsStore.h"

#include "Support/BoundedRead.h"
#include "Support/Error.h"

#include <QDir>
#include <QLoggingCategory>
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
    SeedRecord::Read record = SkillSeedState::read();
    if (record.unreadable) {
        // A starter installed or taken as it is now would get a baseline that
        // replaces the one the record may still hold: nothing is seeded until
        // it reads again, and the names stay unseeded.
        qCWarning(lcSeed) << "the starter skills were not seeded: their record cannot be read and is left as it is:"
                          << *record.unreadable;
        return std::nullopt;
    }
    QHash<QString, QString> baselines = std::move(record.baselines);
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
        // Never waiting on a FIFO or reading a device without end.
        const QString path = QDir(dir).filePath(SkillCatalog::categoryFolder(starter.category) + u'/' + starter.filename);
        QByteArray bytes;
        try {
            bytes = BoundedRead::readFile(path, SkillCatalog::maxSkillFileBytes);
        } catch (const Error &) {
            continue;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(bytes);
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
