#include "AgentCore/FileSessionLog.h"
#include "Support/Dates.h"
#include "Support/Error.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// Each turn makes a log of its own for the session's file: the prompt the
// previous turn wrote is still known, so an unchanged one is not written
// again, a changed one is written whole, and the first line of a fresh file
// (rotated, or removed meanwhile) carries it whole.
TEST_F(FileSessionLogTests, EachTurnsLogWritesAnUnchangedPromptOnce)
{
    const QString prompt = QString(13 * 1024, u'p');
    const auto turn = [](const QString &system, qint64 cap = FileSessionLog::kDefaultByteCap) {
        FileSessionLog log(u"turns"_s, {.secrets = {}, .byteCap = cap});
        runTask(log.record(u"system"_s, system, QMap<QString, QString>{{u"model"_s, u"m"_s}}));
        runTask(log.record(u"user"_s, u"question"_s));
    };
    // The record's prompt as its size and ending, none when left out as unchanged.
    const auto promptOf = [](const QByteArray &line) -> std::optional<QString> {
        const QJsonObject record = parsed(line);
        EXPECT_EQ(record.value(u"kind"_s), u"system"_s) << line.left(200).toStdString();
        if (!record.contains(u"text"_s)) {
            EXPECT_EQ(record.value(u"detail"_s).toObject().value(u"prompt"_s), u"unchanged"_s);
            return std::nullopt;
        }
        const QString text = record.value(u"text"_s).toString();
        return QString::number(text.size()) + u" …"_s + text.right(10);
    };
    const auto whole = [](const QString &text) { return QString::number(text.size()) + u" …"_s + text.right(10); };

    turn(prompt);
    turn(prompt);
    turn(prompt + u" changed"_s);
    turn(prompt + u" changed"_s);
    QList<QByteArray> written = lines(u"turns"_s);
    ASSERT_EQ(written.size(), 8);
    EXPECT_EQ(promptOf(written[0]), whole(prompt));
    EXPECT_EQ(promptOf(written[2]), std::nullopt);
    EXPECT_EQ(promptOf(written[4]), whole(prompt + u" changed"_s));
    EXPECT_EQ(promptOf(written[6]), std::nullopt);
    EXPECT_LT(logBytes(u"turns"_s).size(), 3 * 13 * 1024) << "a prompt was written twice";

    // A turn whose prompt passes the cap rotates the file: the fresh one
    // starts with it whole, and the turn after it writes it no more.
    const QString again = prompt + u" again"_s;
    const qint64 cap = logBytes(u"turns"_s).size() + 100;
    turn(again, cap);
    written = lines(u"turns"_s);
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(promptOf(written[0]), whole(again));
    EXPECT_EQ(lines(u"turns.1"_s).size(), 8);
    turn(again, cap);
    EXPECT_EQ(promptOf(lines(u"turns"_s).at(2)), std::nullopt);
    // A rotation on another record: the next turn's prompt, the fresh file's
    // first, is whole.
    const qint64 tight = logBytes(u"turns"_s).size() + 120;
    turn(again, tight);
    written = lines(u"turns"_s);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(parsed(written[0]).value(u"kind"_s), u"user"_s);
    turn(again);
    EXPECT_EQ(promptOf(lines(u"turns"_s).at(1)), whole(again));

    // The file removed between turns: the new one starts whole as well.
    ASSERT_TRUE(QFile::remove(home.path(u"pellox/logs/turns.jsonl"_s)));
    turn(again);
    EXPECT_EQ(promptOf(lines(u"turns"_s).at(0)), whole(again));
}

// A FIFO, a device or a folder in the log's place is never opened for
// writing: the log takes records, writes none and returns at once (a FIFO
// without a reader held open(2) for ever), and what is there stays.
TEST_F(FileSessionLogTests, NoRegularFileInItsPlaceIsNeverWaitedOn)
{
    const QString folder = home.mkdir(u"pellox/logs"_s);
    const struct {
        const char *name;
        std::function<void(const QString &)> place;
        bool (*still)(const struct stat &);
    } cases[] = {
        {"a FIFO", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         [](const struct stat &status) { return S_ISFIFO(status.st_mode); }},
        {"a link to /dev/null",
         [](const QString &path) { ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(path).constData()), 0); },
         [](const struct stat &status) { return S_ISLNK(status.st_mode); }},
        {"a folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); },
         [](const struct stat &status) { return S_ISDIR(status.st_mode); }},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = u"placed-"_s + QString::number(index++);
        const QString path = folder + u'/' + name + u".jsonl"_s;
        c.place(path);
        test::expectReturnsWithoutBlocking(
            path,
            [&name] {
                FileSessionLog log(name);
                EXPECT_FALSE(log.isOpen());
                log.append({.kind = u"system"_s, .text = u"the prompt"_s});
                log.append({.kind = u"user"_s, .text = u"lost"_s});
            },
            std::string("the log in place of ") + c.name);
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_TRUE(c.still(status));
    }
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
