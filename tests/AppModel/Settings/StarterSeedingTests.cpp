// The launch's starter seeding over the real per-user folders of a temporary
// data folder and the real settings file.
#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SubagentCatalog.h"
#include "AppModel/Commands/AgentSeedState.h"
#include "AppModel/Settings/StarterAgents.h"
#include "AppModel/Settings/StarterSeeding.h"
#include "AppModel/Settings/StarterSkills.h"
#include "AppModel/Sidebar/SkillSeedState.h"
#include "AppModel/Settings/SeedRecord.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "Support/Paths.h"
#include "support/CapturedMessages.h"
#include "support/Deadlines.h"
#include "support/ScopedEnv.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

using test::kAllShapes;
using test::kNotARegularFileWithinCap;
using test::nameOf;
using test::placeShape;
using test::StoredShape;

// The two seed records, each with the seeding that reads it, the save the
// application makes of it, and a starter file of its kind.
struct SeedKind {
    const char *name;
    std::function<QString()> record;
    std::function<std::optional<QStringList>(const QSet<QString> &)> seed;
    std::function<void(const QHash<QString, QString> &)> save;
    std::function<QString()> starterFile;
};

QString firstSkillFile()
{
    const SkillCatalog::Starter &starter = SkillCatalog::starterLibrary().first();
    return QDir(SkillCatalog::globalSkillsDirectory())
        .filePath(SkillCatalog::categoryFolder(starter.category) + u'/' + starter.filename);
}

const SeedKind kSeedKinds[] = {
    {"the starter agents' record", [] { return AgentSeedState::url(); },
     [](const QSet<QString> &seeded) { return StarterAgents::seedFiles(seeded); },
     [](const QHash<QString, QString> &map) { AgentSeedState::save(map); }, [] { return agentFile(u"explore"_s); }},
    {"the starter skills' record", [] { return SkillSeedState::path(); },
     [](const QSet<QString> &seeded) { return StarterSkills::seedFiles(seeded); },
     [](const QHash<QString, QString> &map) { SkillSeedState::save(map); }, firstSkillFile},
};

struct Standing {
    struct stat status {};
    QByteArray bytes; // empty where this user may not read it, or over the cap
};

Standing standing(const QString &path)
{
    Standing now;
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &now.status), 0) << path.toStdString();
    if (S_ISREG(now.status.st_mode) && now.status.st_size <= SeedRecord::kReadCap)
        now.bytes = bytesOf(path);
    return now;
}

// One damaged record, in a data home of its own under `home`: the seeding
// of its kind returns at once and seeds nothing, says why in the log, and
// neither it nor the application's later save writes over the record or the
// user's edited starter; memory stays under the record's cap.
void checkDamagedRecord(const QString &home, const SeedKind &kind, StoredShape shape)
{
    SCOPED_TRACE(std::string(kind.name) + " as " + nameOf(shape));
    const test::ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home));
    ASSERT_TRUE(kind.seed({})) << "the first launch seeds";
    const QString record = kind.record();
    const QByteArray whole = bytesOf(record);
    ASSERT_FALSE(whole.isEmpty());
    writeFile(kind.starterFile(), "my own edited starter\n");
    ASSERT_TRUE(QFile::remove(record));
    placeShape(record, shape, SeedRecord::kReadCap, whole);
    const Standing before = standing(record);
    const qint64 peakBefore = test::peakResidentBytes();

    const test::CapturedMessages log;
    std::optional<QStringList> seeded;
    test::expectReturnsWithoutBlocking(record, [&] { seeded = kind.seed({}); }, "the seeding");
    EXPECT_EQ(seeded, std::nullopt) << "the names were taken as seeded";
    EXPECT_TRUE(log.mention(u"cannot be read and is left as it is"_s)) << log.messages().join(u'\n').toStdString();
    EXPECT_TRUE(log.mention(record)) << "the log names the record";
    test::expectReturnsWithoutBlocking(record, [&] { kind.save({{u"explore"_s, u"accepted"_s}}); }, "a save");

    const Standing after = standing(record);
    EXPECT_EQ(after.status.st_ino, before.status.st_ino) << "the record was replaced";
    EXPECT_EQ(after.status.st_mode, before.status.st_mode);
    EXPECT_EQ(after.status.st_size, before.status.st_size);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(bytesOf(kind.starterFile()), QByteArray("my own edited starter\n"));
    EXPECT_LT(test::peakResidentBytes() - peakBefore, SeedRecord::kReadCap / 2) << "the record was held whole";
}

TEST(StarterSeedRecords, ADamagedRecordIsLeftAsItIsAndItsKindIsNotSeeded)
{
    QList<StoredShape> shapes = kAllShapes;
    shapes << StoredShape::wrongTypes;
    for (const SeedKind &kind : kSeedKinds) {
        for (const StoredShape shape : shapes) {
            test::TempWorkspace home;
            checkDamagedRecord(home.root(), kind, shape);
        }
    }
}

// Root reads every file, so as root the test runs itself again as "nobody"
// in a data home given to that user; the child run is the probe.
TEST(StarterSeedRecords, ARecordItsUserMayNotReadIsLeftAsItIs)
{
    const QByteArray probeHome = qgetenv("PELLOX_TEST_UNREADABLE_SEED_RECORD");
    if (!probeHome.isEmpty()) {
        for (const SeedKind &kind : kSeedKinds) {
            const QString home = QString::fromUtf8(probeHome) + u'/' + QString::fromLatin1(kind.name).left(16);
            ASSERT_TRUE(QDir().mkpath(home));
            checkDamagedRecord(home, kind, StoredShape::noPermission);
        }
        return;
    }
    test::TempWorkspace home;
    if (::geteuid() != 0) {
        for (const SeedKind &kind : kSeedKinds)
            checkDamagedRecord(home.mkdir(QString::fromLatin1(kind.name).left(16)), kind, StoredShape::noPermission);
        return;
    }
    ASSERT_EQ(::chown(QFile::encodeName(home.root()).constData(), 65534, 65534), 0);
    if (const auto skip = test::rerunAsNobody("PELLOX_TEST_UNREADABLE_SEED_RECORD", home.root()))
        GTEST_SKIP() << *skip;
}

// An empty file holds nothing to lose: it is taken for a missing record and
// written afresh, whole.
TEST(StarterSeedRecords, AnEmptyRecordIsWrittenAfresh)
{
    for (const SeedKind &kind : kSeedKinds) {
        SCOPED_TRACE(kind.name);
        test::TempWorkspace home;
        const test::ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.root()));
        writeFile(kind.record(), {});
        EXPECT_TRUE(kind.seed({}));
        const QJsonObject rebuilt = QJsonDocument::fromJson(bytesOf(kind.record())).object();
        EXPECT_FALSE(rebuilt.isEmpty());
    }
}

// A starter's file that is no regular file within its cap, with no record to
// tell its baseline: the seeding (which then takes the file as it is) and the
// offer of updates never wait on it, and it is left as it is.
TEST(StarterSeedRecords, AStarterFileThatIsNoRegularFileHoldsNothingUp)
{
    for (const SeedKind &kind : kSeedKinds) {
        for (const StoredShape shape : kNotARegularFileWithinCap) {
            SCOPED_TRACE(std::string(kind.name) + ", its starter as " + nameOf(shape));
            test::TempWorkspace home;
            const test::ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.root()));
            const std::optional<QStringList> names = kind.seed({});
            ASSERT_TRUE(names);
            const QString starter = kind.starterFile();
            ASSERT_TRUE(QFile::remove(starter));
            ASSERT_TRUE(QFile::remove(kind.record()));
            placeShape(starter, shape, SkillCatalog::maxSkillFileBytes, {});
            const Standing before = standing(starter);
            const QSet<QString> all(names->begin(), names->end());
            test::expectReturnsWithoutBlocking(starter, [&] { (void)kind.seed(all); }, "the seeding");
            test::expectReturnsWithoutBlocking(
                starter,
                [&] {
                    QHash<QString, QString> stale;
                    for (const SkillCatalog::Starter &skill : SkillCatalog::starterLibrary())
                        stale.insert(skill.name(), u"an older text"_s);
                    for (const SkillCatalog::SkillUpdate &update : SkillCatalog::pendingUpdates(
                             SkillCatalog::starterLibrary(), stale, SkillCatalog::globalSkillsDirectory()))
                        EXPECT_NE(update.fileURL(SkillCatalog::globalSkillsDirectory()), starter);
                },
                "the offer of updates");
            EXPECT_EQ(standing(starter).status.st_ino, before.status.st_ino);
        }
    }
}

} // namespace
