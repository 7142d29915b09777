// The launch's starter seeding over the real per-user folders of a temporary
// data folder and the real settings file.
#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SubagentCatalog.h"
#include "AppModel/Commands/AgentSeedState.h"
#include "AppModel/Settings/StarterAgents.h"
#include "AppModel/Settings/StarterSeeding.h"
#include "AppModel/Settings/StarterSkills.h"
#include "AppModel/Sidebar/SkillSeedState.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "Support/Paths.h"
#include "support/Deadlines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QJsonObject agentRecord()
{
    return QJsonDocument::fromJson(bytesOf(AgentSeedState::url())).object();
}

QString agentFile(const QString &name)
{
    return QDir(SubagentCatalog::globalAgentsDirectory()).filePath(name + u".md"_s);
}

QString shipped(const QString &name)
{
    for (const auto &starter : SubagentCatalog::starterLibrary()) {
        if (starter.filename == name + u".md"_s)
            return starter.contents;
    }
    return {};
}

class StarterSeeding : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        QFile::remove(SettingsStore::standard().filePath());
        QDir(Paths::userDataDir()).removeRecursively();
    }
    SettingsStore &defaults = SettingsStore::standard();
};

TEST_F(StarterSeeding, FirstAndSecondLaunch)
{
    bool done = false;
    pellox::StarterSeeding::seedInBackground(defaults, [&] { done = true; });
    ASSERT_TRUE(test::eventually([&] { return done; }, std::chrono::seconds(20)));
    const QStringList five{u"architect"_s, u"engineer"_s, u"explore"_s, u"reviewer"_s, u"spike"_s};
    EXPECT_EQ(defaults.stringListValue(u"pellox.seededStarterAgentNames"_s), five);
    const QJsonObject record = agentRecord();
    EXPECT_EQ(record.size(), 5);
    for (const QString &name : five) {
        EXPECT_EQ(QString::fromUtf8(bytesOf(agentFile(name))), shipped(name));
        EXPECT_EQ(record.value(name).toString(), shipped(name));
    }
    const QHash<QString, QString> skills = SkillSeedState::load();
    EXPECT_EQ(skills.size(), SkillCatalog::starterLibrary().size());
    EXPECT_EQ(defaults.stringListValue(u"pellox.seededStarterSkillNames"_s)->size(),
              SkillCatalog::starterLibrary().size());

    // Second launch: nothing new is written for the agents.
    const QByteArray settingsBefore = bytesOf(defaults.filePath());
    const QByteArray recordBefore = bytesOf(AgentSeedState::url());
    QFile::remove(agentFile(u"spike"_s)); // deleted by the user: stays deleted
    StarterAgents::seedIfNeeded(defaults);
    StarterSkills::seedIfNeeded(defaults);
    EXPECT_EQ(bytesOf(defaults.filePath()), settingsBefore);
    EXPECT_EQ(bytesOf(AgentSeedState::url()), recordBefore);
    EXPECT_FALSE(QFileInfo::exists(agentFile(u"spike"_s)));
    EXPECT_EQ(SkillSeedState::load(), skills);
}

TEST_F(StarterSeeding, TheLegacyBooleanCountsTheFourOldNames)
{
    defaults.setBool(u"pellox.seededStarterAgents"_s, true);
    StarterAgents::seedIfNeeded(defaults);
    EXPECT_TRUE(QFileInfo::exists(agentFile(u"spike"_s)));
    for (const QString &name : {u"explore"_s, u"architect"_s, u"engineer"_s, u"reviewer"_s})
        EXPECT_FALSE(QFileInfo::exists(agentFile(name))) << name.toStdString();
    EXPECT_EQ(defaults.stringListValue(u"pellox.seededStarterAgentNames"_s),
              (QStringList{u"architect"_s, u"engineer"_s, u"explore"_s, u"reviewer"_s, u"spike"_s}));
    EXPECT_EQ(defaults.boolValue(u"pellox.seededStarterAgents"_s), true) << "never removed";
}

TEST_F(StarterSeeding, EditedStartersAndTheUsersOwnFilesAreLeftAlone)
{
    // A file already standing where a starter would go, with the user's text.
    writeFile(agentFile(u"reviewer"_s), "---\nname: reviewer\n---\nMy reviewer.\n");
    StarterAgents::seedIfNeeded(defaults);
    EXPECT_EQ(bytesOf(agentFile(u"reviewer"_s)), QByteArray("---\nname: reviewer\n---\nMy reviewer.\n"));
    EXPECT_NE(agentRecord().value(u"reviewer"_s).toString(), shipped(u"reviewer"_s));

    // An edited starter keeps its edit and its baseline.
    const QByteArray edited = shipped(u"explore"_s).toUtf8() + "\nAlso check the tests.\n";
    writeFile(agentFile(u"explore"_s), edited);
    StarterAgents::seedIfNeeded(defaults);
    EXPECT_EQ(bytesOf(agentFile(u"explore"_s)), edited);
    EXPECT_EQ(agentRecord().value(u"explore"_s).toString(), shipped(u"explore"_s));
}

TEST_F(StarterSeeding, AnOlderSkillsInstallWithoutARecordGetsItsFilesAsBaselines)
{
    QStringList names;
    for (const auto &starter : SkillCatalog::starterLibrary())
        names.append(starter.name());
    defaults.setStringList(u"pellox.seededStarterSkillNames"_s, names);
    const SkillCatalog::Starter &kept = SkillCatalog::starterLibrary().first();
    const QString keptPath = QDir(SkillCatalog::globalSkillsDirectory())
                                 .filePath(SkillCatalog::categoryFolder(kept.category) + u'/' + kept.filename);
    writeFile(keptPath, "my edited skill\n");
    StarterSkills::seedIfNeeded(defaults);
    const QHash<QString, QString> baselines = SkillSeedState::load();
    EXPECT_EQ(baselines.value(kept.name()), u"my edited skill\n"_s);
    EXPECT_EQ(baselines.size(), 1) << "deleted ones get none";
    EXPECT_EQ(bytesOf(keptPath), QByteArray("my edited skill\n"));
    // A missing starter whose file exists with the user's text keeps the file,
    // and its shipped text is the baseline.
    clear();
    writeFile(keptPath, "mine\n");
    StarterSkills::seedIfNeeded(defaults);
    EXPECT_EQ(bytesOf(keptPath), QByteArray("mine\n"));
    EXPECT_EQ(SkillSeedState::load().value(kept.name()), kept.contents);
}

} // namespace
