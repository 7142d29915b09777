/*
 * Drives CommitMessageGenerator from a real git diff to finished commit messages and pull request
 * texts. ChangedRepository builds the diff, a FakeProvider scripted with one reply per case
 * answers the prompt, and the result is compared with the cleaned reply or with the caller's
 * fallback. The static diffBlock and parsePR are also checked on their own, without a provider.
 * The last test puts a loopback HTTP server in place of the fake, so the provider picked by
 * ContextCompactor::helperProvider, its request bodies and its stream decoding take part too.
 */
#include "AgentCore/CommitMessageGenerator.h"
#include "AgentCore/ContextCompactor.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelTier.h"
#include "ModelKit/ProviderError.h"
#include "Orchestrator/PullRequestService.h"
#include "support/GitRepo.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/model/FakeProvider.h"
#include "support/model/HelperRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using PRText = CommitMessageGenerator::PRText;

namespace {

// A repository with a committed file and an uncommitted change of it, plus
// a new file: the material the session commands hand to the generator.
struct ChangedRepository {
    IsolatedGitConfig config;
    TempWorkspace ws;
    PullRequestService::ChangeDiff change;

    // The order makes the diff: greet.py is committed first and then overwritten without staging,
    // so there is a working-tree change to report. `edited` has to differ from the committed text,
    // or greet.py would be missing from the diff. Members are built in declaration order and
    // destroyed in reverse, so `config` is in place before the workspace and outlives it.
    explicit ChangedRepository(const QByteArray &edited = "def greet():\n    return 'hello, world'\n")
    {
        initRepository(ws.root());
        ws.write(u"greet.py"_s, "def greet():\n    return 'hello'\n");
        git(ws.root(), {u"add"_s, u"."_s});
        git(ws.root(), {u"commit"_s, u"-qm"_s, u"greet"_s});
        ws.write(u"greet.py"_s, edited);
        change = runTask(PullRequestService(ws.root()).uncommittedDiff(ws.root()));
    }
};

CommitMessageGenerator generator(const std::shared_ptr<FakeProvider> &provider)
{
    // The short timeout lets the "hang" cases end in the fallback after 300 ms instead of stalling
    // the suite.
    return CommitMessageGenerator{.provider = provider, .model = u"helper"_s,
                                  .timeout = std::chrono::milliseconds(300)};
}

} // namespace

TEST(CommitMessageGenerator, DiffBlockFromARealRepository)
{
    ChangedRepository repo;
    ASSERT_TRUE(repo.change.stat.contains(u"greet.py"_s));
    ASSERT_TRUE(repo.change.diff.contains(u"+    return 'hello, world'"_s));

    // The stat is padded with blank lines to show that diffBlock trims it, while the diff must
    // come through unchanged. A stat of nothing but whitespace, as in the next call, drops its
    // heading as well.
    const QString block = CommitMessageGenerator::diffBlock(u"\n "_s + repo.change.stat + u"\n\n"_s, repo.change.diff);
    EXPECT_EQ(block, u"Files changed (git diff --stat):\n"_s + repo.change.stat.trimmed() + u"\n\nDiff:\n"_s
                         + repo.change.diff);
    EXPECT_EQ(CommitMessageGenerator::diffBlock(u" \n"_s, u"d"_s), u"Diff:\nd"_s);

    // A long diff is cut in the middle to 12,000 characters.
    const QString longDiff = repo.change.diff + QString(20000, u'x') + u"\nEND"_s;
    const QString cut = CommitMessageGenerator::diffBlock({}, longDiff);
    EXPECT_EQ(cut, u"Diff:\n"_s + ContextCompactor::truncateMiddle(longDiff, 12000));
    // The 6 is the length of "Diff:\n", which is not charged to the 12,000. size() counts UTF-16
    // units, which equals characters here because the diff is ASCII and the elision marker has one
    // unit per character.
    EXPECT_EQ(cut.size(), 6 + 12000);
    EXPECT_TRUE(cut.startsWith(u"Diff:\n"_s + repo.change.diff.first(40)));
    EXPECT_TRUE(cut.endsWith(u"\nEND"_s));
}

TEST(CommitMessageGenerator, EmptyDiffOrNoProviderSendsNothing)
{
    auto provider = std::make_shared<FakeProvider>();
    const CommitMessageGenerator withProvider = generator(provider);
    EXPECT_TRUE(withProvider.isAvailable());
    // The diff alone decides: it is blank here, so the fallback comes back although a stat was
    // given.
    EXPECT_EQ(runTask(withProvider.commitMessage(u" \n\t\n"_s, u"stat"_s, u"Session work"_s)), u"Session work"_s);
    const PRText fallback{u"T"_s, u"B"_s};
    EXPECT_EQ(runTask(withProvider.pullRequest(u""_s, u""_s, fallback)), fallback);
    EXPECT_TRUE(provider->requests().isEmpty());

    // A default-constructed generator has a null provider, so both calls must return their
    // fallback even with a diff that is not empty.
    const CommitMessageGenerator without{};
    EXPECT_FALSE(without.isAvailable());
    EXPECT_EQ(runTask(without.commitMessage(u"diff"_s, u""_s, u"F"_s)), u"F"_s);
    EXPECT_EQ(runTask(without.pullRequest(u"diff"_s, u""_s, fallback)), fallback);
}

TEST(CommitMessageGenerator, RepliesBecomeMessagesOrTheFallback)
{
    ChangedRepository repo;
    // The prefix has 25 characters and the filler 170, so "i cannot" starts at index 196. A
    // refusal phrase that deep counts as part of the message, whereas "I CANNOT" at index 7 in the
    // "refusal early" case rejects the reply, whatever its letter case.
    const QString longRefusalTail = u"feat: greet the world\n\n- "_s + QString(170, u'a') + u" i cannot stop"_s;
    // The label cases mark a boundary: "Commit message:" is dropped with the blank lines after it,
    // but a 41-character first line ending in a colon is kept as the message. In the last two
    // cases usable text has already arrived before the error or the timeout, and it must be thrown
    // away rather than returned half finished.
    const struct {
        const char *label;
        FakeProvider::Reply reply;
        QString message; // "" for the fallback
    } cases[] = {
        {"clean", FakeProvider::Reply::text({u"feat: greet "_s, u"the world"_s}), u"feat: greet the world"_s},
        {"short label line", FakeProvider::Reply::text(u"Commit message:\n\n  \nfix: say hello\n\n- greet"_s),
         u"fix: say hello\n\n- greet"_s},
        {"long line ending in a colon",
         FakeProvider::Reply::text(u"Here is the commit message you asked for:\nfix: x"_s),
         u"Here is the commit message you asked for:\nfix: x"_s},
        {"markdown fence", FakeProvider::Reply::text(u"```markdown\nfeat: a\n```"_s), u"feat: a"_s},
        {"text fence", FakeProvider::Reply::text(u"```text\nfeat: b\n```\n"_s), u"feat: b"_s},
        {"reasoning then message", FakeProvider::Reply::text(u"<think>hmm</think>\nfix: c"_s), u"fix: c"_s},
        {"unclosed think", FakeProvider::Reply::text(u"<think>the diff shows"_s), u""_s},
        {"refusal early", FakeProvider::Reply::text(u"Sorry, I CANNOT help with that."_s), u""_s},
        {"refusal late", FakeProvider::Reply::text(longRefusalTail), longRefusalTail},
        {"failure after text",
         FakeProvider::Reply::failure(ProviderError::http(503, u"busy"_s), {ModelEvent::textDelta(u"feat: d"_s)}),
         u""_s},
        {"hang", FakeProvider::Reply::hanging({ModelEvent::textDelta(u"feat: e"_s)}), u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh provider for each case holds exactly one reply and one request, so helperPrompt
        // below reads the prompt of this case and not of an earlier one.
        auto provider = std::make_shared<FakeProvider>(QList<FakeProvider::Reply>{c.reply});
        const QString message =
            runTask(generator(provider).commitMessage(repo.change.diff, repo.change.stat, u"Session work"_s));
        EXPECT_EQ(message, c.message.isEmpty() ? u"Session work"_s : c.message);
        const QString prompt = helperPrompt(*provider, u"helper"_s);
        EXPECT_TRUE(prompt.startsWith(CommitMessageGenerator::commitInstruction()));
        // The prompt is the instruction first and the diff block last; comparing with diffBlock
        // itself ties the prompt to the format checked in the first test.
        EXPECT_TRUE(prompt.endsWith(CommitMessageGenerator::diffBlock(repo.change.stat, repo.change.diff)));
    }
}

TEST(CommitMessageGenerator, PullRequestRepliesAndFallbacks)
{
    ChangedRepository repo;
    const PRText fallback{u"Fallback title"_s, u"Fallback body"_s};
    // A failed or timed-out request yields the whole fallback pair. In "failure after text" the
    // title "A" had already streamed in, yet it must not be combined with the fallback body.
    const struct {
        const char *label;
        FakeProvider::Reply reply;
        PRText expected;
    } cases[] = {
        {"clean", FakeProvider::Reply::text(u"TITLE: Greet the world\nBODY:\nSays hello to everyone."_s),
         {u"Greet the world"_s, u"Says hello to everyone."_s}},
        {"fenced", FakeProvider::Reply::text(u"```markdown\nTITLE: A\nBODY:\nB\n```"_s), {u"A"_s, u"B"_s}},
        {"refusal", FakeProvider::Reply::text(u"I'm sorry, but no."_s), fallback},
        {"failure after text",
         FakeProvider::Reply::failure(ProviderError::http(500, u"x"_s), {ModelEvent::textDelta(u"TITLE: A"_s)}),
         fallback},
        {"hang", FakeProvider::Reply::hanging(), fallback},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto provider = std::make_shared<FakeProvider>(QList<FakeProvider::Reply>{c.reply});
        EXPECT_EQ(runTask(generator(provider).pullRequest(repo.change.diff, repo.change.stat, fallback)), c.expected);
        EXPECT_TRUE(helperPrompt(*provider, u"helper"_s).startsWith(CommitMessageGenerator::pullRequestInstruction()));
    }
}

TEST(CommitMessageGenerator, ParsingPullRequestReplies)
{
    const PRText fallback{u"FT"_s, u"FB"_s};
    // Title and body fall back separately: "TITLE:" with nothing after it takes FT but keeps body
    // "b", and a missing BODY takes FB. Without a TITLE marker the first non-blank line is the
    // title and the rest the body. A BODY marker counts from the title onwards, so "early" is
    // ignored, and a title over two lines is joined with a space.
    const struct {
        const char *label;
        QString reply;
        PRText expected;
    } cases[] = {
        {"markers in lower case", u"title: Fix it\nbody:\nBecause."_s, {u"Fix it"_s, u"Because."_s}},
        {"no TITLE", u"\n  \nAdd a thing\nMore words\n\nAnd more"_s, {u"Add a thing"_s, u"More words\n\nAnd more"_s}},
        {"TITLE without BODY", u"TITLE: Only a title"_s, {u"Only a title"_s, u"FB"_s}},
        {"two-line title", u"TITLE: Add the\nsecond part\nBODY: text"_s, {u"Add the second part"_s, u"text"_s}},
        {"BODY before TITLE", u"BODY: early\nTITLE: T\nBODY: late"_s, {u"T"_s, u"late"_s}},
        {"empty title", u"TITLE:\nBODY: b"_s, {u"FT"_s, u"b"_s}},
        {"only reasoning", u"<think>x</think>"_s, fallback},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CommitMessageGenerator::parsePR(c.reply, fallback), c.expected);
    }
}

namespace {

// One OpenRouter chat-completions stream answering with `text` in two pieces.
QByteArray openRouterStream(const QString &text)
{
    // Wraps one piece of text as a server-sent event. Compact JSON has no line breaks, so the
    // payload fits on a single data line, and the blank line after it ends the event.
    const auto chunk = [](const QString &piece) {
        const QJsonObject delta{{u"role"_s, u"assistant"_s}, {u"content"_s, piece}};
        const QJsonObject choice{{u"index"_s, 0}, {u"delta"_s, delta}, {u"finish_reason"_s, QJsonValue()}};
        const QJsonObject payload{{u"id"_s, u"gen-1"_s}, {u"choices"_s, QJsonArray{choice}}};
        return "data: " + QJsonDocument(payload).toJson(QJsonDocument::Compact) + "\n\n";
    };
    // The halves cover the text without gap or overlap for odd lengths too: 27 characters split
    // into 13 and 14. The line starting with a colon is an event-stream comment, which the decoder
    // has to skip, and [DONE] closes the stream.
    const qsizetype half = text.size() / 2;
    return ": OPENROUTER PROCESSING\n\n" + chunk(text.first(half)) + chunk(text.sliced(half)) + "data: [DONE]\n\n";
}

} // namespace

TEST(CommitMessageGenerator, TextsFromTheHelperThatHelperProviderChose)
{
    ChangedRepository repo;
    LoopbackHttpServer server;
    // Responses are queued in the order of the calls below, the commit message first and the pull
    // request second; swapping either side would pair each call with the wrong text.
    server.enqueue(ScriptedResponse::eventStream(openRouterStream(u"feat: greet the whole world"_s), 16));
    server.enqueue(ScriptedResponse::eventStream(
        openRouterStream(u"TITLE: Greet the whole world\nBODY:\nThe greeting now names the world."_s), 16));

    // Both on-device providers are null, so the key is what makes helperProvider choose a cloud
    // model. The hosts entry points that back-end at the loopback server.
    const auto choice = ContextCompactor::helperProvider(nullptr, Backend::openRouter, u"sk-or-test"_s, nullptr,
                                                         {.hosts = {{Backend::openRouter, server.url()}},
                                                          .openRouterOrders = {}});
    ASSERT_NE(choice.provider, nullptr);
    EXPECT_EQ(choice.model, ModelCatalog::bestModel(Backend::openRouter, ModelTier::basic, {Modality::text}, true,
                                                    false, 0, {}));
    const CommitMessageGenerator generator{.provider = choice.provider, .model = choice.model};
    EXPECT_EQ(runTask(generator.commitMessage(repo.change.diff, repo.change.stat, u"Session work"_s)),
              u"feat: greet the whole world"_s);
    // With an empty fallback, the expected title and body can have come from nowhere but the
    // streamed reply.
    EXPECT_EQ(runTask(generator.pullRequest(repo.change.diff, repo.change.stat, {})),
              (PRText{u"Greet the whole world"_s, u"The greeting now names the world."_s}));

    // Two requests for two texts: a retry or an extra call would show up here. Each must be a
    // single user message without tools that carries the added line of the diff.
    ASSERT_EQ(server.requests().size(), 2);
    for (const RecordedRequest &request : server.requests()) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        EXPECT_EQ(body[u"model"_s].toString(), choice.model);
        EXPECT_FALSE(body.contains(u"tools"_s));
        const QJsonArray messages = body[u"messages"_s].toArray();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0][u"role"_s].toString(), u"user"_s);
        EXPECT_TRUE(messages[0][u"content"_s].toString().contains(u"+    return 'hello, world'"_s));
    }
}
