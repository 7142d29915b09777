#include "AgentCore/FileSessionLog.h"
#include "Support/Dates.h"
#include "Support/Error.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;
using pellox::test::ScopedEnv;
using pellox::test::TempWorkspace;

namespace {

// A per-user data folder of the test's own.
class FileSessionLogTests : public ::testing::Test {
protected:
    TempWorkspace home;
    ScopedEnv dataHome{"XDG_DATA_HOME", home.root().toUtf8()};

    QByteArray logBytes(const QString &name) const { return home.read(u"pellox/logs/"_s + name + u".jsonl"_s); }
    QList<QByteArray> lines(const QString &name) const
    {
        QList<QByteArray> result = logBytes(name).split('\n');
        EXPECT_TRUE(result.last().isEmpty()) << "the last line ends with a line feed";
        result.removeLast();
        return result;
    }
};

QJsonObject parsed(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object();
}

} // namespace

TEST_F(FileSessionLogTests, WritesOneCompactObjectPerRecord)
{
    FileSessionLog log(u"session-ABCDEF01"_s);
    EXPECT_EQ(log.url(), home.path(u"pellox/logs/session-ABCDEF01.jsonl"_s));
    EXPECT_TRUE(log.isOpen());
    runTask(log.record(u"user"_s, u"look at src/main.cpp → now"_s));
    runTask(log.record(u"tool_call"_s, std::nullopt, QMap<QString, QString>{{u"name"_s, u"read_file"_s},
                                                                          {u"args"_s, u"{\"path\":\"a\"}"_s}}));
    runTask(log.record(u"turn_complete"_s, std::nullopt, QMap<QString, QString>{}));

    const QList<QByteArray> written = lines(u"session-ABCDEF01"_s);
    ASSERT_EQ(written.size(), 3);
    // The slash escaped, the arrow as UTF-8, no spaces between tokens.
    EXPECT_TRUE(written[0].contains(R"("text":"look at src\/main.cpp → now")")) << written[0].toStdString();
    EXPECT_FALSE(written[0].contains("\": "));
    const QJsonObject user = parsed(written[0]);
    EXPECT_EQ(user.keys(), (QStringList{u"kind"_s, u"text"_s, u"time"_s}));
    EXPECT_EQ(user.value(u"text"_s).toString(), u"look at src/main.cpp → now"_s);
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s)
                    .match(user.value(u"time"_s).toString())
                    .hasMatch());

    const LogEntry call = LogEntry::fromJson(parsed(written[1]));
    EXPECT_EQ(call.kind, u"tool_call"_s);
    EXPECT_FALSE(call.text);
    EXPECT_EQ(call.detail, (QMap<QString, QString>{{u"name"_s, u"read_file"_s}, {u"args"_s, u"{\"path\":\"a\"}"_s}}));
    EXPECT_TRUE(written[2].contains(R"("detail":{})"));
    EXPECT_FALSE(parsed(written[2]).contains(u"text"_s));
}

// What 200 turns of a busy session record, with a 13 KB system prompt that
// changes twice: the prompt is written when it changes only, so the log stays
// far below its cap; with a small cap the log is rotated and neither file
// ever passes it, and each fresh file starts with the prompt.
TEST_F(FileSessionLogTests, TwoHundredTurnsKeepTheLogUnderItsCap)
{
    const auto runTurns = [](FileSessionLog &log) {
        for (int turn = 0; turn < 200; ++turn) {
            const QString prompt = QString(13 * 1024, u'p') + QString::number(turn / 80);
            runTask(log.record(u"system"_s, prompt, QMap<QString, QString>{{u"model"_s, u"m"_s}}));
            runTask(log.record(u"user"_s, u"question "_s + QString::number(turn)));
            runTask(log.record(u"assistant"_s, QString(300, u'a')));
            runTask(log.record(u"turn_complete"_s, std::nullopt, QMap<QString, QString>{}));
        }
    };
    const auto promptsIn = [](const QList<QByteArray> &written) {
        int prompts = 0;
        for (const QByteArray &line : written) {
            const QJsonObject record = parsed(line);
            if (record.value(u"kind"_s) == u"system"_s && record.contains(u"text"_s))
                ++prompts;
        }
        return prompts;
    };
    {
        FileSessionLog log(u"long"_s);
        runTurns(log);
        EXPECT_LT(logBytes(u"long"_s).size(), FileSessionLog::kDefaultByteCap);
        const QList<QByteArray> written = lines(u"long"_s);
        EXPECT_EQ(written.size(), 800);
        EXPECT_EQ(promptsIn(written), 3);
        const QJsonObject repeated = parsed(written.at(4));
        EXPECT_EQ(repeated.value(u"kind"_s), u"system"_s);
        EXPECT_FALSE(repeated.contains(u"text"_s));
        EXPECT_EQ(repeated.value(u"detail"_s).toObject().value(u"prompt"_s), u"unchanged"_s);
    }

    constexpr qint64 cap = 48 * 1024;
    FileSessionLog log(u"capped"_s, {.secrets = {}, .byteCap = cap});
    EXPECT_EQ(log.rotatedUrl(), home.path(u"pellox/logs/capped.1.jsonl"_s));
    runTurns(log);
    EXPECT_LE(logBytes(u"capped"_s).size(), cap);
    const QByteArray rotated = home.read(u"pellox/logs/capped.1.jsonl"_s);
    EXPECT_GT(rotated.size(), 0);
    EXPECT_LE(rotated.size(), cap);
    const QList<QByteArray> current = lines(u"capped"_s);
    ASSERT_FALSE(current.isEmpty());
    // The current file's first system record carries the prompt.
    for (const QByteArray &line : current) {
        const QJsonObject record = parsed(line);
        if (record.value(u"kind"_s) == u"system"_s) {
            EXPECT_TRUE(record.contains(u"text"_s));
            break;
        }
    }
    EXPECT_EQ(parsed(current.last()).value(u"kind"_s), u"turn_complete"_s);
}

TEST_F(FileSessionLogTests, AppendsToWhatTheFileHolds)
{
    home.write(u"pellox/logs/s.jsonl"_s, "{\"kind\":\"earlier\"}\n");
    {
        FileSessionLog first(u"s"_s);
        runTask(first.record(u"user"_s, u"one"_s));
    }
    FileSessionLog second(u"s"_s);
    runTask(second.record(u"user"_s, u"two"_s));
    const QList<QByteArray> written = lines(u"s"_s);
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[0], "{\"kind\":\"earlier\"}");
    EXPECT_EQ(parsed(written[1]).value(u"text"_s), u"one"_s);
    EXPECT_EQ(parsed(written[2]).value(u"text"_s), u"two"_s);
}

TEST_F(FileSessionLogTests, AFileThatCannotBeOpenedDropsRecords)
{
    home.mkdir(u"pellox/logs/taken.jsonl"_s); // a folder where the file would be
    FileSessionLog log(u"taken"_s);
    EXPECT_FALSE(log.isOpen());
    runTask(log.record(u"user"_s, u"lost"_s));
    EXPECT_TRUE(QDir(home.path(u"pellox/logs/taken.jsonl"_s)).isEmpty());
}

TEST_F(FileSessionLogTests, AFolderThatCannotBeMadeFailsTheLog)
{
    TempWorkspace other;
    const QString blocked = other.write(u"not-a-folder"_s, "x");
    ScopedEnv fileAsHome("XDG_DATA_HOME", blocked.toUtf8());
    EXPECT_THROW(FileSessionLog(u"s"_s), IoError);
}

TEST_F(FileSessionLogTests, NeverWritesASecret)
{
    const QByteArray backendKey = "sk-or-v1-backend-secret-0123456789";
    ScopedEnv openRouter("OPENROUTER_API_KEY", backendKey);
    const QString providerKey = u"sk-provider-key-abcdef"_s;
    FileSessionLog log(u"secrets"_s, {.secrets = {providerKey}});
    runTask(log.record(u"tool_call"_s, std::nullopt,
                       QMap<QString, QString>{
                           {u"name"_s, u"bash"_s},
                           {u"args"_s, uR"({"command":"curl -H \"Authorization: Bearer tok123456\" https://x.test/v1?key=AIzaQuery&q=1"})"_s},
                       }));
    runTask(log.record(u"tool_result"_s, u"echo "_s + providerKey + u" and "_s + QString::fromUtf8(backendKey)
                                             + u"\nx-api-key: sk-ant-header"_s));
    const QByteArray bytes = logBytes(u"secrets"_s);
    for (const QByteArray &secret : {QByteArray(backendKey), providerKey.toUtf8(), QByteArray("tok123456"),
                                    QByteArray("AIzaQuery"), QByteArray("sk-ant-header")})
        EXPECT_FALSE(bytes.contains(secret)) << secret.toStdString();
    const QList<QByteArray> written = lines(u"secrets"_s);
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(parsed(written[1]).value(u"text"_s).toString(),
              u"echo ‹redacted› and ‹redacted›\nx-api-key: ‹redacted›"_s);
    EXPECT_EQ(LogEntry::fromJson(parsed(written[0])).detail->value(u"args"_s),
              uR"({"command":"curl -H \"Authorization: ‹redacted›\" https://x.test/v1?key=‹redacted›&q=1"})"_s);
}

TEST(LogEntryTests, NamesAndTimes)
{
    EXPECT_EQ(FileSessionLog::sessionLogName(QUuid(u"6f9619ff-8b86-d011-b42d-00cf4fc964ff"_s)), u"session-6F9619FF"_s);
    EXPECT_EQ(Dates::toIso8601(QDateTime(QDate(2026, 3, 1), QTime(21, 5, 3, 640), Qt::UTC)),
              u"2026-03-01T21:05:03Z"_s);
}

TEST(LogEntryTests, ReadsBackAndRejectsBadRecords)
{
    const LogEntry entry{.time = u"2026-03-01T21:05:03Z"_s,
                         .kind = u"usage"_s,
                         .detail = QMap<QString, QString>{{u"prompt"_s, u"12"_s}}};
    EXPECT_EQ(LogEntry::fromJson(QJsonDocument::fromJson(entry.toLine()).object()), entry);
    EXPECT_THROW(LogEntry::fromJson(QJsonObject{{u"time"_s, u"t"_s}}), DecodeError);
    EXPECT_THROW(LogEntry::fromJson(QJsonObject{{u"time"_s, u"t"_s}, {u"kind"_s, u"k"_s}, {u"detail"_s, 3}}),
                 DecodeError);
    EXPECT_THROW(LogEntry::fromJson(QJsonObject{{u"time"_s, u"t"_s}, {u"kind"_s, u"k"_s},
                                                {u"detail"_s, QJsonObject{{u"n"_s, 1}}}}),
                 DecodeError);
}
