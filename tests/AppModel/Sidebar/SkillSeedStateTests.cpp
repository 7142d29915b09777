// The starter skills' seed record: one compact JSON object of whole texts,
// read by every caller through the one reader.
#include "AppModel/Sidebar/SkillSeedState.h"

#include "AgentCore/SkillCatalog.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// The record and the skills folder are at fixed paths shared by all these tests, so both are
// cleared before each test and after it. The first clearing also removes what a run that broke off
// has left.
class SkillSeedStateTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        QFile::remove(SkillSeedState::path());
        QDir(SkillCatalog::globalSkillsDirectory()).removeRecursively();
    }
    static QByteArray fileBytes()
    {
        QFile file(SkillSeedState::path());
        // A file that cannot be opened reads as no bytes, which is never equal to "{}", so the
        // comparison below also proves that a file was written.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(SkillSeedStateTest, AnEmptyMapIsTwoCharactersAndTextsRoundTrip)
{
    SkillSeedState::save({});
    EXPECT_EQ(fileBytes(), "{}");
    EXPECT_TRUE(SkillSeedState::load().isEmpty());

    // Quotes, backslashes, line ends, tabs and non-ASCII letters are what JSON has to escape or
    // encode, in keys as well as in values.
    const QHash<QString, QString> seeds{
        {u"pdf"_s, u"---\nname: \"pdf\"\n---\nUse C:\\tools\\pdf and say \"done\".\r\n\ttabbed\n"_s},
        {u"naïve"_s, u"Ünïcode ✓ — fine"_s},
    };
    SkillSeedState::save(seeds);
    // The texts contain line breaks of their own, so this also shows that they are stored escaped.
    EXPECT_FALSE(fileBytes().contains('\n')); // compact, on one line
    EXPECT_EQ(SkillSeedState::load(), seeds);
}

TEST_F(SkillSeedStateTest, AMissingFolderIsCreatedAndBadFilesReadAsEmpty)
{
    const QString folder = QFileInfo(SkillSeedState::path()).absolutePath();
    QDir(folder).removeRecursively();
    // If the folder were still there, the save below would prove nothing about creating it.
    ASSERT_FALSE(QFileInfo::exists(folder));
    SkillSeedState::save({{u"a"_s, u"b"_s}});
    EXPECT_EQ(SkillSeedState::load().value(u"a"_s), u"b"_s);

    // One wrong value spoils the whole record: in the last row "a" is a good text, yet it is not
    // returned either.
    const struct {
        const char *name;
        QByteArray bytes;
    } bad[] = {{"not JSON", "{"}, {"an array", "[]"}, {"a value that is not text", R"({"a":"b","c":1})"}};
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        QFile file(SkillSeedState::path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closing writes out the buffered bytes, which load() then reads through its own handle.
        file.close();
        EXPECT_TRUE(SkillSeedState::load().isEmpty());
    }
    QFile::remove(SkillSeedState::path());
    EXPECT_TRUE(SkillSeedState::load().isEmpty());
}

} // namespace
