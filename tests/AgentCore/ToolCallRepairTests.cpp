/*
 * Checks the helpers that handle damaged tool calls from a model: spotting empty arguments,
 * deciding from the tool's JSON schema whether they matter, wording a reply that tells the model
 * what to send, and tidying names and arguments. TurnState ties several of them together: it
 * counts empty calls per tool name, picks the wording by that count and adds a note when the same
 * call fails again. Its answers therefore depend on the order of calls made on one object, while
 * the free functions are checked with fixed inputs and expected results.
 */
#include "AgentCore/ToolCallRepair.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::ToolCallRepair;
using Role = ChatMessage::Role;

namespace {

// "path" comes before "limit" in "required", which is not alphabetical, so the expected texts
// below show that the order of "required" is kept.
const QString readSchema =
    uR"({"type":"object","properties":{"path":{"type":"string"},"limit":{"type":"integer"}},"required":["path","limit"]})"_s;

ToolCallRequest call(const QString &id, const QString &name, const QString &arguments)
{
    return {.id = id, .name = name, .argumentsJSON = arguments};
}

} // namespace

TEST(ToolCallRepairTests, ArgumentsAreEmpty)
{
    // Empty means blank text or an object with nothing but whitespace inside. Other JSON values
    // such as [], null and "" are not empty, and neither is broken text, even when it starts with
    // "{}".
    const std::pair<QString, bool> cases[] = {
        {u""_s, true},       {u"  {}  "_s, true},     {u"{ }"_s, true},        {u"{\n}"_s, true},
        {u"\n\t"_s, true},   {u"[]"_s, false},        {u"null"_s, false},      {u"{\"a\":1}"_s, false},
        {u"{\"a\":"_s, false}, {u"{}}"_s, false},     {u"\"\""_s, false},
    };
    for (const auto &[text, empty] : cases)
        EXPECT_EQ(argumentsAreEmpty(text), empty) << text.toStdString();
}

TEST(ToolCallRepairTests, JsonArgsEqualComparesValues)
{
    struct Case {
        QString a;
        QString b;
        bool equal;
    };
    // Only two parsable objects can be equal: equal arrays and even identical broken texts give
    // false. Key order and number spelling (1 and 1.0) do not matter, but array order and value
    // types do, and a missing key differs from one set to null.
    const Case cases[] = {
        {uR"({"a":1,"b":[1,2]})"_s, uR"({ "b": [1, 2], "a": 1.0 })"_s, true},
        {uR"({"a":{"x":"y"}})"_s, uR"({"a":{"x":"y"}})"_s, true},
        {uR"({"a":[1,2]})"_s, uR"({"a":[2,1]})"_s, false},
        {uR"({"a":1})"_s, uR"({"a":"1"})"_s, false},
        {uR"({"a":1})"_s, uR"({"a":1,"b":null})"_s, false},
        {uR"([1])"_s, uR"([1])"_s, false},
        {uR"({"a":)"_s, uR"({"a":)"_s, false},
        {u"{}"_s, u"{}"_s, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(jsonArgsEqual(c.a, c.b), c.equal) << c.a.toStdString() << " vs " << c.b.toStdString();
}

TEST(ToolCallRepairTests, SchemaRequiresInput)
{
    // Input is needed when "required" has an entry or "minProperties" is a whole number of at
    // least 1. The entry need not be a name, as [7] shows. A schema that cannot be read as an
    // object asks for nothing, so an empty call to such a tool is not held back.
    const std::pair<QString, bool> cases[] = {
        {readSchema, true},
        {uR"({"required":[]})"_s, false},
        {uR"({"required":[], "minProperties":1})"_s, true},
        {uR"({"minProperties":0})"_s, false},
        {uR"({"minProperties":1.5})"_s, false},
        {uR"({"minProperties":"1"})"_s, false},
        {uR"({"required":[7]})"_s, true},
        {uR"({"properties":{"a":{}}})"_s, false},
        {u"not json"_s, false},
        {uR"(["path"])"_s, false},
    };
    for (const auto &[schema, needsInput] : cases)
        EXPECT_EQ(schemaRequiresInput(schema), needsInput) << schema.toStdString();
}

TEST(ToolCallRepairTests, SkeletonAndHintFollowTheSchema)
{
    struct Case {
        QString schema;
        QString skeleton;
        QString hint;
    };
    // Each placeholder follows the declared type: a quoted ellipsis for a string, 123 for both
    // integer and number, brackets or braces around an ellipsis for containers. Where no single
    // type is known, the skeleton shows a bare ellipsis and the hint gives the name alone.
    const Case cases[] = {
        {readSchema, uR"({"path": "…", "limit": 123})"_s, u"path (string), limit (integer)"_s},
        // Without "required", every property in sorted order.
        {uR"({"properties":{"z":{"type":"boolean"},"a":{"type":"array"},"m":{"type":"object"},"n":{"type":"number"}},"minProperties":1})"_s,
         uR"({"a": […], "m": {…}, "n": 123, "z": true})"_s, u"a (array), m (object), n (number), z (boolean)"_s},
        // A list of types, no type, and a name "properties" lacks: bare.
        {uR"({"properties":{"p":{"type":["string","null"]},"q":{}},"required":["p","q","r"]})"_s,
         uR"({"p": …, "q": …, "r": …})"_s, u"p, q, r"_s},
        // "required" that is not all names falls back to the properties.
        {uR"({"properties":{"b":{"type":"string"},"a":true},"required":["b",1]})"_s,
         uR"({"a": …, "b": "…"})"_s, u"a, b (string)"_s},
        {uR"({"required":["path"]})"_s, {}, {}},
        {uR"({"properties":{}})"_s, {}, {}},
        {u"[]"_s, {}, {}},
    };
    for (const Case &c : cases) {
        // The {} entries are null strings. Qt compares a null QString equal to an empty one, so
        // either result passes.
        EXPECT_EQ(schemaExampleSkeleton(c.schema), c.skeleton) << c.schema.toStdString();
        EXPECT_EQ(schemaRequiredParameterHint(c.schema), c.hint) << c.schema.toStdString();
    }
}

TEST(ToolCallRepairTests, Ordinals)
{
    // The last two digits decide before the last one does: 11 to 13, 111 and 112 take "th", while
    // 21 and 101 take "st".
    const std::pair<int, QString> cases[] = {
        {1, u"1st"_s},   {2, u"2nd"_s},   {3, u"3rd"_s},   {4, u"4th"_s},     {11, u"11th"_s},   {12, u"12th"_s},
        {13, u"13th"_s}, {21, u"21st"_s}, {22, u"22nd"_s}, {23, u"23rd"_s},   {111, u"111th"_s}, {0, u"0th"_s},
        {101, u"101st"_s}, {112, u"112th"_s},
    };
    for (const auto &[n, text] : cases)
        EXPECT_EQ(ordinal(n), text);
}

TEST(ToolCallRepairTests, EmptyArgumentsRepairGrowsSterner)
{
    // The first wording carries both the parameter hint and the argument shape. The second keeps
    // only the shape, and the third drops both because it tells the model to stop calling the
    // tool.
    EXPECT_EQ(emptyArgumentsRepair(u"read_file"_s, readSchema, 1),
              u"`read_file` was called with EMPTY arguments (`{}`), so it did nothing. Required parameters: path "
              u"(string), limit (integer). Re-issue the `read_file` call now with those values filled in — you "
              u"already determined them, so put them in the arguments object. Never call a tool with empty `{}` "
              u"arguments. Argument shape: `{\"path\": \"…\", \"limit\": 123}`."_s);
    EXPECT_EQ(emptyArgumentsRepair(u"read_file"_s, readSchema, 2),
              u"`read_file` arrived with EMPTY arguments (`{}`) AGAIN — the argument payload is being lost before it "
              u"reaches the tool, so retrying the identical call will keep failing. Re-issue it ONCE, differently: "
              u"keep the arguments SMALL and FLAT (short values, fewest items, omit optional parameters), or split "
              u"the work into several smaller calls. Argument shape: `{\"path\": \"…\", \"limit\": 123}`."_s);
    EXPECT_EQ(emptyArgumentsRepair(u"read_file"_s, readSchema, 3),
              u"`read_file` arrived with EMPTY arguments (`{}`) a 3rd time — the argument payload is not getting "
              u"through on this connection. STOP calling `read_file` for the rest of this turn. Continue the task "
              u"without it (do the work directly, or use a different tool), and note in your final reply that "
              u"`read_file` was skipped."_s);
    // Counts outside 1 to 3 still get a text: 0 reads like a first attempt, and 12 uses the last
    // wording with its own ordinal. Dereferencing is fine here because readSchema requires input,
    // so a value is returned.
    EXPECT_TRUE(emptyArgumentsRepair(u"x"_s, readSchema, 0)->contains(u"was called with EMPTY"_s));
    EXPECT_TRUE(emptyArgumentsRepair(u"x"_s, readSchema, 12)->contains(u" a 12th time"_s));
    // Neither hint nor shape without "properties".
    EXPECT_EQ(emptyArgumentsRepair(u"t"_s, uR"({"required":["path"]})"_s, 1),
              u"`t` was called with EMPTY arguments (`{}`), so it did nothing. Re-issue the `t` call now with those "
              u"values filled in — you already determined them, so put them in the arguments object. Never call a "
              u"tool with empty `{}` arguments."_s);
    // No value means there is nothing to repair, either because the schema requires nothing or
    // because it cannot be parsed.
    EXPECT_FALSE(emptyArgumentsRepair(u"t"_s, uR"({"required":[]})"_s, 1));
    EXPECT_FALSE(emptyArgumentsRepair(u"t"_s, u"{"_s, 1));
}

TEST(ToolCallRepairTests, TurnStateCountsRepairsPerToolAndNotesRepeats)
{
    // One object for all the calls below, since both the counts and the repeat notes live in it.
    TurnState turn;
    const QString globSchema = uR"({"properties":{"pattern":{"type":"string"}},"required":["pattern"]})"_s;
    QStringList texts;
    // The middle spelling has an extra space. All three raise the same per-tool count, but only
    // the first and third are the same call text. "<ran>" marks a call that got no repair, which
    // the text checks below would then report.
    for (const QString &args : {u"{}"_s, u"{ }"_s, u"{}"_s})
        texts.append(turn.repairEmptyArguments(call(u"1"_s, u"read_file"_s, args), readSchema).value_or(u"<ran>"_s));
    // Made after three read_file attempts, yet it must get the first wording, because each tool
    // has its own count.
    const QString glob = turn.repairEmptyArguments(call(u"2"_s, u"glob"_s, u"{}"_s), globSchema).value_or(u"<ran>"_s);

    EXPECT_TRUE(texts[0].startsWith(u"`read_file` was called with EMPTY"_s));
    EXPECT_FALSE(texts[0].contains(repeatedFailureNote()));
    // Different text ("{ }") from the first: no note.
    EXPECT_TRUE(texts[1].startsWith(u"`read_file` arrived with EMPTY arguments (`{}`) AGAIN"_s));
    EXPECT_FALSE(texts[1].contains(repeatedFailureNote()));
    // Same text as the first: the third text, then the note.
    EXPECT_TRUE(texts[2].contains(u" a 3rd time"_s));
    // The note depends on the call being repeated, not on the message: the first and third replies
    // are worded differently, and the third still gets it.
    EXPECT_TRUE(texts[2].endsWith(u"was skipped.\n\n"_s + repeatedFailureNote()));
    EXPECT_TRUE(glob.startsWith(u"`glob` was called with EMPTY"_s));
    EXPECT_EQ(turn.emptyArgumentAttempts, (QHash<QString, int>{{u"read_file"_s, 3}, {u"glob"_s, 1}}));

    // Arguments given, or a schema that needs none: the call runs and nothing is counted.
    EXPECT_FALSE(turn.repairEmptyArguments(call(u"3"_s, u"read_file"_s, uR"({"path":"a"})"_s), readSchema));
    EXPECT_FALSE(turn.repairEmptyArguments(call(u"4"_s, u"todo"_s, u"{}"_s), uR"({"required":[]})"_s));
    // The key must be absent altogether, not present with a count of 0.
    EXPECT_FALSE(turn.emptyArgumentAttempts.contains(u"todo"_s));

    // A new turn starts over.
    TurnState next;
    EXPECT_TRUE(next.repairEmptyArguments(call(u"1"_s, u"read_file"_s, u"{}"_s), readSchema)->startsWith(
        u"`read_file` was called"_s));
}

TEST(ToolCallRepairTests, RepeatedFailureNoteOnlyForIdenticalText)
{
    TurnState turn;
    // A signature is the tool name, a bar and the raw argument text. Nothing is parsed, so the
    // same arguments with other spacing form a different signature.
    const QString a = callSignature(u"read_file"_s, uR"({"path":"x"})"_s);
    const QString spaced = callSignature(u"read_file"_s, uR"({ "path": "x" })"_s);
    EXPECT_EQ(a, uR"(read_file|{"path":"x"})"_s);
    EXPECT_EQ(turn.noteFailure(a, u"not found"_s), u"not found"_s);
    EXPECT_EQ(turn.noteFailure(spaced, u"not found"_s), u"not found"_s);
    EXPECT_EQ(turn.noteFailure(a, u"not found"_s), u"not found\n\n"_s + repeatedFailureNote());
    // The failure text is new, but the signature has failed before, so the note is still added.
    EXPECT_EQ(turn.noteFailure(a, u"still"_s), u"still\n\n"_s + repeatedFailureNote());
}

TEST(ToolCallRepairTests, NormalizeKeepsTheModelsTextUnlessTheSanitizerChangedSomething)
{
    const QSet<QString> available{u"read_file"_s, u"bash"_s, u"glob"_s};
    const QList<ToolCallRequest> calls{
        // Same object, other spacing and order: the model's text stays.
        call(u"a"_s, u"read_file"_s, uR"({ "path" : "src/x.cpp" })"_s),
        // Renamed tool: the sanitizer's name and text.
        call(u"b"_s, u"Read_File"_s, uR"({"path":"y"})"_s),
        // Unknown tool: unchanged.
        call(u"c"_s, u"teleport"_s, uR"({"to":"mars"})"_s),
        // Known tool, arguments beyond repair: "{}".
        call(u"d"_s, u"glob"_s, u"<<<"_s),
    };
    // The result has one entry per call in the same order, with ids kept, so the checks below can
    // compare by index.
    const QList<ToolCallRequest> normalized = normalizeCalls(calls, available);
    ASSERT_EQ(normalized.size(), 4);
    // Keeping the model's spelling matters for callSignature, which tells calls apart by their raw
    // text.
    EXPECT_EQ(normalized[0], calls[0]);
    EXPECT_EQ(normalized[1], call(u"b"_s, u"read_file"_s, uR"({"path":"y"})"_s));
    EXPECT_EQ(normalized[2], calls[2]);
    EXPECT_EQ(normalized[3], call(u"d"_s, u"glob"_s, u"{}"_s));
    // The "{}" put in for unreadable arguments counts as empty, so such a call can go on to the
    // empty-arguments repair.
    EXPECT_TRUE(argumentsAreEmpty(normalized[3].argumentsJSON));
}

TEST(ToolCallRepairTests, BlankNoteContext)
{
    // Whitespace is trimmed before the cut. Otherwise the two leading spaces would use up part of
    // the 200 characters kept.
    const QString longRequest = u"  "_s + QString(300, u'r') + u"\n"_s;
    // Searched from the end for assistant text: the blank last message and the tool output are
    // passed over, which leaves the 250 characters of the second message, cut to 240.
    const QList<ChatMessage> conversation{
        {.role = Role::user, .content = u"first"_s},
        {.role = Role::assistant, .content = QString(250, u'p')},
        {.role = Role::tool, .content = u"tool output"_s},
        {.role = Role::assistant, .content = u"  \n "_s},
    };
    EXPECT_EQ(blankNoteContext(conversation, longRequest),
              u"Request: "_s + QString(200, u'r') + u"…\nLast progress: "_s + QString(240, u'p') + u"…"_s);

    const QList<ChatMessage> shortTalk{{.role = Role::assistant, .content = u"\n Found it. \n"_s}};
    // A blank request loses its whole line, label included. With no assistant text either, the
    // result below is empty.
    EXPECT_EQ(blankNoteContext(shortTalk, u" "_s), u"Last progress: Found it."_s);
    EXPECT_EQ(blankNoteContext({{.role = Role::tool, .content = u"x"_s}}, u"   "_s), QString());
    // Characters are user-perceived characters: a flag is one.
    const QString flag = u"🇩🇪"_s;
    // One flag is two code points and four UTF-16 units, so 200 flags make 800 QChars. A cut
    // counted in QChars would stop after 50 of them.
    QString flags;
    for (int i = 0; i < 200; ++i)
        flags += flag;
    // Exactly 200 characters stay whole and get no ellipsis; the 201st is replaced by one.
    EXPECT_EQ(blankNoteContext({}, flags), u"Request: "_s + flags);
    EXPECT_EQ(blankNoteContext({}, flags + flag), u"Request: "_s + flags + u"…"_s);
}
