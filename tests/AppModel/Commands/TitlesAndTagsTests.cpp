// Session titles and tags: the reply clean-ups as tables, the helper model's
// requests through a scripted provider, and the view model's rules against a
// loopback OpenRouter (the title kept once something else changed it, tags
// saved only when they changed).
#include "AppModel/Commands/SessionTagger.h"
#include "AppModel/Commands/SessionTitler.h"
#include "AppModel/Session/AgentViewModel.h"
#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/MLXModel.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ProviderError.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/app/SessionStoreFixture.h"
#include "support/app/WorkspaceFixture.h"
#include "support/model/FakeProvider.h"
#include "support/model/HelperRequest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;
using pellox::test::runTask;
using pellox::test::transcriptRow;
using pellox::test::waitFor;
using ItemKind = TranscriptItem::Kind;

namespace {

// 59 letters, then a cluster of several code points, then more text.
const QString fiftyNine = QString(59, u'a');
// One character to the reader but eight UTF-16 units to QString: three surrogate pairs and two
// joiners. A limit counted in QString units would cut inside it, so the limit tests put it right
// at the cut.
const QString family = u"👩‍👩‍👧"_s;          // woman, ZWJ, woman, ZWJ, girl: one character
// Two code points that no step here composes into a single é; the exact-comparison case of
// DedupedCapped depends on that.
const QString accented = u"e\u0301"_s;      // e and a combining acute accent: one character

// One row of the reply table. An empty `title` means that sanitize must refuse the reply, which is
// different from returning an empty string. `name` becomes part of the test's name, so it has to
// be unique in the table and made of letters, digits or underscores.
struct SanitizeCase {
    const char *name;
    QString reply;
    std::optional<QString> title;
};

class Sanitize : public ::testing::TestWithParam<SanitizeCase> {};

// Compares whole optionals, so a refused reply and a wrong title both fail here, with the row's
// name in the test's name.
TEST_P(Sanitize, MakesATitleOrNone)
{
    EXPECT_EQ(SessionTitler::sanitize(GetParam().reply), GetParam().title);
}

// The length cases count characters, not code units. LongLine: 55 x and 5 spaces fill the 60
// allowed characters, the y are cut, and the spaces left at the end are trimmed, leaving 55.
// EmojiAtTheCut: 59 letters and the family make 60, so the family stays whole and "bbb" goes. The
// last two rows set the lower limit: family, accented e and "!" are three characters and pass,
// while the first two alone are refused although they hold ten code units.
INSTANTIATE_TEST_SUITE_P(
    Replies, Sanitize,
    ::testing::Values(
        SanitizeCase{"LabelAndQuotes", u"Title: \"Fix login token refresh.\""_s, u"Fix login token refresh"_s},
        SanitizeCase{"FencedSessionLabelInEmphasis", u"```\nSession title: **Refactor parser**\n```"_s,
                     u"Refactor parser"_s},
        SanitizeCase{"TrailingPeriods", u"Done..."_s, u"Done"_s},
        SanitizeCase{"TooShort", u"OK"_s, std::nullopt},
        SanitizeCase{"Refusal", u"I'm sorry, I can't title this"_s, std::nullopt},
        SanitizeCase{"OnlyPunctuation", u"\"**#.\""_s, std::nullopt},
        SanitizeCase{"CannotAssist", u"This request cannot assist anyone"_s, std::nullopt},
        SanitizeCase{"LongLine", QString(55, u'x') + u"     "_s + QString(30, u'y'), QString(55, u'x')},
        SanitizeCase{"FirstLineEmpty", u"\n  \t \nAdd CSV export\nsecond line"_s, u"Add CSV export"_s},
        SanitizeCase{"HashesAndBackticks", u"# `Speed up the build`"_s, u"Speed up the build"_s},
        SanitizeCase{"EmojiAtTheCut", fiftyNine + family + u"bbb"_s, fiftyNine + family},
        SanitizeCase{"CombiningMarkAtTheCut", fiftyNine + accented + u"xyz"_s, fiftyNine + accented},
        SanitizeCase{"ThreeCharactersOfClusters", family + accented + u"!"_s, family + accented + u"!"_s},
        SanitizeCase{"TwoCharactersOfClusters", family + accented, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// One row of the tag table: the helper's raw reply and the category names expected from it, in
// order of first appearance. An empty list stands for a reply that names no category.
struct MatchesCase {
    const char *name;
    QString reply;
    QStringList tags;
};

class Matches : public ::testing::TestWithParam<MatchesCase> {};

// QStringList equality includes the order, so a row also fails when the right tags come back in
// another order.
TEST_P(Matches, FindsCategoryNames)
{
    EXPECT_EQ(SessionTagger::matches(GetParam().reply), GetParam().tags);
}

// RepeatsAndCap: the second "backend" is dropped before the cap counts, so backend, api, debugging
// and frontend fill the four places and "data" is left out. DigitsJoinARun: "ml2" is read as one
// word and so is not "ml". CombiningMarkSeparates: the accent ends the word but leaves its base
// letter in it, so "docs" still matches; unlike the titles, this works below the level of whole
// characters.
INSTANTIATE_TEST_SUITE_P(
    Replies, Matches,
    ::testing::Values(
        MatchesCase{"RepeatsAndCap", u"Backend, API; debugging, backend, frontend, data"_s,
                    {u"backend"_s, u"api"_s, u"debugging"_s, u"frontend"_s}},
        MatchesCase{"HyphenatedIsNoName", u"front-end"_s, {}},
        MatchesCase{"WordsAreNoName", u"machine learning"_s, {}},
        MatchesCase{"ShortNames", u"ML and docs"_s, {u"ml"_s, u"docs"_s}},
        MatchesCase{"EmojiSeparates", u"api✨backend👩‍👩‍👧testing"_s, {u"api"_s, u"backend"_s, u"testing"_s}},
        MatchesCase{"CombiningMarkSeparates", u"docs\u0301 data"_s, {u"docs"_s, u"data"_s}},
        MatchesCase{"DigitsJoinARun", u"ml2, api"_s, {u"api"_s}},
        MatchesCase{"Empty", QString(), {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Input and expected output of the cap on its own, without the word matching. The names need not
// be real categories, because dedupedCapped does not check them against the list.
struct CapCase {
    const char *name;
    QStringList names;
    QStringList kept;
};

class DedupedCapped : public ::testing::TestWithParam<CapCase> {};

TEST_P(DedupedCapped, KeepsFourDistinct)
{
    EXPECT_EQ(SessionTagger::dedupedCapped(GetParam().names), GetParam().kept);
}

// FourAtMost: the second "a" is skipped without using up a place, so "d" is the fourth name kept
// and "e" falls away. ExactComparison: the composed é and the e with a combining accent stay
// apart, as do "Api" and "api", since nothing is normalized or case-folded; the four entries just
// fit the cap.
INSTANTIATE_TEST_SUITE_P(
    Names, DedupedCapped,
    ::testing::Values(
        CapCase{"RepeatsDropped", {u"api"_s, u"api"_s, u"data"_s}, {u"api"_s, u"data"_s}},
        CapCase{"FourAtMost",
                {u"a"_s, u"b"_s, u"a"_s, u"c"_s, u"d"_s, u"e"_s},
                {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        CapCase{"ExactComparison", {u"é"_s, accented, u"Api"_s, u"api"_s}, {u"é"_s, accented, u"Api"_s, u"api"_s}},
        CapCase{"Clusters", {family, family, accented}, {family, accented}},
        CapCase{"None", {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The order is checked as well as the names: the prompt expected in
// AsksTheHelperForTagsFromTheList spells out the list in this same order, so a new or moved
// category changes both tests.
TEST(SessionTagger, CategoriesAreTheNineteenNames)
{
    EXPECT_EQ(SessionTagger::categories(),
              (QStringList{u"coding"_s, u"debugging"_s, u"data"_s, u"research"_s, u"design"_s, u"writing"_s,
                           u"devops"_s, u"media"_s, u"chat"_s, u"frontend"_s, u"backend"_s, u"infra"_s,
                           u"database"_s, u"api"_s, u"testing"_s, u"ml"_s, u"security"_s, u"docs"_s,
                           u"refactor"_s}));
}

// A helper factory over `provider` that counts its calls.
SessionHelperFactory helperOver(const FakeProvider &provider, int &calls)
{
    // The provider is captured by value and copied again for each helper, while `calls` is
    // captured by reference, so the counter must outlive the factory. The tests read the prompt
    // from their own `provider` afterwards and so rely on its copies sharing the record of
    // requests.
    return [provider, &calls]() -> std::optional<SessionHelperModel> {
        ++calls;
        return SessionHelperModel{std::make_shared<FakeProvider>(provider), u"helper-model"_s};
    };
}

TEST(SessionTitler, AsksTheHelperOnceWithTheRequest)
{
    // The reply comes in two pieces, with the label in the first and the final period in the
    // second. The title is right only if the pieces are joined before the clean-up.
    const FakeProvider provider({FakeProvider::Reply::text(QStringList{u"Title: Fix the "_s, u"login flow."_s})});
    int calls = 0;
    const QString request = u"  the login flow drops the token  \n"_s;
    EXPECT_EQ(runTask(SessionTitler::title(request, helperOver(provider, calls))), u"Fix the login flow"_s);
    EXPECT_EQ(calls, 1);
    // The whole prompt is compared, so a change of its wording must be made here too. The request
    // appears in it without its outer spaces and line break.
    EXPECT_EQ(test::helperPrompt(provider, u"helper-model"_s),
              u"Write a short title (3 to 8 words) for a developer work session that starts with the request below — "
              u"like a short issue title. Reply with ONLY the title: no quotes, no trailing period, nothing else."
              u"\n\nRequest:\nthe login flow drops the token"_s);
}

// Three ways to end without a title: nothing to ask about, no one to ask, and an answer that
// breaks off. Each gives nullopt and no error reaches the caller.
TEST(SessionTitler, NoTitleWithoutARequestAHelperOrAnAnswer)
{
    int calls = 0;
    const FakeProvider unused;
    EXPECT_EQ(runTask(SessionTitler::title(u" \n\t"_s, helperOver(unused, calls))), std::nullopt);
    EXPECT_EQ(calls, 0); // a blank request never builds a helper
    // The factory itself may return nothing, as SessionHelperModel::make does without a key; that
    // must not be dereferenced.
    EXPECT_EQ(runTask(SessionTitler::title(u"Add export"_s, [] { return std::optional<SessionHelperModel>{}; })),
              std::nullopt);
    // The text sent before the failure would make a valid title by itself, so the nullopt below
    // shows that a partial answer is thrown away and not cleaned up and used.
    const FakeProvider failing({FakeProvider::Reply::failure(ProviderError::http(503, u"busy"_s),
                                                             {ModelEvent::textDelta(u"Add CSV export"_s)})});
    EXPECT_EQ(runTask(SessionTitler::title(u"Add export"_s, helperOver(failing, calls))), std::nullopt);
}

TEST(SessionTitler, TheRequestIsCutAtTwoThousandCharacters)
{
    const FakeProvider provider({FakeProvider::Reply::text(u"Long request"_s)});
    int calls = 0;
    // 1999 letters and the family make exactly 2000 characters but 2007 code units. A cut counted
    // in units would break the family apart; counted in characters it keeps the family whole and
    // drops "tail".
    const QString request = QString(1999, u'r') + family + u"tail"_s;
    EXPECT_EQ(runTask(SessionTitler::title(request, helperOver(provider, calls))), u"Long request"_s);
    // endsWith also proves that nothing follows the cut, neither the rest of the request nor an
    // ellipsis.
    EXPECT_TRUE(test::helperPrompt(provider, u"helper-model"_s).endsWith(u"\n\nRequest:\n"_s + QString(1999, u'r') + family));
}

TEST(SessionTagger, AsksTheHelperForTagsFromTheList)
{
    // Five valid categories in the reply, one more than the cap, so "docs" is missing from the
    // result.
    const FakeProvider provider({FakeProvider::Reply::text(u"Backend, API, testing, data, docs"_s)});
    int calls = 0;
    EXPECT_EQ(runTask(SessionTagger::tags(u"  Fix the REST endpoint\n"_s, helperOver(provider, calls))),
              (QStringList{u"backend"_s, u"api"_s, u"testing"_s, u"data"_s}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(test::helperPrompt(provider, u"helper-model"_s),
              u"Classify this developer work session with 1 to 4 tags from this list ONLY:\ncoding, debugging, data, "
              u"research, design, writing, devops, media, chat, frontend, backend, infra, database, api, testing, ml, "
              u"security, docs, refactor.\nReply with the tags as a comma-separated list, most relevant first, "
              u"nothing else.\n\nSession:\nFix the REST endpoint"_s);

    // A provider failure yields an empty list, the same result as an answer without a category, so
    // callers cannot tell the two apart.
    const FakeProvider failing({FakeProvider::Reply::failure(ProviderError::http(500, u"down"_s))});
    EXPECT_EQ(runTask(SessionTagger::tags(u"content"_s, helperOver(failing, calls))), QStringList{});
    EXPECT_EQ(runTask(SessionTagger::tags(u"\n "_s, helperOver(failing, calls))), QStringList{});
    // One call for the good answer and one for the failing provider. The blank content in between
    // returns before the factory is used, or this would be 3.
    EXPECT_EQ(calls, 2);
}

TEST(SessionHelperModel, NoneWithoutAKeyOrAnOnDeviceModel)
{
    // Points the on-device model at a folder that does not exist, so the result does not depend on
    // what is installed on the machine running the test.
    const test::ScopedEnv noModel(MLXModel::overrideVariable, "/nonexistent/pellox-model");
    // An empty key counts as no key.
    EXPECT_FALSE(SessionHelperModel::make(Backend::openRouter, QString(), {}));
    const std::optional<SessionHelperModel> cloud = SessionHelperModel::make(Backend::openRouter, u"key"_s, {});
    ASSERT_TRUE(cloud);
    // The expected model is asked from the catalog and not written out, so the test survives a
    // change of the catalog's entries but not a change of the tier or modality the helper asks
    // for.
    EXPECT_EQ(cloud->model,
              ModelCatalog::bestModel(Backend::openRouter, ModelTier::minimal, {Modality::text}, true, false, 0, {}));
}

// An OpenRouter reply streaming `text`.
test::ScriptedResponse openRouterText(const QString &text, int delayMs = 0)
{
    // The text travels in a single delta; the finish reason comes in an event of its own below,
    // with an empty delta.
    const QJsonObject chunk{
        {u"id"_s, u"gen-1"_s},
        {u"choices"_s, QJsonArray{QJsonObject{{u"index"_s, 0}, {u"delta"_s, QJsonObject{{u"content"_s, text}}}}}}};
    const QJsonObject end{
        {u"id"_s, u"gen-1"_s},
        {u"choices"_s,
         QJsonArray{QJsonObject{{u"index"_s, 0}, {u"delta"_s, QJsonObject{}}, {u"finish_reason"_s, u"stop"_s}}}}};
    // Server-sent events: each "data:" line is ended by a blank line, and "[DONE]" closes the
    // stream after the last JSON chunk.
    const QByteArray body = "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\ndata: "
        + QJsonDocument(end).toJson(QJsonDocument::Compact) + "\n\ndata: [DONE]\n\n";
    return test::ScriptedResponse::eventStream(body, 4096, delayMs);
}

// The view model's titles and tags against a loopback OpenRouter, with an
// OpenRouter key in the test keyring and no on-device model.
class SessionTitlesTest : public test::SessionStoreFixture {
protected:
    // The fixture's members, the keyring lock and the loopback server among them, exist before
    // this runs, so the key is written under the lock and the server already has its address.
    void SetUp() override
    {
        // A key in the environment would make the outcome depend on the machine, so the test stops
        // here instead of running with it.
        ASSERT_FALSE(EnvironmentKeys::key(Backend::openRouter));
        ASSERT_TRUE(Keychain::set(u"or-title-key"_s, keychainAccount(Backend::openRouter)));
        model->setBackend(Backend::openRouter);
        // Sends the OpenRouter requests to the loopback server; without this entry they would go
        // to the public host.
        model->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
    }
    // gtest calls this before the fixture's members are destroyed, so the key is taken out while
    // the lock is still held.
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    // The title in the store's files, none while the session has none there.
    std::optional<QString> storedTitle()
    {
        // Reads through the file store and not through the view model, so the tests can tell a
        // title that is only in memory from one that was saved.
        const std::optional<PersistedSession> stored = m_files.load(model->sessionID());
        return stored ? std::optional<QString>(stored->title) : std::nullopt;
    }
    // Stores the session (it needs a user row to be saved).
    void saveWithUserRow()
    {
        model->append(transcriptRow(ItemKind::user, u"Make the parser faster"_s));
        runTask(model->persist(true));
        ASSERT_TRUE(storedTitle());
    }

    // Members are built in this order and destroyed in reverse: the view model goes first, then
    // the server it may still be talking to, and the lock is released last of these.
    const pellox::test::KeyringLock m_keyringLock;
    const test::ScopedEnv m_noModel{MLXModel::overrideVariable, "/nonexistent/pellox-model"};
    test::LoopbackHttpServer server;
    std::unique_ptr<AgentViewModel> model = make(m_folder.root());
};

// The title still equals the seed when the answer arrives, and that is the condition for replacing
// it; the next test covers the other case.
TEST_F(SessionTitlesTest, TheHelpersTitleReplacesTheSeedAndIsStored)
{
    saveWithUserRow();
    server.enqueue(openRouterText(u"\"Speed up the parser.\""_s));
    const QString seed = u"make the parser faster please"_s;
    model->setSessionTitle(seed);
    // The first argument is the text to find a title for, the second the provisional title that
    // may be replaced. Here the seed is only the beginning of the longer request.
    model->generateSessionTitle(seed + u", it takes minutes on big files"_s, seed);
    ASSERT_TRUE(waitFor([&] { return model->sessionTitle() == u"Speed up the parser"_s; }));
    // Waited for separately, because the title changes in memory before its save has reached the
    // file.
    ASSERT_TRUE(waitFor([&] { return storedTitle() == u"Speed up the parser"_s; }));
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().at(0).body).object();
    EXPECT_EQ(sent.value(u"model"_s).toString(),
              ModelCatalog::bestModel(Backend::openRouter, ModelTier::minimal, {Modality::text}, true, false, 0, {}));
    // The helper's request is a plain question; offering tools would let the model answer with a
    // tool call in place of a title.
    EXPECT_FALSE(sent.contains(u"tools"_s));
}

TEST_F(SessionTitlesTest, ATitleChangedMeanwhileStays)
{
    saveWithUserRow();
    // The delay leaves time to rename the session between the request's arrival and its answer.
    server.enqueue(openRouterText(u"Generated title"_s, 300));
    const QString seed = u"the first request"_s;
    model->setSessionTitle(seed);
    model->generateSessionTitle(seed, seed);
    // Without this wait the rename could come before the request was sent, and the test would no
    // longer cover an answer that arrives late.
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 1; }));
    model->rename(u"  Named by hand \n"_s);
    EXPECT_EQ(model->sessionTitle(), u"Named by hand"_s);
    // Marks the end of the delayed reply on the server's side only; the view model may not have
    // processed it yet, which is why a tagging round trip follows.
    ASSERT_TRUE(server.waitUntilNoConnections(std::chrono::seconds(20)));
    // A tagging round trip after the title's answer has been delivered: by its
    // end the title's answer has been taken in too.
    server.enqueue(openRouterText(u"refactor"_s));
    runTask(model->tagSession());
    EXPECT_EQ(model->sessionTags(), QStringList{u"refactor"_s});
    // The generated title was dropped because the current title no longer equals the seed it was
    // asked for.
    EXPECT_EQ(model->sessionTitle(), u"Named by hand"_s);
    EXPECT_EQ(storedTitle(), u"Named by hand"_s);
}

TEST_F(SessionTitlesTest, RenameTrimsAndIgnoresBlankOrUnchangedNames)
{
    saveWithUserRow();
    const QString before = model->sessionTitle();
    // A blank name, the current name, and the current name with white space around it. The last
    // shows that the name is trimmed before it is compared.
    for (const QString &name : {u" \n\t "_s, before, u"  "_s + before + u"\n"_s}) {
        model->rename(name);
        EXPECT_EQ(model->sessionTitle(), before);
    }
    model->rename(u"\t Parser speed-up  "_s);
    EXPECT_EQ(model->sessionTitle(), u"Parser speed-up"_s);
    // rename changes the title at once, as the line above shows, but the save runs on its own and
    // has to be waited for.
    ASSERT_TRUE(waitFor([&] { return storedTitle() == u"Parser speed-up"_s; }));
}

TEST_F(SessionTitlesTest, TaggingContentIsTheTitleTheLastSixRequestsAndTheReplysStart)
{
    model->setSessionTitle(u"Parser work"_s);
    // Ten requests with a system note after each. Only requests 5 to 10 may appear below, and the
    // notes must neither show up nor use up any of the six places.
    for (int i = 1; i <= 10; ++i) {
        model->append(transcriptRow(ItemKind::user, u"request %1"_s.arg(i)));
        model->append(transcriptRow(ItemKind::system, u"note %1"_s.arg(i)));
    }
    // 399 letters and the family make 400 characters, the length kept of a reply, so the family
    // survives whole and "rest" is cut.
    model->append(transcriptRow(ItemKind::assistant, QString(399, u'r') + family + u"rest"_s));
    EXPECT_EQ(model->taggingContent(),
              u"Parser work\nrequest 5\nrequest 6\nrequest 7\nrequest 8\nrequest 9\nrequest 10\n"_s + QString(399, u'r')
                  + family);
    // The newest assistant row is the one that counts, even when empty: the earlier reply is not
    // used in its stead, and no line break is left at the end.
    model->append(transcriptRow(ItemKind::assistant, QString()));
    EXPECT_EQ(model->taggingContent(),
              u"Parser work\nrequest 5\nrequest 6\nrequest 7\nrequest 8\nrequest 9\nrequest 10"_s);
}

TEST_F(SessionTitlesTest, TagsAreSavedOnlyWhenTheyChange)
{
    saveWithUserRow();
    // value() throws when the session has no file, so this is called only where a save is expected
    // to have happened.
    const auto storedTags = [&] { return m_files.load(model->sessionID()).value().tags; };

    server.enqueue(openRouterText(u"backend, api"_s));
    runTask(model->tagSession());
    EXPECT_EQ(model->sessionTags(), (QStringList{u"backend"_s, u"api"_s}));
    EXPECT_EQ(storedTags(), (QStringList{u"backend"_s, u"api"_s}));

    // The same tags in the same order save nothing: the removed file stays away.
    m_files.remove(model->sessionID());
    // Other capitals and another separator, yet the same two tags after matching, so it is the
    // parsed tags that are compared and not the replies.
    server.enqueue(openRouterText(u"Backend; API"_s));
    runTask(model->tagSession());
    // The file was deleted above, so any save would bring it back; its absence is the proof that
    // nothing was written.
    EXPECT_FALSE(m_files.load(model->sessionID()));

    // An answer without a category leaves the tags as they were.
    server.enqueue(openRouterText(u"front-end"_s));
    runTask(model->tagSession());
    EXPECT_EQ(model->sessionTags(), (QStringList{u"backend"_s, u"api"_s}));
    EXPECT_FALSE(m_files.load(model->sessionID()));

    // Another order replaces them and saves.
    server.enqueue(openRouterText(u"api, backend"_s));
    runTask(model->tagSession());
    EXPECT_EQ(model->sessionTags(), (QStringList{u"api"_s, u"backend"_s}));
    // The file exists again, written by this save alone, since the earlier one was removed.
    EXPECT_EQ(storedTags(), (QStringList{u"api"_s, u"backend"_s}));
    // One request for each of the four tagSession calls: an unchanged result saves the write, not
    // the question to the helper.
    EXPECT_EQ(server.requests().size(), 4);
}

} // namespace
