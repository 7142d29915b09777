// Slash commands typed into a real session over a real store: every command
// and alias as a table of lines to replies and effects, the menu's
// suggestions, sub-agent commands, and the back-end, effort, skills and trace
// commands. Turns launched here wait for a worktree isolation that never
// ends, so only the launch is looked at.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Commands/SessionTrace.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "Support/OneShot.h"
#include "support/CapturedMessages.h"
#include "support/KeyringLock.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/app/FakeFileManager.h"
#include "support/app/SessionStoreFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <cmath>
#include <functional>
#include <thread>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::eventually;
using pellox::test::runTask;

namespace {

using Kind = TranscriptItem::Kind;

// A command's reply as the user sees it; no body means any body.
struct Reply {
    QString title;
    std::optional<QString> body;
    bool isError = false;

    // GoogleTest finds this overload by argument-dependent lookup, so a failed comparison in
    // expectReplies() prints the wanted reply as readable text rather than as raw bytes.
    friend void PrintTo(const Reply &reply, std::ostream *out)
    {
        *out << '"' << reply.title.toStdString() << "\": \"" << reply.body.value_or(u"<any>"_s).toStdString() << '"'
             << (reply.isError ? " (error)" : "");
    }
};

// The body is compared only when the reply names one, but kind, title and error flag have to agree
// in either case. A reply with std::nullopt for its body therefore still tells an error row from a
// plain one, as the two /worktree cases need.
bool matches(const TranscriptItem &row, const Reply &reply)
{
    return row.kind == Kind::system && row.title == reply.title && (!reply.body || row.body == *reply.body)
        && row.isError == reply.isError;
}

// Compared as a whole, so wording, order and line breaks all count. It lists the sixteen built-ins
// in the order that the menu test indexes: /stop is entry 1 and /model entry 8, counting from 0.
// The sub-agent test appends its own section to this text.
const QString kHelp = u"Commands:\n"
                      "/help — Show available commands\n"
                      "/stop — Stop the current turn\n"
                      "/clear — Clear the conversation context (keeps the session + home)\n"
                      "/compact — Summarize older turns now to shrink context\n"
                      "/context — Show context usage vs the model's limit (token bar chart)\n"
                      "/usage — Show the OpenRouter key's spend, limit, and remaining credit\n"
                      "/retry — Re-run the last request (e.g. after a 402 once you top up)\n"
                      "/restart — Restart the run_code kernel (clears variables/imports)\n"
                      "/model <id> — Switch model (e.g. local, auto, deepseek/…)\n"
                      "/backend [openrouter|openai|anthropic|gemini] — Switch the cloud backend (OpenRouter / OpenAI / "
                      "Anthropic / Gemini)\n"
                      "/effort [auto|minimal|low|medium|high|xhigh|max] — Reasoning effort for OpenAI/Anthropic (auto = "
                      "by task difficulty)\n"
                      "/cwd — Show the session's home directory\n"
                      "/skills [name] — List skills, or attach/detach one by name (★ = attached)\n"
                      "/worktree — Isolate this session in its own git worktree\n"
                      "/trace [on|off] — Toggle frontend render tracing (view in the system journal)\n"
                      "/feedback [full] — Diagnostic bundle (zip) for reporting an issue; 'full' adds conversation "
                      "content"_s;

// The closing sentence of a bare /effort, the same whether or not the OpenRouter note stands
// before it.
const QString kSetEffort = u"Set with /effort auto|minimal|low|medium|high|xhigh|max."_s;

// Stands in for the session's isolation step. Taking the gate by value moves it into the
// coroutine's frame, where it lives as long as the wait does; a reference would dangle once
// fresh() returns.
QCoro::Task<> heldUntil(OneShot<bool> gate)
{
    co_await gate;
}

// Keeps the order of the list, so comparing the result also checks the order in which commands are
// offered.
QStringList names(const QList<SlashCommand> &commands)
{
    QStringList out;
    for (const SlashCommand &command : commands)
        out.append(command.name);
    return out;
}

// Field-by-field equality for turns. It shows that /retry launches the same request again and that
// a plain command has left the last turn as it was.
bool sameTurn(const PendingTurn &a, const PendingTurn &b)
{
    return a.displayBody == b.displayBody && a.agentMessage == b.agentMessage && a.titleSeed == b.titleSeed
        && a.attachments == b.attachments && a.images == b.images && a.required == b.required;
}

// Without a description the command's summary falls back to "Dispatch the <name> sub-agent", which
// the sub-agent test relies on for most of its catalog.
SubagentDefinition agent(const QString &name, const QString &description = QString())
{
    SubagentDefinition definition;
    definition.name = name;
    definition.description = description;
    return definition;
}

class SlashCommandTest : public pellox::test::SessionStoreFixture {
protected:
    void SetUp() override { fresh(); }
    // The order matters: the session goes first and the gates open afterwards, so a turn that
    // resumes finds no session and cannot carry on with a real model call. The rounds of event
    // processing then give the resumed coroutines a chance to finish before the fixture is taken
    // down.
    void TearDown() override
    {
        // The flag may still be up here, either set by hand or left by a launched turn that is
        // waiting at its gate.
        if (session)
            session->setIsRunning(false);
        session.reset();
        m_openTurns.clear(); // the waiting turns find their session gone
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // A new idle session on OpenRouter with automatic model choice, whose
    // launched turns wait before they choose their model.
    void fresh()
    {
        // Table tests call this once per case, so an earlier session may still count as running
        // when it is replaced.
        if (session)
            session->setIsRunning(false);
        // The folder's root becomes the session's home, which is the path that /cwd and /home are
        // expected to answer with. The right-hand side is evaluated first, so the new session
        // exists before the old one is destroyed.
        session = make(m_folder.root());
        // Back-end, model and effort are set explicitly because the commands under test write
        // their choices to the settings store, and one case must not depend on what another has
        // stored there.
        session->setBackend(Backend::openRouter);
        session->setModel(ModelCatalog::autoID.toString());
        session->setReasoningEffort(std::nullopt);
        // The answering end is kept in m_openTurns, because letting go of it would end the wait.
        // Each call adds one more, so turns of sessions already replaced stay held until
        // TearDown() too.
        auto [gate, open] = OneShot<bool>::create(false);
        m_openTurns.push_back(std::move(open));
        session->setIsolationTask(TaskHandle::start(heldUntil(std::move(gate))));
    }

    // Types `text` into the composer and sends it; the rows it added.
    QList<TranscriptItem> send(const QString &text)
    {
        // The size is taken before sending so that mid() returns only the new rows. A row that
        // arrives after submit() has finished is not among them; sendAndWait() is for commands
        // that answer late.
        const qsizetype before = session->transcript()->size();
        session->setInput(text);
        runTask(session->submit());
        return session->transcript()->items().mid(before);
    }

    // Sends `text`, then waits for `count` rows to have been added (replies
    // that wait for the keyring).
    QList<TranscriptItem> sendAndWait(const QString &text, qsizetype count = 1)
    {
        // Waits for at least `count` rows, not exactly that many; the exact number is for the
        // caller to check. On a timeout the failure is recorded and the rows present so far are
        // returned, since a fatal assertion cannot be used in a function that returns a value.
        const qsizetype before = session->transcript()->size();
        session->setInput(text);
        runTask(session->submit());
        EXPECT_TRUE(eventually([&] { return session->transcript()->size() >= before + count; })) << text.toStdString();
        return session->transcript()->items().mid(before);
    }

    // An empty list of replies means that no row at all may have been added.
    static void expectReplies(const QList<TranscriptItem> &rows, const QList<Reply> &replies)
    {
        // Sizes must agree before the loop indexes both lists. The fatal assertion leaves only
        // this helper; the calling test goes on with its next check.
        ASSERT_EQ(rows.size(), replies.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_TRUE(matches(rows[i], replies[i]))
                << "row " << i << ": " << rows[i].title.toStdString() << ": " << rows[i].body.toStdString()
                << (rows[i].isError ? " (error)" : "") << "\nwanted " << testing::PrintToString(replies[i]);
            // Nothing but the title, body and error flag.
            EXPECT_TRUE(rows[i].attachments.isEmpty() && rows[i].outputs.isEmpty() && rows[i].steps.isEmpty()
                        && !rows[i].preview && !rows[i].contextStats && !rows[i].usageStats && !rows[i].isAside
                        && !rows[i].isCollapsed);
        }
    }

    // Reads the setting back from the store itself, so a test can tell a choice that was persisted
    // from one that only changed the session.
    static std::optional<QString> stored(const char *key)
    {
        return SettingsStore::standard().stringValue(QString::fromLatin1(key));
    }

    std::unique_ptr<AgentViewModel> session;
    // One entry per call of fresh(). Holding them is what keeps launched turns at their gate.
    std::vector<OneShot<bool>::Answer> m_openTurns;
};

// Each case runs on its own session: optional preparation, one typed line, the exact rows it adds,
// then an optional look at the session. Cases are independent, so one can be added or moved
// without touching its neighbours.
TEST_F(SlashCommandTest, EveryCommandAndAliasAnswersAsItsRowSays)
{
    using Session = AgentViewModel;
    // The turn that the retry case plants. After each case the session's last turn must be absent
    // or equal to this one, so a command that launched a turn of its own would be noticed.
    const PendingTurn earlier{u"hi"_s, u"hi"_s, u"hi"_s, {}, {}, {Modality::text}};
    struct Case {
        const char *name;
        QString typed;
        std::function<void(Session &)> before;
        QList<Reply> replies;
        std::function<void(Session &)> check;
    };
    // Only raises the flag; no turn is actually under way. That is enough to reach the replies
    // meant for a busy session.
    const auto running = [](Session &s) { s.setIsRunning(true); };
    const auto onAnthropic = [](Session &s) { s.setBackend(Backend::anthropic); };
    const QString home = m_folder.root();
    const Case cases[] = {
        {"help", u"/help"_s, {}, {{u"help"_s, kHelp}}, {}},
        {"the ? alias", u"/?"_s, {}, {{u"help"_s, kHelp}}, {}},
        {"capitals", u"/HELP"_s, {}, {{u"help"_s, kHelp}}, {}},
        {"help ignores its argument", u"/help me   please"_s, {}, {{u"help"_s, kHelp}}, {}},
        {"extra spaces around and inside", u"   /   help   "_s, {}, {{u"help"_s, kHelp}}, {}},
        {"help while a turn runs", u"/help"_s, running, {{u"help"_s, kHelp}}, {}},
        {"a slash alone", u"/"_s, {}, {{u"unknown"_s, u"Unknown command / — try /help"_s, true}}, {}},
        {"an unknown word, lower-cased", u"/Frobnicate now"_s, {},
         {{u"unknown"_s, u"Unknown command /frobnicate — try /help"_s, true}}, {}},
        {"no prefix matching", u"/hel"_s, {}, {{u"unknown"_s, u"Unknown command /hel — try /help"_s, true}}, {}},
        {"stop while idle", u"/stop"_s, {}, {{u"stop"_s, u"Nothing is running."_s}}, {}},
        {"stop while a turn runs: the turn's end reports it", u"/STOP"_s, running, {},
         [](Session &s) { EXPECT_TRUE(s.pendingStopSnapshot()); }},
        {"retry before any turn", u"/retry"_s, {}, {{u"retry"_s, u"Nothing to retry yet."_s, true}}, {}},
        {"retry while a turn runs", u"/retry"_s,
         [&](Session &s) {
             // With a turn on record, the missing reply can only come from the running flag.
             // Without it the session would have nothing to retry, which is the case before this
             // one.
             s.setLastTurn(earlier);
             s.setIsRunning(true);
         },
         {}, [](Session &s) { EXPECT_EQ(s.transcript()->size(), 0); }},
        {"model without an id", u"/model"_s, {}, {{u"model"_s, u"Current model: auto"_s}}, {}},
        {"model between extra spaces, case kept", u"/model    Vendor/Some-Model   "_s, {},
         {{u"model"_s, u"Switched to Vendor/Some-Model"_s}},
         [](Session &s) {
             // The command word is matched in any case, but its argument keeps its capitals:
             // "Vendor/Some-Model" arrives unchanged, with only the spaces around it removed.
             EXPECT_EQ(s.model(), u"Vendor/Some-Model"_s);
             EXPECT_EQ(stored("pellox.model"), u"Vendor/Some-Model"_s);
         }},
        {"cwd", u"/cwd"_s, {}, {{u"cwd"_s, home}}, {}},
        {"the home alias", u"/Home"_s, {}, {{u"cwd"_s, home}}, {}},
        {"effort shown on OpenRouter", u"/effort"_s, {},
         {{u"effort"_s, u"Reasoning effort: Auto (by task difficulty) — note: only applies on OpenAI/Anthropic. "_s + kSetEffort}},
         {}},
        {"effort shown on Anthropic", u"/effort"_s,
         [](Session &s) {
             // On Anthropic the effort takes effect, so the reply lacks the "only applies on
             // OpenAI/Anthropic" note that the same command gives on OpenRouter.
             s.setBackend(Backend::anthropic);
             s.setReasoningEffort(ReasoningEffort::high);
         },
         {{u"effort"_s, u"Reasoning effort: High. "_s + kSetEffort}}, {}},
        {"the reasoning alias with a short word, on OpenRouter", u"/reasoning med"_s, {},
         {{u"effort"_s, u"Reasoning effort → Medium (applies once you switch to OpenAI/Anthropic)."_s}},
         [](Session &s) {
             // The short word "med" is resolved before it is stored: both the session and the
             // setting hold the full value, not what was typed.
             EXPECT_EQ(s.reasoningEffort(), ReasoningEffort::medium);
             EXPECT_EQ(stored("pellox.defaultEffort"), u"medium"_s);
         }},
        {"XHIGH on Anthropic: no note", u"/effort XHIGH"_s, onAnthropic,
         {{u"effort"_s, u"Reasoning effort → Extra high."_s}},
         [](Session &s) { EXPECT_EQ(s.reasoningEffort(), ReasoningEffort::xhigh); }},
        {"effort back to automatic", u"/effort Auto"_s,
         [](Session &s) { s.setReasoningEffort(ReasoningEffort::high); },
         {{u"effort"_s, u"Reasoning effort → Auto (by task difficulty)."_s}},
         [](Session &s) {
             // Automatic is the absence of an effort. The check on the store accepts a missing
             // setting and an empty one alike, as both read as automatic. The reply also carries
             // no note about switching back-ends, although this session is on OpenRouter.
             EXPECT_FALSE(s.reasoningEffort());
             EXPECT_EQ(stored("pellox.defaultEffort").value_or(QString()), QString());
         }},
        {"an unknown effort is echoed as typed", u"/effort Turbo"_s,
         [](Session &s) { s.setReasoningEffort(ReasoningEffort::low); },
         {{u"effort"_s, u"Unknown effort 'Turbo'. Use auto, minimal, low, medium, high, xhigh, or max."_s, true}},
         [](Session &s) { EXPECT_EQ(s.reasoningEffort(), ReasoningEffort::low); }},
        {"the gateway has no alias", u"/backend gateway"_s, {},
         {{u"backend"_s, u"Unknown backend 'gateway'. Use openrouter, openai, anthropic, or gemini."_s, true}},
         [](Session &s) { EXPECT_EQ(s.backend(), Backend::openRouter); }},
        {"nor vercel", u"/backend Vercel"_s, {},
         {{u"backend"_s, u"Unknown backend 'Vercel'. Use openrouter, openai, anthropic, or gemini."_s, true}}, {}},
        {"clear while a turn runs", u"/clear"_s,
         [](Session &s) {
             // One message gives the refused /clear something to lose, so the size check below can
             // show that the history was left alone.
             s.setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"keep me"_s}});
             s.setIsRunning(true);
         },
         {{u"clear"_s, u"Finish the current turn first."_s}},
         [](Session &s) { EXPECT_EQ(s.history().size(), 1); }},
        {"compact while a turn runs", u"/compact"_s, running, {{u"compact"_s, u"Finish the current turn first."_s}}, {}},
        {"compact with a short history", u"/compact"_s, {}, {{u"compact"_s, u"History too short to compact."_s}}, {}},
        {"usage on Gemini", u"/usage"_s, [](Session &s) { s.setBackend(Backend::gemini); },
         {{u"usage"_s,
           u"Usage/credits is OpenRouter-only. This session's backend is Gemini — check spend at aistudio.google.com/apikey."_s,
           true}},
         {}},
        {"the credits alias on OpenAI", u"/credits"_s, [](Session &s) { s.setBackend(Backend::openai); },
         {{u"usage"_s,
           u"Usage/credits is OpenRouter-only. This session's backend is OpenAI — check spend at "
           "platform.openai.com/api-keys."_s,
           true}},
         {}},
        {"restart without a kernel", u"/restart"_s, {}, {{u"kernel"_s, u"Kernel restarted — state cleared."_s}}, {}},
        {"worktree without a host", u"/worktree"_s, {}, {{u"worktree"_s, std::nullopt}}, {}},
        {"worktree while a turn runs", u"/WORKTREE"_s, running, {{u"worktree"_s, std::nullopt, true}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Calling an empty std::function throws std::bad_function_call, and many rows leave this
        // one empty.
        if (c.before)
            c.before(*session);
        const QList<TranscriptItem> rows = send(c.typed);
        expectReplies(rows, c.replies);
        // A command line never reaches the model and leaves the composer empty.
        EXPECT_EQ(session->input(), QString());
        // Trace: after /help there is no last turn, so the first half holds; after /retry on a
        // busy session the planted turn is still there and sameTurn() holds.
        EXPECT_TRUE(!session->lastTurn() || sameTurn(*session->lastTurn(), earlier));
        if (c.check)
            c.check(*session);
    }
}

// Suggestions depend on the composer's text alone, so the table only sets the input and sends
// nothing. The second half shows how picking an entry differs from completing it.
TEST_F(SlashCommandTest, SuggestionsFollowTheComposerAndTheMenuFillsIt)
{
    // "Help" is in the catalog to be left out: compared without regard to case it is a built-in's
    // name. "home" is only an alias of /cwd, which does not keep it off the menu.
    session->setAvailableSubagents({agent(u"Reviewer"_s, u"Reviews the diff"_s), agent(u"Help"_s), agent(u"home"_s),
                                    agent(u"data wrangler"_s), agent(u"Tester"_s)});
    const QStringList builtins = names(AgentViewModel::commands());
    ASSERT_EQ(builtins.size(), 16);
    struct Case {
        QString input;
        QStringList offered;
    };
    // Prefixes match in any case, with built-ins first in their own order and then sub-agents in
    // catalog order: "/RE" gives retry, restart, reviewer. In "/h" the entry "home" is the
    // sub-agent; aliases of built-ins are not offered, so /cwd does not appear there. Sub-agent
    // names are offered in lower case.
    const Case cases[] = {
        {u"/"_s, builtins + QStringList{u"reviewer"_s, u"home"_s, u"data wrangler"_s, u"tester"_s}},
        {u"/h"_s, {u"help"_s, u"home"_s}},
        {u"/RE"_s, {u"retry"_s, u"restart"_s, u"reviewer"_s}},
        {u"/c"_s, {u"clear"_s, u"compact"_s, u"context"_s, u"cwd"_s}},
        {u"/data"_s, {u"data wrangler"_s}},
        {u"/data w"_s, {}},  // typing an argument
        {u"/model "_s, {}},
        {u"/zzz"_s, {}},
        {u" /help"_s, {}},   // not at the start
        {u"help"_s, {}},
        {QString(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        session->setInput(c.input);
        EXPECT_EQ(names(session->commandSuggestions()), c.offered);
    }

    // A command with an argument waits for it; one without runs at once.
    const SlashCommand model = AgentViewModel::commands().at(8);
    // The entry is picked by position, so this makes sure that it is the command with an argument
    // before the expectations below rely on it.
    ASSERT_EQ(model.name, u"model"_s);
    session->selectCommand(model);
    EXPECT_EQ(session->input(), u"/model "_s);
    EXPECT_TRUE(session->transcript()->isEmpty());
    // Completing only writes the command and a space, even for /stop, which takes no argument.
    // Selecting the same entry below runs it and empties the composer.
    session->autocompleteCommand(AgentViewModel::commands().at(1));
    EXPECT_EQ(session->input(), u"/stop "_s);
    EXPECT_TRUE(session->transcript()->isEmpty());
    session->selectCommand(AgentViewModel::commands().at(1));
    EXPECT_EQ(session->input(), QString());
    expectReplies(session->transcript()->items(), {{u"stop"_s, u"Nothing is running."_s}});
}

// Follows a sub-agent command through each outcome: listed, shadowed by a built-in, sent back for
// a task, refused while busy or without a usable model, launched, and retried.
TEST_F(SlashCommandTest, SubagentCommandsDispatchUnlessABuiltInOrAliasHasTheWord)
{
    // No OpenRouter key: a cloud model cannot run, automatic choice can.
    const pellox::test::KeyringLock keyringLock;
    // The key is taken out of the keyring so that the refusal further down comes about whatever an
    // earlier test left there.
    Keychain::remove(keychainAccount(Backend::openRouter));
    // A key taken from the environment stays for the life of the process and would let the cloud
    // model run, so the test stops here if there is one.
    ASSERT_FALSE(EnvironmentKeys::key(Backend::openRouter));
    const QList<SubagentDefinition> catalog{agent(u"Reviewer"_s, u"Reviews the diff"_s), agent(u"Help"_s),
                                            agent(u"home"_s),     agent(u"?"_s),
                                            agent(u"data wrangler"_s), agent(u"Tester"_s)};
    // The catalog belongs to the session, so it has to be set again each time fresh() replaces
    // that session.
    const auto withCatalog = [&] {
        fresh();
        session->setAvailableSubagents(catalog);
    };
    withCatalog();

    // Offered: every one whose name is no built-in's, aliases' names included.
    const QList<SlashCommand> offered = session->subagentCommands();
    // Only "Help" is missing. "home" and "?" are offered although typing them reaches the alias,
    // as the refusals below show.
    EXPECT_EQ(names(offered), (QStringList{u"reviewer"_s, u"home"_s, u"?"_s, u"data wrangler"_s, u"tester"_s}));
    for (const SlashCommand &command : offered)
        EXPECT_EQ(command.argHint, u"<task>"_s);
    // A description is used as it stands. The fallback for the last entry keeps the definition's
    // own spelling, "Tester", while the command's name is the lower-case "tester".
    EXPECT_EQ(offered.first().summary, u"Reviews the diff"_s);
    EXPECT_EQ(offered.last().summary, u"Dispatch the Tester sub-agent"_s);
    expectReplies(send(u"/help"_s),
                  {{u"help"_s, kHelp + u"\n\nSub-agents (dispatch with /<name> <task>):\n"
                                      "/reviewer <task> — Reviews the diff\n"
                                      "/home <task> — Dispatch the home sub-agent\n"
                                      "/? <task> — Dispatch the ? sub-agent\n"
                                      "/data wrangler <task> — Dispatch the data wrangler sub-agent\n"
                                      "/tester <task> — Dispatch the Tester sub-agent"_s}});

    // The built-ins and aliases win; a name with a space cannot be typed.
    struct Refusal {
        QString typed;
        QList<Reply> replies;
    };
    // The command word ends at the first space, so "/data wrangler tidy" looks up "data", which is
    // neither a built-in, an alias nor a sub-agent. The first three words exist as sub-agents too,
    // yet the built-in answers.
    const Refusal refusals[] = {
        {u"/home tidy the folder"_s, {{u"cwd"_s, m_folder.root()}}},
        {u"/? tidy"_s, {{u"help"_s, std::nullopt}}},
        {u"/HELP tidy"_s, {{u"help"_s, std::nullopt}}},
        {u"/data wrangler tidy"_s, {{u"unknown"_s, u"Unknown command /data — try /help"_s, true}}},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.typed.toStdString());
        withCatalog();
        expectReplies(send(r.typed), r.replies);
        // No turn on record means that nothing was dispatched, also where a sub-agent of that name
        // exists.
        EXPECT_FALSE(session->lastTurn());
    }

    // No task: back to the composer for one.
    for (const QString &typed : {u"/Reviewer"_s, u"/reviewer    "_s, u"/reviewer \n "_s}) {
        SCOPED_TRACE(typed.toStdString());
        withCatalog();
        EXPECT_TRUE(send(typed).isEmpty());
        // The composer gets the lower-case command and one space, whatever was typed. An argument
        // of spaces or a line break counts as no task.
        EXPECT_EQ(session->input(), u"/reviewer "_s);
    }

    // A task while a turn runs, under the name as the definition writes it.
    withCatalog();
    // Checked after the task is known to be there: with no task the command returns to the
    // composer, with one it meets the running turn and is refused. The row is not an error.
    session->setIsRunning(true);
    expectReplies(send(u"/reviewer check the diff"_s), {{u"Reviewer"_s, u"Finish the current turn first."_s}});
    EXPECT_FALSE(session->lastTurn());

    // A model that cannot run: its setup row, nothing launched.
    withCatalog();
    // Replaces the automatic choice made by fresh() with a cloud model, which needs the OpenRouter
    // key removed above.
    session->setModel(ModelCatalog::defaultCloud.toString());
    // The answer depends on a key lookup and may come after submit() has finished, so plain send()
    // could return too early.
    const QList<TranscriptItem> refused = sendAndWait(u"/reviewer check the diff"_s);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0].kind, Kind::system);
    EXPECT_EQ(refused[0].title, u"setup"_s);
    EXPECT_FALSE(session->lastTurn());

    // A task: a delegating turn; the composer's attachments are neither sent nor dropped.
    withCatalog();
    // Left in the composer to show that dispatching passes it by: the launched row and the turn
    // carry no attachment, and the composer still holds it afterwards.
    const Attachment notes{.name = u"notes.txt"_s, .content = u"x"_s, .bytes = 1};
    session->setAttachments({notes});
    const QList<TranscriptItem> launched = send(u"/reviewer   check the diff  "_s);
    // Only a lower bound, since a launch may add further rows; the user's row has to be the first
    // of them.
    ASSERT_GE(launched.size(), 1);
    EXPECT_EQ(launched[0].kind, Kind::user);
    // The user sees this short form, while the model gets the longer delegation text checked
    // below. Both use the task with its outer spaces removed.
    EXPECT_EQ(launched[0].body, u"🤖 Reviewer: check the diff"_s);
    EXPECT_TRUE(launched[0].attachments.isEmpty());
    ASSERT_TRUE(session->lastTurn());
    EXPECT_EQ(session->lastTurn()->agentMessage,
              u"Delegate the following task to the `Reviewer` sub-agent using the dispatch_subagent tool. Then review "
              "its report and carry out any follow-up — for a writer sub-agent, apply its diff with "
              "apply_subagent_changes. Task: check the diff"_s);
    // The title comes from the bare task, so the delegation wording does not end up in the
    // session's name.
    EXPECT_EQ(session->lastTurn()->titleSeed, u"check the diff"_s);
    EXPECT_TRUE(session->lastTurn()->images.isEmpty());
    // Text alone is required because the composer's attachment is not part of this turn.
    EXPECT_EQ(session->lastTurn()->required, QSet<Modality>{Modality::text});
    EXPECT_EQ(session->sessionTitle(), u"check the diff"_s);
    EXPECT_EQ(session->attachments(), QList<Attachment>{notes});
    // The turn is waiting at its gate, so the session stays busy until the flag is lowered by
    // hand.
    EXPECT_TRUE(session->isRunning());

    // /retry: nothing while it runs; afterwards the same turn again; nothing after /clear.
    const PendingTurn first = *session->lastTurn();
    const qsizetype rows = session->transcript()->size();
    EXPECT_TRUE(send(u"/retry"_s).isEmpty());
    EXPECT_EQ(session->transcript()->size(), rows);
    // The held turn never ends by itself; lowering the flag makes the session look idle so that
    // /retry is accepted.
    session->setIsRunning(false);
    const QList<TranscriptItem> again = send(u"/retry"_s);
    ASSERT_GE(again.size(), 1);
    EXPECT_EQ(again[0].body, u"🤖 Reviewer: check the diff"_s);
    ASSERT_TRUE(session->lastTurn());
    // The recorded message is reused as it is: wrapping it a second time would put one delegation
    // text inside another and fail here.
    EXPECT_TRUE(sameTurn(*session->lastTurn(), first));
    // The retried turn has raised the flag again, and /clear refuses to work while a turn runs.
    session->setIsRunning(false);
    send(u"/clear"_s);
    expectReplies(send(u"/retry"_s), {{u"retry"_s, u"Nothing to retry yet."_s, true}});
}

// The cases share one session and build on each other, so their order is part of the test.
TEST_F(SlashCommandTest, BackendCommandNamesTheKeyFromTheKeyringOrTheEnvironment)
{
    // Lives until the test returns, so it covers the changes to the keyring below, including the
    // last removal.
    const pellox::test::KeyringLock keyringLock;
    // The gateway's entry is removed as well, so that "key set" for it can only come from the
    // environment.
    for (const Backend backend : {Backend::openai, Backend::anthropic, Backend::gateway})
        Keychain::remove(keychainAccount(backend));
    ASSERT_FALSE(EnvironmentKeys::key(Backend::openai));
    ASSERT_FALSE(EnvironmentKeys::key(Backend::anthropic));
    ASSERT_TRUE(Keychain::set(u"ant-key"_s, keychainAccount(Backend::anthropic)));
    {
        // What main() takes from the environment at start. It stays for the
        // process: the gateway's key, which no other test here reads.
        const pellox::test::ScopedEnv variable("AI_GATEWAY_API_KEY", "env-key");
        EnvironmentKeys::takeFromEnvironment();
    }
    // Checked after the block that sets the variable has closed, so it shows that the value taken
    // outlasts the variable.
    ASSERT_TRUE(EnvironmentKeys::key(Backend::gateway));

    // A model of the new back-end's catalog stays; any other becomes "auto".
    const QString claudeModel = ModelCatalog::defaultModel(Backend::anthropic);
    // Picked from Anthropic's catalog while the session is still on OpenRouter, so that the first
    // switch has a model to keep.
    session->setModel(claudeModel);
    struct Case {
        QString typed;
        QString reply;
        Backend backend;
        QString model;
    };
    const QString note = u"Switch with /backend openrouter | openai | anthropic | gemini."_s;
    // Trace: "claude" moves to Anthropic and keeps the model, as it is in that catalog; the bare
    // form then finds the key in the keyring. "oai" moves to OpenAI, where the model is unknown
    // and becomes auto, and no key is found. The last bare form reports that state without
    // changing it.
    const Case cases[] = {
        {u"/backend claude"_s, u"Switched to Anthropic · model "_s + claudeModel + u'.', Backend::anthropic, claudeModel},
        {u"/backend"_s, u"Current backend: Anthropic (key set). "_s + note, Backend::anthropic, claudeModel},
        {u"/backend   oai  "_s, u"Switched to OpenAI · model auto — no OpenAI key yet; add one in Settings (Ctrl+,)."_s,
         Backend::openai, u"auto"_s},
        {u"/backend"_s, u"Current backend: OpenAI (no key). "_s + note, Backend::openai, u"auto"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The reply states whether a key is there, so it waits for the lookup. The refusal of
        // "vercel" below needs no key and is sent with plain send().
        expectReplies(sendAndWait(c.typed), {{u"backend"_s, c.reply}});
        EXPECT_EQ(session->backend(), c.backend);
        EXPECT_EQ(session->model(), c.model);
        // Holds after the bare form as well: showing the back-end leaves the stored default as the
        // last switch wrote it.
        EXPECT_EQ(stored("pellox.defaultBackend"), toString(c.backend));
    }

    // The gateway is chosen in the settings only; its key comes from the environment here.
    session->setBackend(Backend::gateway);
    expectReplies(sendAndWait(u"/backend"_s), {{u"backend"_s, u"Current backend: Vercel AI Gateway (key set). "_s + note}});
    expectReplies(send(u"/backend vercel"_s),
                  {{u"backend"_s, u"Unknown backend 'vercel'. Use openrouter, openai, anthropic, or gemini."_s, true}});
    EXPECT_EQ(session->backend(), Backend::gateway);
    // The keyring outlives the test, so the key stored above is taken out again.
    Keychain::remove(keychainAccount(Backend::anthropic));
}

// Starts with no skills at all, then runs a sequence on one session in which each line builds on
// the attachments left by the line before.
TEST_F(SlashCommandTest, SkillsAreListedAndToggledByNameInAnyCase)
{
    expectReplies(send(u"/skills"_s),
                  {{u"skills"_s, u"No skills available. Add SKILL.md files under .pellox/skills, or install the starter "
                                 "set in Settings → Skills."_s}});
    // With nothing to list, asking for a skill by name is an error, while the bare form above is
    // only a notice.
    expectReplies(send(u"/skills charts"_s), {{u"skills"_s, u"No skill named charts. Available: (none)."_s, true}});

    SkillDefinition cleaning;
    cleaning.name = u"Data-Cleaning"_s;
    cleaning.description = u"Tidy tables"_s;
    // Has no description, so its line in the listing ends after the name, without a dash.
    SkillDefinition charts;
    charts.name = u"charts"_s;
    session->setAvailableSkills({cleaning, charts});
    const QString header = u"Skills (★ attached · ○ available). Toggle with `/skills <name>`:\n"_s;
    struct Case {
        QString typed;
        Reply reply;
        QStringList attached;
    };
    // Trace: "DATA-cleaning" attaches the skill under its defined spelling, "Charts" adds the
    // second, "data-cleaning" then detaches the first and leaves only charts. An unknown name
    // changes nothing and lists what is available in catalog order.
    const Case cases[] = {
        {u"/skills"_s, {u"skills"_s, header + u"○ Data-Cleaning — Tidy tables\n○ charts"_s}, {}},
        {u"/skills   DATA-cleaning  "_s,
         {u"skills"_s, u"Attached Data-Cleaning ★ — I'll load it via use_skill when the task is relevant."_s},
         {u"Data-Cleaning"_s}},
        {u"/SKILLS"_s, {u"skills"_s, header + u"★ Data-Cleaning — Tidy tables\n○ charts"_s}, {u"Data-Cleaning"_s}},
        {u"/skills Charts"_s,
         {u"skills"_s, u"Attached charts ★ — I'll load it via use_skill when the task is relevant."_s},
         {u"Data-Cleaning"_s, u"charts"_s}},
        {u"/skills data-cleaning"_s, {u"skills"_s, u"Detached Data-Cleaning."_s}, {u"charts"_s}},
        {u"/skills graphs"_s, {u"skills"_s, u"No skill named graphs. Available: Data-Cleaning, charts."_s, true},
         {u"charts"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        expectReplies(send(c.typed), {c.reply});
        // The list holds names as the definitions write them, in the order of attaching, whatever
        // the case of the typed word.
        EXPECT_EQ(session->sessionSkills(), c.attached);
    }
}

// An argument other than "full" is ignored without an error, so "/feedback please" starts the
// ordinary bundle.
TEST_F(SlashCommandTest, FeedbackCommandStartsTheBundleFullOnlyForTheWordFull)
{
    struct Case {
        QString typed;
        QString first;
    };
    const Case cases[] = {
        {u"/feedback"_s, u"Collecting diagnostics…"_s},
        {u"/feedback please"_s, u"Collecting diagnostics…"_s},
        {u"/Feedback FULL"_s, u"Collecting diagnostics (full — includes conversation content)…"_s},
    };
    // Each bundle ends by showing its archive in the file manager.
    const pellox::test::FakeFileManager fileManager;
    // The end of a bundle is recognised through the fake's calls alone. Without it each wait below
    // could only time out.
    ASSERT_TRUE(fileManager.isRegistered());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        fresh();
        // Calls add up over the cases, so the wait looks for one more than before, not for a fixed
        // number.
        const qsizetype shown = fileManager.showItemsCalls().size();
        const QList<TranscriptItem> rows = send(c.typed);
        ASSERT_GE(rows.size(), 1);
        EXPECT_TRUE(matches(rows[0], {u"feedback"_s, c.first}));
        // Waiting here lets the bundle finish before the next call of fresh() replaces the session
        // that started it.
        EXPECT_TRUE(eventually([&] { return fileManager.showItemsCalls().size() == shown + 1; }));
    }
}

// /trace and the switch it writes, with PELLOX_TRACE unset (as the tests run).
TEST_F(SlashCommandTest, TraceCommandWritesTheSettingAndTheMirrorFollowsIt)
{
    // A set variable decides over the stored switch, so the on and off states expected below would
    // not follow the command.
    if (SessionTrace::environmentOverride())
        GTEST_SKIP() << "PELLOX_TRACE is set for this run";
    // Contains this session's short id, so the cases must run on one session; a call of fresh() in
    // the loop would make the text wrong.
    const QString on = u"Frontend tracing ON. Open the session you want to watch, then view it live:\n"
                       "  • your desktop's log viewer → search pellox\n"
                       "  • journalctl -f -t pellox\n"
                       "Each line is tagged with the session's short id ("_s
        + session->sessionID().toString(QUuid::WithoutBraces).toUpper().left(8) + u")."_s;
    const QString off = u"Frontend tracing OFF."_s;
    // The store may still hold a switch from an earlier test; the first toggle has to start from
    // nothing stored.
    SettingsStore::standard().remove(QString::fromLatin1(SessionTrace::traceKey));
    ASSERT_FALSE(SessionTrace::isEnabled());
    struct Case {
        QString typed;
        QString reply;
        bool enabled;
    };
    // Each row starts from the state left by the one before. Explicit words set the switch, so
    // "on" after "ON" stays on, while a bare command or an unknown word flips it: "banana" follows
    // "true" and so turns it off.
    const Case cases[] = {
        {u"/trace"_s, on, true},        // nothing stored counts as off: the toggle turns it on
        {u"/trace"_s, off, false},
        {u"/trace ON"_s, on, true},
        {u"/trace on"_s, on, true},     // stays on
        {u"/trace 0"_s, off, false},
        {u"/trace true"_s, on, true},
        {u"/trace banana"_s, off, false}, // anything else toggles
        {u"/trace 1"_s, on, true},
        {u"/trace False"_s, off, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // A new capture for each case, because probes repeat: the second "/trace" sends the same
        // probe text as the first, and a shared capture would still hold the first one while
        // tracing is off.
        const pellox::test::CapturedMessages captured;
        expectReplies(send(c.typed), {{u"trace"_s, c.reply}});
        EXPECT_EQ(SettingsStore::standard().boolValue(QString::fromLatin1(SessionTrace::traceKey)), c.enabled);
        EXPECT_EQ(SessionTrace::isEnabled(), c.enabled);
        const QString probe = u"probe after "_s + c.typed;
        SessionTrace::event(u"test"_s, probe, session->sessionID());
        // The message log gets the line only while tracing is on.
        EXPECT_EQ(captured.mention(u"test: "_s + probe), c.enabled);
        // The ring takes the line whether tracing is on or off. Only the end is compared, because
        // the session's tag stands in front.
        EXPECT_EQ(SessionTrace::snapshot().last().line.endsWith(u"test: "_s + probe), true);
    }
    // Leaves nothing stored, the state in which tracing counts as off for later tests.
    SettingsStore::standard().remove(QString::fromLatin1(SessionTrace::traceKey));
}

// Run in a child process by the test below, with PELLOX_TRACE set.
TEST_F(SlashCommandTest, TraceChildProcess)
{
    // This variable marks a run started by the parent test. In an ordinary run it is unset and the
    // test is skipped.
    if (!qEnvironmentVariableIsSet("PELLOX_TRACE_TEST_STORED"))
        GTEST_SKIP() << "run in a child process with PELLOX_TRACE set";
    const bool storedOn = qEnvironmentVariable("PELLOX_TRACE_TEST_STORED") == u"on"_s;
    const bool expected = qEnvironmentVariable("PELLOX_TRACE_TEST_EXPECT") == u"on"_s;
    const QString key = QString::fromLatin1(SessionTrace::traceKey);
    // The parent passes a stored value opposite to the expected one in each of its cases, so the
    // next check can only hold if the environment wins over the setting.
    SettingsStore::standard().setBool(key, storedOn);
    EXPECT_EQ(SessionTrace::isEnabled(), expected);
    {
        const pellox::test::CapturedMessages captured;
        SessionTrace::event(u"child"_s, u"probe"_s);
        EXPECT_EQ(captured.mention(u"child: probe"_s), expected);
    }
    // The command toggles from what the override says and writes only the setting.
    const QList<TranscriptItem> rows = send(u"/trace"_s);
    ASSERT_EQ(rows.size(), 1);
    // Example with the variable at YES and off stored: the override says on, so the command
    // answers OFF and writes off. Toggling from the stored value would answer ON instead.
    EXPECT_EQ(rows[0].body.startsWith(u"Frontend tracing OFF."_s), expected);
    EXPECT_EQ(SettingsStore::standard().boolValue(key), !expected);
    // The command has written the setting, yet tracing is still what the environment says.
    EXPECT_EQ(SessionTrace::isEnabled(), expected);
    // The setting's other value changes nothing either.
    SettingsStore::standard().setBool(key, expected);
    EXPECT_EQ(SessionTrace::isEnabled(), expected);
}

// Two parts: child processes show that the variable beats the stored switch, then a table checks
// how single values are read.
TEST(SessionTraceOverride, TheEnvironmentDecidesWhenSetWhateverTheSetting)
{
    struct Case {
        const char *value;
        bool storedOn;
        bool expected;
    };
    // The stored switch contradicts the expected result in each row. The empty value is set but
    // not one of the words for on, so it turns tracing off although the setting says on.
    const Case cases[] = {
        {"YES", false, true}, {"1", false, true}, {"True", false, true},
        {"0", true, false},   {"no", true, false}, {"", true, false},
    };
    // The variable is read once per process: each value gets a process of its own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        QProcess child;
        // Starts from the parent's environment because setProcessEnvironment() replaces the
        // child's whole environment; with only the three variables the child would lose the rest.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PELLOX_TRACE"_s, QString::fromLatin1(c.value));
        environment.insert(u"PELLOX_TRACE_TEST_STORED"_s, c.storedOn ? u"on"_s : u"off"_s);
        environment.insert(u"PELLOX_TRACE_TEST_EXPECT"_s, c.expected ? u"on"_s : u"off"_s);
        child.setProcessEnvironment(environment);
        // Puts standard error into the same stream, so that a failure message shows everything the
        // child printed.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs this same test program again, limited by the filter to the one test written for the
        // child.
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_filter=SlashCommandTest.TraceChildProcess"_s, u"--gtest_brief=1"_s});
        ASSERT_TRUE(child.waitForStarted());
        // Three minutes at most, in milliseconds. On a timeout the assertion leaves the test, and
        // the QProcess destructor kills a child that is still running.
        ASSERT_TRUE(child.waitForFinished(180'000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // GoogleTest exits with 0 for a skipped test, so the exit code alone would not show that
        // the child's checks ran.
        EXPECT_FALSE(output.contains(u"SKIPPED"_s)) << output.toStdString();
    }

    // An unset variable gives no decision and leaves it to the setting; a null string inside the
    // optional is a set one and means off. The words for on match in any case but are not trimmed,
    // so " 1" is off. "on" is off here too, unlike in /trace on.
    const std::pair<std::optional<QString>, std::optional<bool>> table[] = {
        {std::nullopt, std::nullopt}, {u"1"_s, true},      {u"TRUE"_s, true},  {u"yes"_s, true},
        {u"Yes"_s, true},             {u"0"_s, false},     {u"no"_s, false},   {u"off"_s, false},
        {QString(), false},           {u" 1"_s, false},    {u"on"_s, false},
    };
    for (const auto &[value, decided] : table) {
        SCOPED_TRACE(value.value_or(u"<unset>"_s).toStdString());
        // The value is passed in, so these spellings need no process of their own.
        EXPECT_EQ(SessionTrace::overrideFrom(value), decided);
    }
}

// The ring is shared by the whole process, so the test writes more than it can hold and thereby
// pushes out whatever earlier tests left.
TEST(SessionTrace, TheRingKeepsTheLast2000LinesOldestFirst)
{
    // A random id in each line tells this run's entries from any others in the shared ring.
    const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (int i = 0; i < 2001; ++i)
        SessionTrace::event(u"ring"_s, run + u' ' + QString::number(i));
    const QList<SessionTrace::Entry> entries = SessionTrace::snapshot();
    // The lines were numbered 0 to 2000, one more than fits. Number 0 has been dropped, so the
    // oldest is 1 and the newest 2000.
    ASSERT_EQ(entries.size(), 2000);
    EXPECT_EQ(entries.first().line, u"ring: "_s + run + u" 1"_s);
    EXPECT_EQ(entries.last().line, u"ring: "_s + run + u" 2000"_s);
    // Equal times are allowed, since many lines can fall within one tick of the clock.
    for (qsizetype i = 1; i < entries.size(); ++i)
        ASSERT_LE(entries[i - 1].at, entries[i].at);

    // With a session: the first 8 characters of its upper-case id in brackets.
    const QUuid session = QUuid::fromString(u"1b4e28ba-2fa1-11d2-883f-0016d3cca427"_s);
    SessionTrace::event(u"open"_s, u"begin"_s, session);
    EXPECT_EQ(SessionTrace::snapshot().last().line, u"[1B4E28BA] open: begin"_s);
    // One more line on a full ring replaces the oldest, so the size does not grow.
    EXPECT_EQ(SessionTrace::snapshot().size(), 2000);
}

// Four threads write at once, and a line lost or damaged by a race would show up in the count.
TEST(SessionTrace, LinesComeFromAnyThread)
{
    const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // Captured by value: the loop goes on changing `t` while the thread runs, so a reference
        // would read a later number or a dead variable.
        writers.emplace_back([t, run] {
            for (int i = 0; i < 300; ++i)
                SessionTrace::event(u"thread"_s, run + u' ' + QString::number(t));
        });
    }
    // All writers have to be done before the snapshot is taken. Destroying a thread that is still
    // joinable would also end the program.
    for (std::thread &writer : writers)
        writer.join();
    const QList<SessionTrace::Entry> entries = SessionTrace::snapshot();
    const qsizetype ours = std::count_if(entries.begin(), entries.end(),
                                         [&run](const SessionTrace::Entry &e) { return e.line.contains(run); });
    // Four times 300 lines. That stays below the ring's 2000, so none of them is pushed out by the
    // others.
    EXPECT_EQ(ours, 1200);
}

TEST(SessionTrace, SizesAreTruncatedTowardZero)
{
    // The fraction is cut off: 812.7 becomes 812, where rounding would give 813.
    EXPECT_EQ(SessionTrace::size(QSizeF(812.7, 600.2)), u"812×600"_s);
    // The negative side tells truncation from rounding down: -3.9 becomes -3, not -4. Likewise 0.5
    // becomes 0 and is not rounded up.
    EXPECT_EQ(SessionTrace::size(QSizeF(-3.9, 0.5)), u"-3×0"_s);
    // Not representable: some text, no failure.
    EXPECT_FALSE(SessionTrace::size(QSizeF(std::numeric_limits<double>::infinity(), std::nan(""))).isEmpty());
}

} // namespace
