#include "ModelKit/ToolSanitizer.h"

#include "RecoveredCalls.h"

#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

QJsonObject object(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

std::string describe(const std::optional<QString> &text)
{
    return text ? text->toStdString() : std::string("(nothing)");
}

TEST(ToolSanitizer, ResolvesNearNamesOnlyToOfferedTools)
{
    struct Case {
        QString requested;
        QSet<QString> available;
        std::optional<QString> expected;
    };
    const QSet<QString> workspace{u"read_file"_s, u"write_file"_s, u"bash"_s, u"run_code"_s, u"search"_s, u"list_dir"_s};
    const std::vector<Case> cases{
        {u" Shell "_s, workspace, u"bash"_s},
        {u" Shell "_s, {u"read_file"_s}, std::nullopt},
        {u"\n\tbash\n"_s, workspace, u"bash"_s},
        {u"READ_FILE"_s, workspace, u"read_file"_s},
        {u"read-file"_s, workspace, u"read_file"_s},
        {u"Read File"_s, workspace, u"read_file"_s},
        {u"readfile"_s, workspace, u"read_file"_s},
        {u"read.file"_s, workspace, u"read_file"_s},
        {u"python"_s, workspace, u"run_code"_s},
        {u"python"_s, {u"bash"_s}, std::nullopt},
        {u"grep"_s, workspace, u"search"_s},
        {u"ls"_s, workspace, u"list_dir"_s},
        // An alias of a tool that is not offered never leads anywhere, even to
        // an offered tool of the same kind.
        {u"rm"_s, workspace, std::nullopt},
        {u"cat"_s, {u"bash"_s}, std::nullopt},
        // Offered names with capitals are never reached: the key is lower-cased,
        // the offered name's compact form is not.
        {u"mcp__Linear__CreateIssue"_s, {u"mcp__Linear__CreateIssue"_s}, std::nullopt},
        {u"github.create-issue"_s, {u"github_create_issue"_s}, u"github_create_issue"_s},
        {u"Caf\u00E9 Order"_s, {u"caf\u00E9_order"_s}, u"caf\u00E9_order"_s},
        {u"\u8AAD\u3080-\u30D5\u30A1\u30A4\u30EB"_s, {u"\u8AAD\u3080_\u30D5\u30A1\u30A4\u30EB"_s}, u"\u8AAD\u3080_\u30D5\u30A1\u30A4\u30EB"_s},
        {u"---"_s, {u"_"_s, u"bash"_s}, std::nullopt},
        {u""_s, workspace, std::nullopt},
        {u"teleport"_s, workspace, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToolSanitizer::canonicalName(c.requested, c.available), c.expected) << c.requested.toStdString();
}

TEST(ToolSanitizer, RepairsBrokenArgumentsIntoAnObject)
{
    struct Case {
        const char *what;
        QString broken;
        std::optional<QString> repaired; // compact JSON, keys sorted
    };
    const std::vector<Case> cases{
        {"fenced, single-quoted, trailing comma", u"```json\n{'path': 'notes.md', 'limit': 20,}\n```"_s,
         u"{\"limit\":20,\"path\":\"notes.md\"}"_s},
        {"fence without a language tag", u"```\n{\"command\": \"ls\"}\n```"_s, u"{\"command\":\"ls\"}"_s},
        {"prose around the object", u"Sure! Arguments: {\"path\": \"a.txt\"} \u2014 hope that helps."_s, u"{\"path\":\"a.txt\"}"_s},
        {"fence after prose is cut with the prose", u"Args:\n```json\n{\"a\": 1}\n```"_s, u"{\"a\":1}"_s},
        {"trailing commas in a list and the object", u"{\"packages\": [\"numpy\", \"pandas\",\n],\n}"_s,
         u"{\"packages\":[\"numpy\",\"pandas\"]}"_s},
        {"nested objects kept whole", u"  {\"edits\": [{\"old\": \"a\", \"new\": \"b\"}]}  "_s, u"{\"edits\":[{\"new\":\"b\",\"old\":\"a\"}]}"_s},
        {"non-ASCII text", u"{'text': 'gr\u00FC\u00DFe \U0001F600'}"_s, u"{\"text\":\"gr\u00FC\u00DFe \U0001F600\"}"_s},
        {"apostrophe inside a string that needs the second pass", u"{\"text\": \"it's here\",}"_s, std::nullopt},
        {"the cut spans a second brace pair in prose", u"{\"a\": 1} and then {b}"_s, std::nullopt},
        {"plain prose", u"just run ls in the folder"_s, std::nullopt},
        {"a list", u"[1, 2]"_s, std::nullopt},
        {"a bare string", u"\"ls -la\""_s, std::nullopt},
        {"a bare number", u"42"_s, std::nullopt},
        {"empty", u""_s, std::nullopt},
        {"closing brace before the opening one", u"} nothing here {"_s, std::nullopt},
        {"unclosed object", u"{\"path\": \"a.txt\""_s, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto repaired = ToolSanitizer::repairJSON(c.broken);
        const std::optional<QString> text = repaired ? std::optional(ToolSanitizer::compactJSON(*repaired)) : std::nullopt;
        EXPECT_EQ(text, c.repaired) << c.what << ": got " << describe(text);
    }
}

TEST(ToolSanitizer, MovesAliasedKeysUnderTheToolsOwnNames)
{
    struct Case {
        const char *what;
        QString tool;
        QString arguments;
        QString expected;
    };
    const std::vector<Case> cases{
        {"alias of path", u"read_file"_s, u"{\"file\": \"a.txt\"}"_s, u"{\"path\":\"a.txt\"}"_s},
        {"the own name wins and the alias stays", u"read_file"_s, u"{\"path\": \"a\", \"file\": \"b\"}"_s,
         u"{\"file\":\"b\",\"path\":\"a\"}"_s},
        {"aliases match case-insensitively, first alias first", u"read_file"_s, u"{\"File\": \"a\", \"filename\": \"b\"}"_s,
         u"{\"filename\":\"b\",\"path\":\"a\"}"_s},
        {"every argument of a tool", u"edit_file"_s, u"{\"file\": \"m.py\", \"old\": \"x = 1\", \"new\": \"x = 2\"}"_s,
         u"{\"new_string\":\"x = 2\",\"old_string\":\"x = 1\",\"path\":\"m.py\"}"_s},
        {"from and to", u"move_file"_s, u"{\"src\": \"a\", \"dest\": \"b\"}"_s, u"{\"from\":\"a\",\"to\":\"b\"}"_s},
        {"only path for multi_edit", u"multi_edit"_s, u"{\"file\": \"a\", \"old\": \"x\", \"edits\": []}"_s,
         u"{\"edits\":[],\"old\":\"x\",\"path\":\"a\"}"_s},
        {"later aliases of the same argument stay", u"run_code"_s, u"{\"source\": \"1\", \"script\": \"2\"}"_s,
         u"{\"code\":\"1\",\"script\":\"2\"}"_s},
        {"values of any type move", u"install_packages"_s, u"{\"pkgs\": [\"numpy\"], \"upgrade\": true}"_s,
         u"{\"packages\":[\"numpy\"],\"upgrade\":true}"_s},
        {"a tool without aliases is left alone", u"todo_write"_s, u"{\"file\": \"a\"}"_s, u"{\"file\":\"a\"}"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToolSanitizer::compactJSON(ToolSanitizer::coerceArgs(object(c.arguments), c.tool)), c.expected) << c.what;
}

TEST(ToolSanitizer, SanitisesWholeCalls)
{
    using recovered::Call;
    struct Case {
        const char *what;
        QString name;
        QString arguments;
        QSet<QString> available;
        std::optional<Call> expected;
    };
    const QSet<QString> workspace{u"read_file"_s, u"write_file"_s, u"bash"_s};
    const std::vector<Case> cases{
        {"near name, fenced single-quoted arguments with an aliased key", u"shell"_s,
         u"```json\n{'cmd': 'ls -la',}\n```"_s, workspace, Call{u"bash"_s, u"{\"command\":\"ls -la\"}"_s}},
        {"object wrapped in prose, aliased key", u"read_file"_s, u"Here you go: {\"file\": \"a.txt\"} thanks"_s, workspace,
         Call{u"read_file"_s, u"{\"path\":\"a.txt\"}"_s}},
        {"prose without braces becomes the empty object", u"bash"_s, u"just run ls"_s, workspace, Call{u"bash"_s, u"{}"_s}},
        {"empty arguments", u"bash"_s, u""_s, workspace, Call{u"bash"_s, u"{}"_s}},
        {"non-ASCII survives the round trip", u"Write-File"_s, u"{\"file\": \"\u00FC.txt\", \"text\": \"h\u00E9llo \U0001F600\"}"_s,
         workspace, Call{u"write_file"_s, u"{\"content\":\"h\u00E9llo \U0001F600\",\"path\":\"\u00FC.txt\"}"_s}},
        {"unknown tool", u"teleport"_s, u"{}"_s, workspace, std::nullopt},
        {"alias of a tool not offered", u"python"_s, u"{\"code\": \"1\"}"_s, workspace, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto result = ToolSanitizer::sanitize(c.name, c.arguments, c.available);
        const std::optional<Call> got = result ? std::optional(Call{result->name, result->arguments}) : std::nullopt;
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(ToolSanitizer, PrimaryArguments)
{
    EXPECT_EQ(ToolSanitizer::primaryArg(u"bash"_s), u"command"_s);
    EXPECT_EQ(ToolSanitizer::primaryArg(u"read_file"_s), u"path"_s);
    EXPECT_EQ(ToolSanitizer::primaryArg(u"generate_video"_s), u"prompt"_s);
    EXPECT_EQ(ToolSanitizer::primaryArg(u"write_file"_s), std::nullopt);
    EXPECT_EQ(ToolSanitizer::primaryArg(u"Bash"_s), std::nullopt);
}

// The resolution of a near name must not depend on which table entry is
// visited first: no alias may stand for two tools or shadow a tool's own name,
// and within a tool no alias may stand for two arguments.
TEST(ToolSanitizer, AliasTablesAreUnambiguous)
{
    QSet<QString> canonical;
    for (const auto &entry : ToolSanitizer::nameAliases())
        canonical.insert(entry.tool);
    QSet<QString> aliases;
    for (const auto &entry : ToolSanitizer::nameAliases()) {
        for (const QString &alias : entry.aliases) {
            EXPECT_FALSE(canonical.contains(alias)) << alias.toStdString();
            EXPECT_FALSE(aliases.contains(alias)) << alias.toStdString();
            EXPECT_EQ(alias, alias.toLower());
            aliases.insert(alias);
        }
    }
    for (const auto &tool : ToolSanitizer::argAliases()) {
        QSet<QString> seen;
        for (const auto &argument : tool.arguments) {
            for (const QString &alias : argument.aliases) {
                EXPECT_FALSE(seen.contains(alias)) << tool.tool.toStdString() << ": " << alias.toStdString();
                seen.insert(alias);
            }
        }
    }
}

// The tables are built on first use; the first use may come from several
// threads at once.
TEST(ToolSanitizer, SanitisesFromManyThreadsAtOnce)
{
    const QSet<QString> available{u"read_file"_s, u"bash"_s};
    QList<int> inputs(64);
    const QList<QString> results = QtConcurrent::blockingMapped(inputs, [&](int) {
        const auto call = ToolSanitizer::sanitize(u"Shell"_s, u"{'cmd': 'make',}"_s, available);
        return call ? call->name + call->arguments : QString();
    });
    for (const QString &result : results)
        EXPECT_EQ(result, u"bash{\"command\":\"make\"}"_s);
}

} // namespace
