/*
 * Covers the two ways ContextCompactor shortens a conversation: a model-written summary of the
 * older part, and trimming that needs no model. Compaction asks a helper first, then the main
 * provider, and at last builds a fixed summary, while the newest messages are kept word for word.
 * Trimming goes from mild to harsh: evictSupersededReads, trimToolResults, then hardTrim, each
 * returning a new list and a count. Lengths are in characters as a reader sees them, not UTF-16
 * units. The last test chains the steps over a long session and checks the rules that hold after
 * each of them.
 */
#include "AgentCore/ContextCompactor.h"
#include "ModelKit/FallbackChainProvider.h"
#include "ModelKit/Modality.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelTier.h"
#include "ModelKit/ProviderError.h"
#include "Support/Text.h"
#include "support/RunTask.h"
#include "support/model/FakeProvider.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;
using pellox::test::runTask;
using Role = ChatMessage::Role;

namespace {

ChatMessage message(Role role, const QString &content)
{
    return ChatMessage{.role = role, .content = content};
}

// 20 messages of 100 characters: users at 0, 4, 8, 12 and 16.
QList<ChatMessage> history()
{
    QList<ChatMessage> messages;
    for (int i = 0; i < 20; ++i) {
        // Within each group of four the roles run user, assistant, tool, assistant. The number at
        // the start of each text shows which message ended up where, and the padding brings the
        // total to exactly 2000 characters.
        const Role role = i % 4 == 0 ? Role::user : (i % 2 ? Role::assistant : Role::tool);
        messages.append(message(role, QString::number(i).leftJustified(100, u'.')));
    }
    return messages;
}

// Keeps both providers alive next to the result, so a test can look up afterwards which of them
// was asked and with what.
struct Compaction {
    QList<ChatMessage> result;
    std::shared_ptr<FakeProvider> helper;
    std::shared_ptr<FakeProvider> fallback;
};

// The default limit of 1999 is one below the 2000 characters of history(), so compaction runs
// unless a test raises it.
Compaction compact(QList<FakeProvider::Reply> helperReplies, QList<FakeProvider::Reply> fallbackReplies,
            qint64 maxChars = 1999, std::chrono::milliseconds timeout = ContextCompactor::defaultSummaryTimeout)
{
    auto helper = std::make_shared<FakeProvider>(helperReplies);
    auto fallback = std::make_shared<FakeProvider>(fallbackReplies);
    const ContextCompactor compactor{
        .maxChars = maxChars, .keepRecent = 6, .helper = helper, .helperModel = u"helper-model"_s, .summaryTimeout = timeout};
    auto result = runTask(compactor.compact(history(), fallback, u"main-model"_s));
    return {std::move(result), helper, fallback};
}

TEST(ContextCompactor, SummarisesTheOlderPartWithTheHelper)
{
    // The reply arrives in two pieces that break the heading in the middle, with a reasoning block
    // in front and a fence around it. The pieces must be joined before the cleaning.
    const Compaction run = compact({FakeProvider::Reply::text(QStringList{u"<think>plan</think>```markdown\n## User "_s,
                                                                   u"Intent\nBuild it\n```"_s})},
                            {});
    // The split starts at 14 and walks down to the user message at 12.
    ASSERT_EQ(run.result.size(), 9);
    EXPECT_EQ(run.result[0], message(Role::user, u"[Summary of earlier conversation]\n## User Intent\nBuild it"_s));
    EXPECT_EQ(run.result.mid(1), history().mid(12));

    const QList<ModelRequest> requests = run.helper->requests();
    ASSERT_EQ(requests.size(), 1);
    // The helper gets its own model name and a bare request of one message, without tools,
    // temperature or token limit.
    EXPECT_EQ(requests[0].model, u"helper-model"_s);
    EXPECT_TRUE(requests[0].tools.isEmpty());
    EXPECT_EQ(requests[0].temperature, std::nullopt);
    EXPECT_EQ(requests[0].maxTokens, std::nullopt);
    ASSERT_EQ(requests[0].messages.size(), 1);
    const QString prompt = requests[0].messages[0].content;
    EXPECT_TRUE(prompt.startsWith(ContextCompactor::summaryInstruction()));
    EXPECT_TRUE(ContextCompactor::summaryInstruction().endsWith(u"Conversation to compress:\n\n"_s));
    // The transcript must stop at message 11, the last one before the split. Each content is 100
    // characters, so a one-digit number is followed by 99 dots and a two-digit number by 98.
    EXPECT_TRUE(prompt.endsWith(u"\nuser: 8"_s + QString(99, u'.') + u"\nassistant: 9"_s + QString(99, u'.')
                                + u"\ntool: 10"_s + QString(98, u'.') + u"\nassistant: 11"_s + QString(98, u'.')));
    EXPECT_TRUE(run.fallback->requests().isEmpty());
}

TEST(ContextCompactor, FallsBackWhenTheHelperFailsRefusesOrHangs)
{
    const QString summary = u"## User Intent\nfrom the fallback"_s;
    // Four ways for the helper to give no usable summary, two of them after some text has arrived.
    // That text must not reach the result, which has to hold the fallback's summary and nothing
    // else.
    const std::pair<const char *, FakeProvider::Reply> failures[] = {
        {"fails after some text",
         FakeProvider::Reply::failure(ProviderError::http(503, u"busy"_s), {ModelEvent::textDelta(u"## User"_s)})},
        {"refuses", FakeProvider::Reply::text(u"I'm SORRY, but I can't summarise this."_s)},
        {"thinks without end", FakeProvider::Reply::text(u"<THINK>and never stops"_s)},
        {"hangs", FakeProvider::Reply::hanging({ModelEvent::textDelta(u"partial"_s)})},
    };
    for (const auto &[what, failure] : failures) {
        const Compaction run = compact({failure}, {FakeProvider::Reply::text(summary)}, 1999, std::chrono::milliseconds(300));
        ASSERT_EQ(run.result.size(), 9) << what;
        EXPECT_EQ(run.result[0].content, u"[Summary of earlier conversation]\n"_s + summary) << what;
        ASSERT_EQ(run.fallback->requests().size(), 1) << what;
        // The fallback must be asked with the main model's name; "helper-model" would mean nothing
        // to it.
        EXPECT_EQ(run.fallback->requests()[0].model, u"main-model"_s) << what;
    }
}

TEST(ContextCompactor, DeterministicSummaryWhenNoModelAnswers)
{
    // The helper's reply is a bare fence, which is empty once cleaned, and the fallback's reply is
    // a refusal. With both used up, the summary is built from the history itself.
    const Compaction run = compact({FakeProvider::Reply::text(u"  ```  "_s)},
                            {FakeProvider::Reply::text(u"As an AI I won't."_s)});
    // The first user message, "0" and 99 dots, stands in for the intent, and 12 is the number of
    // messages before the split.
    EXPECT_EQ(run.result[0].content, u"[Summary of earlier conversation]\n## User Intent\n0"_s + QString(99, u'.')
                                         + u"\n\n## Note\n[12 earlier messages could not be auto-summarized; older "
                                           "detail was omitted to fit the context window.]"_s);
    // Without a user message there is no intent to quote, so the text says "(unknown)" instead.
    EXPECT_EQ(ContextCompactor::deterministicSummary({message(Role::assistant, u"x"_s)}),
              u"## User Intent\n(unknown)\n\n## Note\n[1 earlier messages could not be auto-summarized; older "
              "detail was omitted to fit the context window.]"_s);
}

TEST(ContextCompactor, LeavesHistoriesWithinBoundsOrWithoutASplitAlone)
{
    // Exactly at the limit: unchanged, and no model is asked.
    Compaction run = compact({}, {}, 2000);
    EXPECT_EQ(run.result, history());
    EXPECT_TRUE(run.helper->requests().isEmpty());

    // A limit of 0 puts any non-empty history over the bound, so what stops compaction below is
    // the missing split and not the size.
    const ContextCompactor compactor{.maxChars = 0, .keepRecent = 6};
    auto fallback = std::make_shared<FakeProvider>();
    // Seven messages less 6 recent ones starts the search at index 1, and the walk down ends at
    // the user message at 0. Nothing lies before it, so there is nothing to summarise.
    const QList<ChatMessage> seven = history().mid(0, 7);
    EXPECT_EQ(runTask(compactor.compact(seven, fallback, u"m"_s)), seven);
    // The same outcome in a long history: once the later user messages are relabelled, the walk
    // from 14 also ends at 0.
    QList<ChatMessage> onlyFirstUser = history();
    for (qsizetype i = 1; i < onlyFirstUser.size(); ++i) {
        if (onlyFirstUser[i].role == Role::user)
            onlyFirstUser[i].role = Role::assistant;
    }
    EXPECT_EQ(runTask(compactor.compact(onlyFirstUser, fallback, u"m"_s)), onlyFirstUser);
    EXPECT_TRUE(fallback->requests().isEmpty());
}

TEST(ContextCompactor, SanitizingSummaries)
{
    // Tags match in any letter case and as either think or thinking. The unclosed block at the end
    // takes the rest of the text with it, and the outer blanks are trimmed.
    EXPECT_EQ(ContextCompactor::stripThinking(u" a<Think>x</THINK>b<thinking>y</thinking> c <think>z"_s), u"ab c"_s);
    EXPECT_EQ(ContextCompactor::sanitizeSummary(u"<think>hm</think>\n```markdown\n## Active Work\nx\n```\n"_s),
              u"## Active Work\nx"_s);
    EXPECT_EQ(ContextCompactor::sanitizeSummary(u"I cannot do that"_s), u""_s);
    // The phrase "i'm sorry" starts at index 171, too late to count as a refusal, so a long
    // summary that quotes such words survives.
    const QString late = QString(170, u'x') + u" i'm sorry"_s;
    EXPECT_EQ(ContextCompactor::sanitizeSummary(late), late);
}

TEST(ContextCompactor, ChoosingTheHelper)
{
    auto mlx = std::make_shared<FakeProvider>();
    auto system = std::make_shared<FakeProvider>();

    // No on-device model and an empty key leave nothing to ask. Callers get a null provider and an
    // empty model name, and have to check for them.
    auto none = ContextCompactor::helperProvider(nullptr, Backend::openai, u""_s, nullptr);
    EXPECT_EQ(none.provider, nullptr);
    EXPECT_EQ(none.model, u""_s);

    // An on-device model wins over the cloud even when a key is present.
    auto local = ContextCompactor::helperProvider(mlx, Backend::openai, u"key"_s, nullptr);
    EXPECT_EQ(local.provider, mlx);
    EXPECT_EQ(local.model, u"local"_s);

    // With both on-device models the result is a chain, and the model name returned is that of its
    // first rung. Each rung carries its own model name, since "apple-intelligence" would not fit
    // the second provider.
    auto chain = ContextCompactor::helperProvider(mlx, Backend::openai, u""_s, system);
    EXPECT_EQ(chain.model, u"apple-intelligence"_s);
    const auto *rungs = dynamic_cast<const FallbackChainProvider *>(chain.provider.get());
    // Stops the test here if the provider is not a chain, because the checks below dereference the
    // pointer.
    ASSERT_NE(rungs, nullptr);
    ASSERT_EQ(rungs->rungs().size(), 2);
    EXPECT_EQ(rungs->rungs()[0].provider, system);
    EXPECT_EQ(rungs->rungs()[1].provider, mlx);
    EXPECT_EQ(rungs->rungs()[1].model, u"local"_s);

    // With a key and no on-device model: the back-end's cheapest basic text model.
    auto cloud = ContextCompactor::helperProvider(nullptr, Backend::anthropic, u"sk-test"_s, nullptr);
    ASSERT_NE(cloud.provider, nullptr);
    EXPECT_EQ(cloud.model, ModelCatalog::bestModel(Backend::anthropic, ModelTier::basic, {Modality::text}, true,
                                                   false, 0, {}));
    EXPECT_FALSE(cloud.model.isEmpty());
}

// ---- Trimming ----

ChatMessage callMessage(const QList<std::pair<QString, QString>> &calls)
{
    // The id begins with the number of calls added so far, so identical calls, such as the six
    // bash calls with "{}" further down, still get different ids.
    QList<ToolCallRequest> requests;
    for (const auto &[name, arguments] : calls)
        requests.append(ToolCallRequest{u"c"_s + QString::number(requests.size()) + u'-' + name + arguments, name, arguments});
    return ChatMessage{.role = Role::assistant, .content = {}, .toolCallID = {}, .toolCalls = requests};
}

// Answers call number `index` by copying its id. `call` must hold tool calls and `index` must be
// within them, as neither is checked.
ChatMessage result(const ChatMessage &call, int index, const QString &content)
{
    return ChatMessage{.role = Role::tool, .content = content, .toolCallID = (*call.toolCalls)[index].id};
}

TEST(ConversationTrimming, TruncateMiddleAndPaths)
{
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += QChar(u'a' + i % 26);
    // Traced for a limit of 100: 900 characters go and the marker takes 52, leaving 48. Seven
    // tenths of that, rounded down, is 33 for the head and 15 for the tail, so 33 + 52 + 15 is 100
    // again.
    const QString marker = u"\n\n… [900 chars elided to fit the context window] …\n\n"_s;
    ASSERT_EQ(marker.size(), 52);
    EXPECT_EQ(ContextCompactor::truncateMiddle(text, 100), text.first(33) + marker + text.last(15));
    // The marker does not fit into 20 characters, so it is returned alone with no head or tail.
    // The result is then longer than the limit, and callers cannot rely on the limit when it is
    // that small.
    EXPECT_EQ(ContextCompactor::truncateMiddle(text, 20),
              u"\n\n… [980 chars elided to fit the context window] …\n\n"_s);
    EXPECT_EQ(ContextCompactor::truncateMiddle(text, 1000), text);

    // Characters, not code units: each flag is one character of four units.
    const QString flags = QString(u"🇫🇷"_s).repeated(100);
    // Here the marker has 51 characters, as "40" is a digit shorter than "900". Of the 9 left, 6
    // go to the head and 3 to the tail. Counting code units would have split flags in half.
    const QString cut = ContextCompactor::truncateMiddle(flags, 60);
    const QString flagMarker = u"\n\n… [40 chars elided to fit the context window] …\n\n"_s;
    EXPECT_EQ(cut, QString(u"🇫🇷"_s).repeated(6) + flagMarker + QString(u"🇫🇷"_s).repeated(3));

    // Normalization works on the text alone. A ".." removes the name before it but is kept when
    // there is none, also directly after the root, and an empty path becomes ".".
    const std::pair<QString, QString> paths[] = {
        {u"./a/b.txt"_s, u"a/b.txt"_s}, {u"a//b.txt"_s, u"a/b.txt"_s}, {u"a/../b"_s, u"b"_s},
        {u"../x"_s, u"../x"_s},         {u"../../x/.."_s, u"../.."_s}, {u""_s, u"."_s},
        {u"/"_s, u"/"_s},               {u"/a/./b/"_s, u"/a/b"_s},     {u"/.."_s, u"/.."_s},
    };
    for (const auto &[path, normalized] : paths)
        EXPECT_EQ(ContextCompactor::normalizePath(path), normalized) << path.toStdString();
}

TEST(ConversationTrimming, TruncateMiddleOfLongTextsMatchesWholeTextCounting)
{
    // Long texts whose characters span several code units (combining marks,
    // flags, skin-toned and joined emoji), so the cut's search window has to
    // grow and its edges fall inside characters.
    const QString family = u"👩‍👩‍👧‍👦"_s;
    const struct {
        const char *label;
        QString text;
        qsizetype limit;
    } cases[] = {
        {"ASCII", QString(u"abcdefghij"_s).repeated(5000), 12000},
        {"combining marks", QString(u"e\u0301\u0302\u0303x"_s).repeated(9000), 12000},
        {"flags", QString(u"🇫🇷"_s).repeated(20000), 12000},
        {"joined emoji", family.repeated(4000), 1500},
        {"mixed", (u"café 👍🏽 naïve "_s + family + u" 🇯🇵\n"_s).repeated(3000), 12000},
        {"one long character then text", u"a"_s + QString(u"\u0301"_s).repeated(30000) + QString(50000, u'z'), 12000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The expected cut is worked out the slow way, by counting the characters of the whole
        // text, so it does not depend on the search window of truncateMiddle. For the ASCII case
        // 38000 of 50000 characters go, the marker takes 54, and 11946 remain: 8362 for the head
        // and 3584 for the tail.
        const qsizetype length = Text::graphemeCount(c.text);
        // A text within the limit would come back unchanged and the case would prove nothing about
        // the cut.
        ASSERT_GT(length, c.limit);
        const QString marker = u"\n\n… ["_s + QString::number(length - c.limit)
            + u" chars elided to fit the context window] …\n\n"_s;
        const qsizetype room = c.limit - marker.size();
        const qsizetype head = room * 7 / 10;
        EXPECT_EQ(ContextCompactor::truncateMiddle(c.text, c.limit),
                  Text::leftGraphemes(c.text, head) + marker + Text::rightGraphemes(c.text, room - head));
    }
}

TEST(ConversationTrimming, EvictsReadsThatALaterChangeOrTheSameReadSuperseded)
{
    const QString big(5000, u'r');
    // Seven reads, each with a different fate. The later calls edit a.txt under another spelling
    // of its path, read another range of b.txt, name c.txt by an absolute path, write e.txt, and
    // reread f.txt without a range. Nothing later mentions d.txt, and the last read has arguments
    // that cannot be parsed.
    const ChatMessage reads = callMessage({{u"read_file"_s, uR"({"path":"./src//a.txt"})"_s},
                                           {u"read_file"_s, uR"({"path":"src/b.txt","offset":1,"limit":50})"_s},
                                           {u"read_file"_s, uR"({"path":"src/c.txt"})"_s},
                                           {u"read_file"_s, uR"({"path":"src/d.txt"})"_s},
                                           {u"read_file"_s, uR"({"path":"src/e.txt"})"_s},
                                           {u"read_file"_s, uR"({"path":"src/f.txt","offset":1,"limit":1000})"_s},
                                           {u"read_file"_s, u"not json"_s}});
    const ChatMessage later = callMessage({{u"edit_file"_s, uR"({"path":"src/a.txt","old_string":"x"})"_s},
                                           {u"read_file"_s, uR"({"path":"src/b.txt","offset":51,"limit":50})"_s},
                                           {u"move_file"_s, uR"({"path":"/work/src/c.txt"})"_s},
                                           {u"read_file"_s, uR"({"path":"src/f.txt"})"_s},
                                           {u"write_file"_s, uR"({"path":"src/e.txt"})"_s}});
    // Order matters, since a read can be superseded only by a call that comes after it. The
    // results of `later` are just as long as the first ones, but nothing follows them, so they
    // stay.
    QList<ChatMessage> messages = {message(Role::system, u"sys"_s), reads};
    for (int i = 0; i < 7; ++i)
        messages.append(result(reads, i, i == 3 ? QString(2000, u'd') : big));
    messages.append(later);
    for (int i = 0; i < 5; ++i)
        messages.append(result(later, i, big));

    const ContextCompactor::Trimmed trimmed = ContextCompactor::evictSupersededReads(messages, 2000);
    QStringList evicted;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (trimmed.messages[i].content != messages[i].content)
            evicted.append(trimmed.messages[i].content);
    }
    EXPECT_EQ(evicted, QStringList({
                           u"[stale read of src/a.txt evicted — a later read/edit superseded it; re-read if needed]"_s,
                           u"[stale read of src/e.txt evicted — a later read/edit superseded it; re-read if needed]"_s,
                           u"[stale read of src/f.txt evicted — a later read/edit superseded it; re-read if needed]"_s,
                       }));
    EXPECT_EQ(trimmed.count, 3);

    // The text is well over the minimum of 10, but a user message is not a read and must stay.
    const QList<ChatMessage> none = {message(Role::user, big)};
    EXPECT_EQ(ContextCompactor::evictSupersededReads(none, 10).messages, none);
}

QString searchDump(int lines)
{
    QStringList dump;
    for (int i = 0; i < lines; ++i) {
        if (i >= 3 && i < 8)
            dump.append(u"src/main.cpp:"_s + QString::number(i * 10) + u": return value;"_s);
        else
            dump.append(u"src/other"_s + QString::number(i) + u".cpp:1: a hit that is long enough to matter"_s);
    }
    return dump.join(u'\n');
}

TEST(ConversationTrimming, FoldingSearchHitsAndArrays)
{
    // The same kind of dump is left alone at 20 lines and folded at 21, so this pair fixes the
    // boundary.
    EXPECT_EQ(ContextCompactor::compressSearchDump(searchDump(20)), std::nullopt);
    const auto folded = ContextCompactor::compressSearchDump(searchDump(21));
    ASSERT_TRUE(folded);
    const QStringList lines = folded->split(u'\n');
    // Of the five hits in main.cpp the first and last stay and one marker replaces the three
    // between them, so 21 lines become 19.
    ASSERT_EQ(lines.size(), 19);
    EXPECT_EQ(lines[3], u"src/main.cpp:30: return value;"_s);
    EXPECT_EQ(lines[4], u"[… 3 more matches in src/main.cpp]"_s);
    EXPECT_EQ(lines[5], u"src/main.cpp:70: return value;"_s);
    // Every file with at most two hits and no repeats: nothing to fold.
    QStringList distinct;
    for (int i = 0; i < 25; ++i)
        distinct.append(u"f"_s + QString::number(i) + u":1:x"_s);
    EXPECT_EQ(ContextCompactor::compressSearchDump(distinct.join(u'\n')), std::nullopt);

    // The first and last elements are kept as samples of the structure, printed compactly, and the
    // 8 between them are counted. Space around the array does not matter. Three elements, an
    // object at the top level and an unclosed array all give nullopt, which leaves the text to the
    // caller as it was.
    QStringList objects;
    for (int i = 0; i < 10; ++i)
        objects.append(u"{\"id\": "_s + QString::number(i) + u"}"_s);
    EXPECT_EQ(ContextCompactor::compressJSONArray(u"\n [ "_s + objects.join(u", "_s) + u"]\n"_s),
              u"[{\"id\":0}, [… 8 elements omitted], {\"id\":9}]"_s);
    EXPECT_EQ(ContextCompactor::compressJSONArray(u"[1, 2, 3]"_s), std::nullopt);
    EXPECT_EQ(ContextCompactor::compressJSONArray(u"{\"a\": [1,2,3,4]}"_s), std::nullopt);
    EXPECT_EQ(ContextCompactor::compressJSONArray(u"[1, 2, 3, 4"_s), std::nullopt);
}

TEST(ConversationTrimming, TrimToolResultsPhases)
{
    const QString big(1000, u'x');
    const ChatMessage calls = callMessage({{u"bash"_s, u"{}"_s}, {u"bash"_s, u"{}"_s}, {u"bash"_s, u"{}"_s},
                                           {u"bash"_s, u"{}"_s}, {u"bash"_s, u"{}"_s}, {u"bash"_s, u"{}"_s}});
    QList<ChatMessage> messages = {message(Role::system, QString(300, u's')), message(Role::user, u"go"_s), calls};
    for (int i = 0; i < 6; ++i)
        messages.append(result(calls, i, big));
    // The results sit at indices 3 to 8, after the system message, the user message and the calls.
    const qint64 total = ContextCompactor::totalChars(messages);

    // Within the budget, or no budget at all: untouched.
    for (qint64 budget : {total, qint64(0), qint64(-5)}) {
        const auto same = ContextCompactor::trimToolResults(messages, budget, 4, 400);
        EXPECT_EQ(same.messages, messages);
        EXPECT_EQ(same.count, 0);
    }

    // One elision is enough: only the oldest goes.
    auto elided = ContextCompactor::trimToolResults(messages, total - 500, 4, 400);
    // Replacing one result of 1000 characters by its short stub frees over 900, more than the 500
    // needed, so the second oldest is already left alone.
    EXPECT_EQ(elided.count, 1);
    EXPECT_EQ(elided.messages[3].content,
              u"[earlier tool result elided to fit the context window — was 1000 chars]"_s);
    EXPECT_EQ(elided.messages.mid(4), messages.mid(4));

    // Far over: two elided, then the longest cut to budget / keepRecent (but never below minElide).
    auto cut = ContextCompactor::trimToolResults(messages, 300 + 2 + 2 * 72 + 4 * 450, 4, 400);
    // The budget is 300 + 2 + 144 + 1800 = 2246, so each of the four recent results may keep 2246
    // / 4 = 561 characters, which is above the minimum of 400.
    EXPECT_EQ(cut.messages[0], messages[0]);
    EXPECT_TRUE(cut.messages[4].content.startsWith(u"[earlier tool result elided"_s));
    for (int i = 5; i < 9; ++i) {
        EXPECT_TRUE(cut.messages[i].content.contains(u" chars elided to fit the context window] …"_s));
        EXPECT_LE(ContextCompactor::totalChars({cut.messages[i]}), 1000);
    }
    // Two elided and four cut: the count covers both phases.
    EXPECT_EQ(cut.count, 6);
}

TEST(ConversationTrimming, HardTrimCutsTheLongestFirstAndNeverTheSystemMessage)
{
    const QList<ChatMessage> messages = {message(Role::system, QString(9000, u's')), message(Role::user, QString(3000, u'u')),
                                         message(Role::assistant, QString(2000, u'a')), message(Role::user, u"short"_s)};
    const qint64 total = ContextCompactor::totalChars(messages);
    // A total equal to the budget fits, and a budget of 0 means no limit, as in trimToolResults.
    EXPECT_EQ(ContextCompactor::hardTrim(messages, total, 400).count, 0);
    EXPECT_EQ(ContextCompactor::hardTrim(messages, 0, 400).count, 0);

    // The list is 1000 characters over. The system message is the longest but exempt, so the user
    // message of 3000 gives up the whole excess and ends at 2000, and the assistant message is not
    // touched.
    const auto trimmed = ContextCompactor::hardTrim(messages, total - 1000, 400);
    EXPECT_EQ(trimmed.count, 1);
    EXPECT_EQ(trimmed.messages[0], messages[0]);
    EXPECT_EQ(ContextCompactor::totalChars({trimmed.messages[1]}), 2000);
    EXPECT_EQ(trimmed.messages[2], messages[2]);

    // Impossible budgets: everything but the system message down to its floor.
    const auto floor = ContextCompactor::hardTrim(messages, 100, 400);
    EXPECT_EQ(floor.messages[0], messages[0]);
    // The system message alone exceeds 100 characters, so the target cannot be met. Cutting must
    // stop at 400 each rather than run on, and "short", already below the floor, is unchanged.
    EXPECT_EQ(ContextCompactor::totalChars({floor.messages[1]}), 400);
    EXPECT_EQ(ContextCompactor::totalChars({floor.messages[2]}), 400);
    EXPECT_EQ(floor.messages[3], messages[3]);
}

// A long session as the turn loop records it: reads, edits, searches, JSON
// listings and chatter, with non-ASCII text throughout.
QList<ChatMessage> recordedSession(int turns)
{
    // Each turn adds 7 messages: the request, the calls, four results and a reply.
    QList<ChatMessage> messages = {message(Role::system, u"You are pellox. ✓ "_s.repeated(400))};
    for (int t = 0; t < turns; ++t) {
        // Seven files take turns, and each turn also edits the file it has just read, under a "./"
        // spelling. Most reads are therefore superseded more than once.
        const QString file = u"src/module"_s + QString::number(t % 7) + u".cpp"_s;
        messages.append(message(Role::user, u"Étape "_s + QString::number(t) + u": fix the façade in "_s + file));
        const ChatMessage calls = callMessage({
            {u"read_file"_s, u"{\"path\":\""_s + file + u"\"}"_s},
            {u"search"_s, u"{\"pattern\":\"value\"}"_s},
            {u"list_json"_s, u"{}"_s},
            {u"edit_file"_s, u"{\"path\":\"./"_s + file + u"\"}"_s},
        });
        messages.append(calls);
        QString source;
        // The number of lines varies from 60 to 99, so the results differ in length and the
        // trimming has a longest one to pick.
        for (int l = 0; l < 60 + t % 40; ++l)
            source += QString::number(l + 1) + u"\tauto naïve = compute(\"🙂 "_s + QString::number(l * t) + u"\");\n"_s;
        messages.append(result(calls, 0, source));
        QStringList hits;
        // Thirty hits over three files, ten each and interleaved, are enough for the search
        // folding. The 40 objects further down do the same for the array folding.
        for (int h = 0; h < 30; ++h)
            hits.append(u"src/module"_s + QString::number(h % 3) + u".cpp:"_s + QString::number(h) + u": value → ok"_s);
        messages.append(result(calls, 1, hits.join(u'\n')));
        QStringList items;
        for (int j = 0; j < 40; ++j)
            items.append(u"{\"name\":\"entrée "_s + QString::number(j) + u"\",\"size\":"_s + QString::number(j * 31) + u'}');
        messages.append(result(calls, 2, u'[' + items.join(u',') + u']'));
        messages.append(result(calls, 3, u"Edited "_s + file));
        messages.append(message(Role::assistant, u"Done with step "_s + QString::number(t) + u" — naïve café ✓"_s.repeated(5)));
    }
    return messages;
}

// Takes the result first and the original second. The first message is compared whole, since the
// system message must come through untouched, so the lists must not be empty.
void expectSameShape(const QList<ChatMessage> &after, const QList<ChatMessage> &before)
{
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], before[0]);
    for (qsizetype i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].role, before[i].role);
        EXPECT_EQ(after[i].toolCallID, before[i].toolCallID);
        EXPECT_EQ(after[i].toolCalls, before[i].toolCalls);
        EXPECT_EQ(after[i].imageDataURLs, before[i].imageDataURLs);
    }
}

TEST(ConversationTrimming, InvariantsOverALongRecordedSession)
{
    // The forms a shortened text may take: stale-read stub, elision stub, folded array, folded
    // search hits and middle cut. The pattern is anchored at both ends, and the dot also matches
    // line breaks, since folded and cut texts span many lines.
    static const QRegularExpression knownShapes(
        u"^(\\[stale read of \\S+ evicted — a later read/edit superseded it; re-read if needed\\]"
        "|\\[earlier tool result elided to fit the context window — was \\d+ chars\\]"
        "|\\[.*, \\[… \\d+ elements omitted\\], .*\\]"
        "|.*\\[… \\d+ more matches in \\S+\\].*"
        "|.*\\n\\n… \\[\\d+ chars elided to fit the context window\\] …\\n\\n.*)$"_s,
        QRegularExpression::DotMatchesEverythingOption);
    const QList<ChatMessage> session = recordedSession(120);
    const qint64 fullTotal = ContextCompactor::totalChars(session);
    // From a mild squeeze down to 2% of the session, where even the harshest step cannot reach the
    // target.
    for (qint64 budget : {fullTotal * 9 / 10, fullTotal / 2, fullTotal / 5, fullTotal / 50}) {
        SCOPED_TRACE(budget);
        // The turn loop's order before a request, then its overflow recovery.
        QList<ChatMessage> messages = session;
        qint64 total = fullTotal;
        // Checks one step against the list before it, then moves `messages` and `total` on, so
        // each step works on the output of the previous one.
        const auto step = [&](const ContextCompactor::Trimmed &trimmed) {
            expectSameShape(trimmed.messages, messages);
            const qint64 next = ContextCompactor::totalChars(trimmed.messages);
            // A stub or marker that is longer than the text it replaces would make the total grow;
            // a step must not do that.
            EXPECT_LE(next, total);
            int changed = 0;
            for (qsizetype i = 0; i < messages.size(); ++i) {
                if (trimmed.messages[i].content == messages[i].content)
                    continue;
                ++changed;
                EXPECT_TRUE(knownShapes.match(trimmed.messages[i].content).hasMatch())
                    << trimmed.messages[i].content.left(200).toStdString();
            }
            // The count may be higher than the number of changed messages, but it is zero exactly
            // when nothing changed. Callers can therefore use it to decide whether there is
            // something to report.
            EXPECT_LE(changed, trimmed.count);
            EXPECT_EQ(changed > 0, trimmed.count > 0);
            messages = trimmed.messages;
            total = next;
        };
        // The same 70% threshold as for a step budget. Even the largest budget here puts it at
        // about 63% of the session, so eviction runs in all four rounds.
        if (total > budget * 7 / 10)
            step(ContextCompactor::evictSupersededReads(messages, 2000));
        step(ContextCompactor::trimToolResults(messages, budget, 4, 400));
        // The recovery halves the budget and spares 2 recent results instead of 4; hardTrim then
        // cuts the other messages too.
        step(ContextCompactor::trimToolResults(messages, budget / 2, 2, 400));
        step(ContextCompactor::hardTrim(messages, budget / 2, 400));
        EXPECT_EQ(messages[0], session[0]);
        // Either it fits, or every message that may be cut is at its floor.
        if (total > budget / 2) {
            for (qsizetype i = 1; i < messages.size(); ++i)
                EXPECT_LE(ContextCompactor::totalChars({messages[i]}), 400);
        }
    }
}

} // namespace
