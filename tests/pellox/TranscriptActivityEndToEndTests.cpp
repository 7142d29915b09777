// The transcript and the activity drawer in the real application against a
// loopback server speaking OpenRouter's stream format: a long saved session
// opens at its bottom, follows only while the user stays at the end, shows
// its earlier messages on request and lends its chart rows a web view from a
// bounded pool; a turn with reasoning, a plan and tool calls shows in the
// drawer, which opens with the turn, closes after it and resizes up to 900
// points; the context and usage cards show their figures, and the render
// trace's body lines appear only with tracing on. Each state is saved as a
// screenshot in the light and dark schemes.
#include "AgentCore/ApprovalPolicy.h"
#include "AgentCore/SubagentLane.h"
#include "AppModel/Commands/SessionTrace.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Shell/RootViewModel.h"
#include "AppModel/Transcript/TranscriptGroupsModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppUI/Shell/RootView.h"
#include "AppUI/Transcript/ActivityViews.h"
#include "AppUI/Transcript/LiveWidgetPool.h"
#include "AppUI/Transcript/SidebarDrawer.h"
#include "AppUI/Transcript/TranscriptScrollView.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ModelCatalog.h"
#include "NotebookKit/MimeBundle.h"
#include "Secrets/Keychain.h"
#include "AppTestSupport.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnv.h"
#include "support/app/e2e/AppHarness.h"
#include "support/model/OpenRouterScript.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedReply;
using test::ScriptedResponse;

// A data output holding an interactive chart.
Output chartOutput(int n)
{
    // The chart travels as JSON text inside the bundle: an HTML fragment, a fallback table and a
    // title. chartOutput(198), for example, gives a div with id "c198" titled "Sales 198", so
    // charts shown together never share an element id.
    MimeBundle bundle;
    const QJsonObject chart{{u"chart"_s, u"<div class=\"plotly-graph-div\" id=\"c%1\"></div>"_s.arg(n)},
                            {u"table"_s, u"<p class=\"pellox-empty\">No tabular data.</p>"_s},
                            {u"title"_s, u"Sales %1"_s.arg(n)}};
    bundle.setRepresentation(u"application/vnd.pellox.chart+json"_s,
                             JSONValue::string(QString::fromUtf8(QJsonDocument(chart).toJson(QJsonDocument::Compact))));
    return Output(bundle);
}

// Shared ground for the four tests: the OpenRouter key is in the keychain while a test runs, and
// sessions are pointed at the loopback server one by one with useServer(). A test seeds what must
// already be on disk, calls start(), then opens or creates its session; the server must be
// scripted before the message that needs the answer is sent.
class TranscriptActivityEndToEnd : public test::AppHarness {
protected:
    // A fatal failure here skips the test body, so no test runs without its key. TearDown still
    // runs and removes the entry.
    void SetUp() override { ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter))); }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    static WorkspaceViewModel &workspace() { return WorkspaceViewModel::shared(); }
    // Valid only after start(), once the main window has a RootView as its central widget: the
    // cast's result is dereferenced at once.
    RootView &root() const { return *qobject_cast<RootView *>(mainWindow().centralWidget()); }

    // The session's OpenRouter provider talks to the loopback server.
    void useServer(AgentViewModel &session)
    {
        // The redirection belongs to the session, not to the application, so it has to be made for
        // each session, new or reopened, before its first message.
        session.setBackend(Backend::openRouter);
        session.setModel(ModelCatalog::defaultCloud.toString());
        session.setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
    }

    AgentViewModel &newSession()
    {
        const QString folder = projects().path(u"shop"_s);
        AgentViewModel &session = test::openNewSession(folder);
        useServer(session);
        return session;
    }

    // Looked up by object name and waited for, so it can be called right after a session is
    // selected, before its pane is on screen.
    TranscriptScrollView *transcript() { return waitForVisible<TranscriptScrollView>(u"TranscriptScrollView"_s); }

    // Also true when there is nothing to scroll, because value and maximum are then both 0. A test
    // that means "scrolled to the end" has to check for a maximum above 0 as well.
    static bool atBottom(TranscriptScrollView &list)
    {
        return list.verticalScrollBar()->value() == list.verticalScrollBar()->maximum();
    }

    // The assertion leaves only this helper, not the calling test. Return submits the text, and
    // the call comes back without waiting for the turn, so callers wait for its effects
    // themselves.
    void send(const QString &text)
    {
        auto *field = waitForVisible<ComposerField>(u"composerField"_s);
        ASSERT_TRUE(field);
        type(field, text);
        key(field, Qt::Key_Return);
    }

    // Declared in the fixture so that it is constructed before SetUp stores the key and destroyed
    // after TearDown removes it: both changes fall within its lifetime.
    test::KeyringLock keyringLock;
    LoopbackHttpServer server;
};

// One session is carried through a chain of scroll positions, each step starting where the last
// one ended: opened at the end, swept from top to bottom, parked at the top, back at the end, then
// in the middle when a message is sent. Reordering the steps changes what the checks on following
// prove.
TEST_F(TranscriptActivityEndToEnd, ALongSessionOpensAtItsBottomFollowsOnlyAtTheEndAndLendsChartsAView)
{
    const QString folder = projects().path(u"shop"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    // The first call supplies a saved session with its id; the second, after the loop, stores it
    // again with the transcript filled in. Both come before start().
    PersistedSession saved = seedSession(u"Long history"_s, folder);
    for (int i = 0; i < 200; ++i) {
        TranscriptLine line;
        line.role = i % 2 == 0 ? u"user"_s : u"assistant"_s;
        line.body = u"Message %1 about the bakery's orders,\nwith a second line."_s.arg(i);
        if (i >= 168 && i % 6 == 0) {
            line.role = u"result"_s;
            line.title = u"run_code"_s;
            line.body = u"chart %1"_s.arg(i);
            line.outputs = QList<Output>{chartOutput(i)};
        }
        saved.transcript.append(line);
    }
    seedSession(saved);
    start();
    // The result is kept in a named variable until the test ends. Completion is seen through the
    // selected session, whose id is compared because another session may be selected first.
    auto opening = workspace().open(saved.id);
    ASSERT_TRUE(waitFor([&] { return workspace().selectedSession() && workspace().selectedSession()->sessionID() == saved.id; }));
    AgentViewModel &session = *workspace().selectedSession();
    useServer(session);
    TranscriptScrollView *list = transcript();
    ASSERT_TRUE(list);
    // All three conditions are needed: before the rows are laid out the maximum can still be 0,
    // and the list would then count as being at its bottom.
    ASSERT_TRUE(waitFor([&] { return list->contentReady() && list->verticalScrollBar()->maximum() > 0 && atBottom(*list); }));
    EXPECT_TRUE(list->tracker().following());
    TranscriptGroupsModel &groups = list->groups();
    ASSERT_EQ(groups.entryAt(0), TranscriptGroupsModel::Entry::showEarlier);
    // 200 lines less the 40 that are shown, 160 to 199.
    EXPECT_EQ(groups.data(groups.index(0)).toString(), u"Show 160 earlier messages"_s);
    screenshot(u"opened-at-bottom"_s);

    // A pass over every row: charts get a lent web view while in view, never
    // more than the pool holds.
    QScrollBar *bar = list->verticalScrollBar();
    // Kept as an id because row numbers shift when a message is added or the earlier ones are
    // revealed.
    const QUuid lastChart = session.transcript()->at(198).id;
    // Steps of a third of a page overlap, so no row is jumped over; std::max keeps the loop moving
    // if the page step is below 3. The maximum is read anew on each pass since it may change as
    // rows are measured.
    for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep() / 3)) {
        bar->setValue(value);
        QCoreApplication::processEvents();
        EXPECT_LE(list->pool().lent(), TranscriptScrollView::livePoolCapacity);
        // Checked next to the number lent: a pool that made a new view for each chart and dropped
        // the old one would keep the lent count low but fail here.
        EXPECT_LE(list->pool().created(), TranscriptScrollView::livePoolCapacity);
    }
    // The sweep can stop short of the end: with a maximum of 1000 and steps of 300 its last
    // position is 900.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitFor([&] { return list->pool().lentTo(lastChart) != nullptr; }));
    auto *web = qobject_cast<RichOutputsWebView *>(list->pool().lentTo(lastChart));
    ASSERT_TRUE(web);
    EXPECT_TRUE(web->isVisible());
    // Clipped to its row's rounded frame: the corners are cut, the middle shows.
    EXPECT_TRUE(waitFor([&] { return !web->mask().isEmpty(); }));
    EXPECT_FALSE(web->mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(web->mask().contains(QPoint(web->width() - 1, web->height() - 1)));
    EXPECT_TRUE(web->mask().contains(web->rect().center()));
    // The middle of the top edge belongs to the mask while the corner beside it does not, so only
    // the corners are cut and not a whole strip.
    EXPECT_TRUE(web->mask().contains(QPoint(web->width() / 2, 0)));
    EXPECT_TRUE(web->pageText().contains(u"plotly-graph-div"_s));
    EXPECT_TRUE(waitFor([&] { return web->findChild<QWidget *>() != nullptr; }));
    // A fixed pause for the picture alone, giving the page time to paint; no check depends on it.
    QTest::qWait(500);
    screenshot(u"chart-lent"_s);

    // Scrolling up stops following and takes the chart's view back; new
    // content leaves the list where it is.
    bar->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(list->tracker().following());
    ASSERT_TRUE(waitFor([&] { return list->pool().lentTo(lastChart) == nullptr; }));
    // Appended straight to the transcript, with no message sent. That is the difference from the
    // later step, where the user's own message does bring the list back to its end.
    TranscriptItem note;
    note.kind = TranscriptItem::Kind::system;
    note.title = u"note"_s;
    note.body = u"A line that arrives while the user reads above."_s;
    session.transcript()->append(note);
    // What the new row set going has run, and no scroll it scheduled is left.
    ASSERT_TRUE(test::queuedEventsRan(2));
    ASSERT_TRUE(waitFor([&] { return list->tracker().pendingScrolls() == 0; }));
    // Checked only after the queue is drained, as a scroll still pending could move the list after
    // a check made too early.
    EXPECT_EQ(bar->value(), 0);
    screenshot(u"scrolled-up"_s);

    // Back at the end, following resumes; a new message scrolls down.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_TRUE(list->tracker().following());
    // Following is switched off again on purpose. Otherwise the list would already be at its end
    // and the message sent next would prove nothing.
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(list->tracker().following());
    test::scriptTurn(server, {{.text = u"All **orders** are in."_s}});
    send(u"Are all the orders in?"_s);
    // The session is also idle before the turn begins, so idleness alone would end the wait at
    // once. A recorded request shows that the turn really started.
    ASSERT_TRUE(waitFor([&] { return !server.requests().isEmpty() && !session.isRunning(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitFor([&] { return list->tracker().following() && atBottom(*list); }));
    screenshot(u"new-message-followed"_s);

    // Without tracing, no body lines reached the trace.
    if (!SessionTrace::isEnabled()) {
        for (const SessionTrace::Entry &entry : SessionTrace::snapshot())
            EXPECT_FALSE(entry.line.contains(u"render: body · all="_s)) << entry.line.toStdString();
    }
    // Looked for whether tracing is on or not: unlike the body lines, the frame-nudge lines are
    // expected in the trace either way.
    bool nudged = false;
    for (const SessionTrace::Entry &entry : SessionTrace::snapshot())
        nudged = nudged || entry.line.contains(u"render: frame-nudge #"_s);
    EXPECT_TRUE(nudged);

    // "Show 160 earlier messages" shows them all.
    bar->setValue(0);
    QCoreApplication::processEvents();
    // Taken after scrolling to the top, because the rectangle is in viewport coordinates and the
    // click is sent to the viewport.
    const QRect button = list->visualRect(groups.index(0));
    click(list->viewport(), button.center());
    ASSERT_TRUE(waitFor([&] { return groups.hiddenCount() == 0; }));
    // With nothing hidden, the button's row is gone and the very first message takes row 0.
    EXPECT_EQ(groups.rowOfItem(session.transcript()->at(0).id), 0);
    screenshot(u"all-shown"_s);
}

// The waits follow the order in which the scripted turn produces things: reasoning, activity card,
// plan, end of turn, drawer closed. The states in between are short-lived, so each is caught and
// photographed while the turn is still running.
TEST_F(TranscriptActivityEndToEnd, ATurnShowsItsActivityThinkingAndPlanInTheDrawer)
{
    start();
    AgentViewModel &session = newSession();
    QMainWindow &window = mainWindow();
    // One step in progress and one pending, none completed: this is why the plan card's progress
    // reads "0/2" further down.
    const QJsonObject plan{
        {u"todos"_s, QJsonArray{QJsonObject{{u"content"_s, u"Read the orders"_s}, {u"status"_s, u"in_progress"_s}},
                                QJsonObject{{u"content"_s, u"Sum the totals"_s}, {u"status"_s, u"pending"_s},
                                            {u"note"_s, u"per customer"_s}}}}};
    const QString notes = QDir(session.workingDirectory().toLocalFile()).filePath(u"orders.txt"_s);
    {
        // The inner scope closes the file, and so flushes it, before the scripted read_file call
        // asks for the same name.
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("rye 3\nspelt 2\n");
    }
    test::scriptTurn(server,
                     {
                         {.reasoning = u"The user wants totals.\nFirst I should plan the steps and then read the orders."_s,
                          .toolName = u"todo_write"_s, .toolArguments = plan},
                         {.reasoning = u"Now read the file with the orders."_s, .toolName = u"read_file"_s,
                          .toolArguments = {{u"path"_s, u"orders.txt"_s}}},
                         {.text = u"Five loaves in all: **3 rye** and **2 spelt**."_s},
                     },
                     250);
    send(u"How many loaves were ordered?"_s);
    auto *drawer = waitForVisible<SidebarDrawer>(u"SidebarDrawer"_s);
    ASSERT_TRUE(drawer);
    ASSERT_TRUE(waitFor([&] { return session.isRunning(); }));
    EXPECT_EQ(root().model().expandedDrawerSection(), DrawerSection::activity);
    // The box may not exist yet or may exist hidden, so both are tested on each poll.
    ASSERT_TRUE(waitFor([&] { return find<ThinkingStreamBox>(u"ThinkingStreamBox"_s, drawer) &&
                                     find<ThinkingStreamBox>(u"ThinkingStreamBox"_s, drawer)->isVisible(); },
                        std::chrono::seconds(30)));
    screenshot(u"thinking"_s);
    ASSERT_TRUE(waitFor([&] { return find<QWidget>(u"SessionActivityCard"_s, drawer) != nullptr; }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitFor([&] { return session.currentTodosItem().has_value(); }, std::chrono::seconds(30)));
    auto *planButton = find<QAbstractButton>(u"drawerPlanButton"_s, drawer);
    ASSERT_TRUE(planButton);
    screenshot(u"activity"_s);
    click(planButton);
    ASSERT_TRUE(waitFor([&] { return find<QWidget>(u"SessionPlanCard"_s, drawer) != nullptr; }));
    EXPECT_EQ(find<QLabel>(u"planProgress"_s, drawer)->text(), u"0/2"_s);
    screenshot(u"plan"_s);
    // Back to the activity section, so that the closing awaited after the turn starts from the
    // section the turn itself opened.
    click(find<QAbstractButton>(u"drawerActivityButton"_s, drawer));
    EXPECT_EQ(root().model().expandedDrawerSection(), DrawerSection::activity);

    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitFor([&] { return root().model().expandedDrawerSection() == std::nullopt; }));
    screenshot(u"after-turn"_s);

    // The handle dragged 1000 points up stops at 900.
    click(find<QAbstractButton>(u"drawerActivityButton"_s, drawer));
    ASSERT_TRUE(waitFor([&] { return find<QWidget>(u"drawerResizeHandle"_s, drawer)->isVisible(); }));
    QWidget *handle = find<QWidget>(u"drawerResizeHandle"_s, drawer);
    // The drag is delivered to the native window, so the handle's centre is translated into window
    // coordinates first.
    const QPoint from = handle->mapTo(&window, handle->rect().center());
    drag(window.windowHandle(), from, from - QPoint(0, 1000), 8);
    // From any height above 0, an unlimited drag of 1000 points would end beyond 1000; exactly 900
    // can only be the limit.
    EXPECT_EQ(drawer->drawerHeight(), 900);
    screenshot(u"tallest"_s);
}

// The parent session and two explorers share one server. The handler keeps no state and decides
// from each request's own body, so the answers stay right in whatever order the lanes' calls
// arrive.
TEST_F(TranscriptActivityEndToEnd, ADispatchShowsItsSubagentLanesInTheTranscriptsCard)
{
    start();
    AgentViewModel &session = newSession();
    // Nobody is there to answer an approval request, and a turn waiting for one would never reach
    // its end.
    session.setApprovalPolicy(ApprovalPolicy::autoApproveAll);
    const QJsonObject dispatch{
        {u"dispatches"_s,
         QJsonArray{QJsonObject{{u"agent"_s, u"explore"_s}, {u"task"_s, u"Find where the orders are read"_s}},
                    QJsonObject{{u"agent"_s, u"explore"_s}, {u"task"_s, u"Find where the totals are printed"_s}}}}};
    const QList<ScriptedReply> turn{
        {.text = u"Sending two explorers."_s, .toolName = u"dispatch_subagent"_s, .toolArguments = dispatch},
        {.text = u"Orders are read in orders.py and the totals are printed in report.py."_s},
    };
    // The replies are captured by value, so the handler has its own copy for as long as the server
    // keeps it.
    server.setHandler([turn](const RecordedRequest &request) {
        const QJsonObject body = test::bodyOf(request);
        if (!body.contains(u"tools"_s))
            return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
        // A sub-agent's calls carry its own prompt: each explorer narrates
        // and files its report, paced so that the lanes run a while, then
        // ends on a plain reply once the report is in.
        if (request.body.contains("You are a sub-agent: explore")) {
            // Tool results in the body mean the report has been filed. Without this branch the
            // lane would be told to report again on every call.
            if (test::toolResultsIn(body) > 0)
                return ScriptedResponse::eventStream(ScriptedReply{.text = u"Done."_s}.sse(u"call_done"_s), 48);
            // Tells the lanes apart by their task: "Find where the orders are read" holds the
            // phrase, "Find where the totals are printed" does not.
            const bool orders = test::lastUserText(body).contains(u"orders are read"_s);
            const ScriptedReply report{
                .text = orders ? u"Looking at the readers."_s : u"Looking at the printers."_s,
                .toolName = u"report"_s,
                .toolArguments = {{u"status"_s, u"completed"_s},
                                  {u"summary"_s, orders ? u"orders.py:12 reads them"_s : u"report.py:40 prints them"_s}}};
            return report.paced(u"call_report"_s, orders ? 150 : 300);
        }
        // The parent's progress is the number of tool results it sends back: 0 gives the dispatch,
        // 1 the closing text. The cap at the last index, 1, keeps any larger count within the
        // list.
        const qsizetype step = std::min<qsizetype>(test::toolResultsIn(body), turn.size() - 1);
        return ScriptedResponse::eventStream(turn[step].sse(u"call_"_s + QString::number(step)), 48);
    });
    send(u"Where are the orders read and the totals printed?"_s);
    TranscriptScrollView *list = transcript();
    ASSERT_TRUE(list);
    // Searched afresh on each call instead of keeping the pointer, since the transcript changes
    // while the turn runs and items may move.
    const auto card = [&]() -> const TranscriptItem * {
        for (const TranscriptItem &item : session.transcript()->items()) {
            if (item.kind == TranscriptItem::Kind::subagents && !item.subagents.isEmpty())
                return &item;
        }
        return nullptr;
    };
    const auto running = [&] {
        const TranscriptItem *item = card();
        return item ? int(std::count_if(item->subagents.cbegin(), item->subagents.cend(), [](const SubagentLane &lane) {
            return lane.phase == SubagentLane::Phase::running;
        }))
                    : 0;
    };
    // One running lane is enough: the lanes are paced differently, and one may be finished by the
    // time both are listed.
    ASSERT_TRUE(waitFor([&] { return card() && card()->subagents.size() == 2 && running() > 0; },
                        std::chrono::seconds(30)));
    // The card is a painted row of the transcript, in view while the turn runs.
    const auto cardRow = [&] {
        // Called only once the card exists. A card without a row yields an empty rectangle, which
        // intersects nothing, so the wait simply goes on.
        const int row = list->groups().rowOfItem(card()->id);
        return row < 0 ? QRect() : list->visualRect(list->model()->index(row, 0));
    };
    ASSERT_TRUE(waitFor([&] { return cardRow().intersects(list->viewport()->rect()); }));
    screenshot(u"subagents-running"_s);

    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }, std::chrono::seconds(60)));
    const TranscriptItem *done = card();
    ASSERT_TRUE(done);
    ASSERT_EQ(done->subagents.size(), 2);
    QStringList summaries;
    for (const SubagentLane &lane : done->subagents) {
        EXPECT_EQ(lane.phase, SubagentLane::Phase::completed);
        summaries.append(lane.summary);
    }
    // The lanes' order in the card is not what is being tested; sorting puts the "orders.py"
    // summary first whichever lane comes first.
    summaries.sort();
    EXPECT_EQ(summaries, (QStringList{u"orders.py:12 reads them"_s, u"report.py:40 prints them"_s}));
    EXPECT_EQ(session.transcript()->items().constLast().body,
              u"Orders are read in orders.py and the totals are printed in report.py."_s);
    // The finished card is measured again: its row holds both lanes.
    ASSERT_TRUE(waitFor([&] { return cardRow().height() > 0; }));
    list->scrollTo(list->model()->index(list->groups().rowOfItem(done->id), 0));
    QCoreApplication::processEvents();
    screenshot(u"subagents-done"_s);
}

// The commands' cards are checked first in the transcript's data, then as a laid-out row, and last
// the trace that the drawing left behind.
TEST_F(TranscriptActivityEndToEnd, ContextAndUsageCardsAndTheRenderTrace)
{
    // Read once per process: set before anything asks.
    test::ScopedEnv tracing("PELLOX_TRACE", "1");
    // Holds only if nothing in this process asked before the variable was set. The long-session
    // test asks too, so this one needs a process where that has not happened.
    ASSERT_TRUE(SessionTrace::isEnabled());
    start();
    AgentViewModel &session = newSession();
    // Only the two account paths are answered; a request to any other path gets a 404.
    server.setHandler([](const RecordedRequest &request) {
        if (request.path.endsWith("/api/v1/key"))
            return ScriptedResponse::json(200, R"({"data":{"label":"sk-or-v1-abc…xyz","usage":1.5,"limit":20,"limit_remaining":18.5,"is_free_tier":false}})");
        if (request.path.endsWith("/api/v1/credits"))
            return ScriptedResponse::json(200, R"({"data":{"total_credits":12,"total_usage":7.51}})");
        return ScriptedResponse::json(404, R"({"error":{"code":404,"message":"not scripted"}})");
    });
    send(u"/context"_s);
    ASSERT_TRUE(waitFor([&] {
        const auto &items = session.transcript()->items();
        return std::any_of(items.cbegin(), items.cend(), [](const TranscriptItem &i) { return i.contextStats.has_value(); });
    }));
    send(u"/usage"_s);
    ASSERT_TRUE(waitFor([&] {
        const auto &items = session.transcript()->items();
        return std::any_of(items.cbegin(), items.cend(), [](const TranscriptItem &i) { return i.usageStats.has_value(); });
    }, std::chrono::seconds(20)));
    const auto &items = session.transcript()->items();
    // The wait above has already seen such an item, so the search does not come back empty.
    const auto usage = std::find_if(items.cbegin(), items.cend(), [](const TranscriptItem &i) { return i.usageStats.has_value(); });
    EXPECT_EQ(usage->usageStats->label, u"sk-or-v1-abc…xyz"_s);
    EXPECT_DOUBLE_EQ(usage->usageStats->usage, 1.5);
    ASSERT_TRUE(usage->usageStats->accountBalance);
    // Credits less what was used, 12 - 7.51 = 4.49, and not the key's own remaining limit of 18.5.
    // The tolerance is there because 7.51 has no exact binary form.
    EXPECT_NEAR(*usage->usageStats->accountBalance, 4.49, 1e-9);
    TranscriptScrollView *list = transcript();
    ASSERT_TRUE(waitFor([&] { return atBottom(*list); }));
    const int row = list->groups().rowOfItem(usage->id);
    ASSERT_GE(row, 0);
    EXPECT_GT(list->visualRect(list->groups().index(row)).height(), 100);
    QTest::qWait(300);
    screenshot(u"cards"_s);

    // The counterpart of the check in the long-session test: the same text has to be absent there
    // without tracing and present here with it. Read last, after the cards have been drawn.
    bool body = false;
    for (const SessionTrace::Entry &entry : SessionTrace::snapshot())
        body = body || entry.line.contains(u"render: body · all="_s);
    EXPECT_TRUE(body);
}

} // namespace
} // namespace pellox
