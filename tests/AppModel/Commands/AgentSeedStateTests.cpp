// The starter agents' seed record: where it lives and how it is written.
#include "AppModel/Commands/AgentSeedState.h"

#include "support/app/SaveCounter.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

TEST(AgentSeedStateTest, TheRecordIsOneCompactObjectWrittenWholeIntoAFolderMadeForIt)
{
    pellox::test::TempWorkspace home;
    const pellox::test::ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.path(u"missing/data"_s)));
    const QString file = AgentSeedState::url();
    EXPECT_EQ(file, home.path(u"missing/data/pellox/agent-seed-state.json"_s));

    const QHash<QString, QString> baselines = {
        {u"explore"_s, u"---\nname: explore\n---\nLook around.\n"_s},
        {u"reviewer"_s, u"Quotes \" and \\ and ünïcode ✓"_s},
        {u"spike"_s, QString()},
    };
    pellox::test::SaveCounter writes(QFileInfo(file).path(), u"agent-seed-state.json"_s);
    AgentSeedState::save(baselines);
    EXPECT_EQ(writes.count(), 1);

    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // Compact: no line breaks or indentation of its own.
    EXPECT_FALSE(bytes.contains("\n  ")) << bytes.toStdString();
    EXPECT_FALSE(bytes.endsWith('\n'));
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(bytes, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << bytes.toStdString();
    ASSERT_EQ(object.size(), 3);
    for (auto it = baselines.cbegin(); it != baselines.cend(); ++it)
        EXPECT_EQ(object.value(it.key()).toString(), it.value()) << it.key().toStdString();

    // A new map replaces the record whole; nothing is left beside it.
    AgentSeedState::save({{u"architect"_s, u"Plan."_s}});
    written.close();
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), R"({"architect":"Plan."})");
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"agent-seed-state.json"_s});

    AgentSeedState::save({});
    written.close();
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "{}");
}

// A folder that cannot hold the record (a file stands where it belongs): no
// failure, and nothing written.
TEST(AgentSeedStateTest, ARecordThatCannotBeWrittenIsLeftOut)
{
    pellox::test::TempWorkspace home;
    home.write(u"data/pellox/agent-seed-state.json/blocker"_s, "x");
    const pellox::test::ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.path(u"data"_s)));
    AgentSeedState::save({{u"engineer"_s, u"Build."_s}});
    EXPECT_TRUE(QFileInfo(AgentSeedState::url()).isDir());
    EXPECT_EQ(home.read(u"data/pellox/agent-seed-state.json/blocker"_s), "x");
}

} // namespace
