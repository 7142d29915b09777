// A running turn's events applied to a session over a real store: the rows
// they leave (streamed answer, reasoning, activity, system rows), the open
// rows held by id, the delta buffer, a discarded reply and the usage figures.
#include "AppModel/Session/AgentViewModel.h"

#include "ModelKit/ModelCatalog.h"
#include "ModelKit/TextSanitizer.h"
#include "support/Deadlines.h"
#include "support/Printers.h"
#include "TurnEventsFixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// One table, one model: a script's rows are compared as kind, title and body. An activity row's
// body stays empty while the activity is open and becomes a summary such as "1 tool call — bash
// ls" once turnComplete or an error closes it. That is why the scripts that stop right after a
// call expect QString() there.
TEST_F(TurnEventsTest, EventScriptsLeaveTheirRows)
{
    // The data arrives in two tokens with idleKernel() between them, so the first piece is already
    // written when "AAAA more" comes. That second piece has no data: prefix of its own and must
    // still be swallowed. The expected body is taken from the sanitizer, so the marker's wording
    // may change without touching this case.
    const QString image = u"Look: data:image/png;base64,iVBORw0KGgo"_s;
    struct Case {
        const char *name;
        QList<SessionEvent> events;
        QList<Row> rows;
    };
    const QList<Case> cases{
        {"narration then a tool call: the narration is reasoning, the later text the answer",
         {SessionEvent::token(u"I'll read "_s), SessionEvent::token(u"the file."_s),
          call(u"read_file"_s, uR"({"path":"a.txt"})"_s), result(u"one"_s), SessionEvent::token(u"It says one."_s),
          SessionEvent::turnComplete()},
         {{Kind::reasoning, u"thinking"_s, u"I'll read the file."_s},
          {Kind::activity, u"activity"_s, u"1 tool call — read_file a.txt"_s},
          {Kind::assistant, u"pellox"_s, u"It says one."_s}}},
        {"a new burst of reasoning moves below the activity and replaces the old",
         {SessionEvent::reasoning(u"A"_s), call(u"bash"_s, uR"({"command":"ls"})"_s), result(u"x"_s),
          SessionEvent::reasoning(u"B"_s), SessionEvent::turnComplete()},
         {{Kind::activity, u"activity"_s, u"1 tool call — bash ls"_s}, {Kind::reasoning, u"thinking"_s, u"B"_s}}},
        {"answer text of the same burst joins the reasoning",
         {SessionEvent::reasoning(u"A"_s), SessionEvent::token(u"X"_s), call(u"glob"_s, u"{}"_s)},
         {{Kind::reasoning, u"thinking"_s, u"A\n\nX"_s}, {Kind::activity, u"activity"_s, QString()}}},
        {"blank narration leaves no trace",
         {SessionEvent::token(u"  \n "_s), call(u"glob"_s, u"{}"_s)},
         {{Kind::activity, u"activity"_s, QString()}}},
        {"inline image data shows the marker and nothing after it",
         {SessionEvent::token(image), idleKernel(), SessionEvent::token(u"AAAA more"_s), SessionEvent::turnComplete()},
         {{Kind::assistant, u"pellox"_s, TextSanitizer::stripInlineImages(image)}}},
        {"an escalation to an unknown model names its id",
         {SessionEvent::modelEscalated(u"vendor/unknown-x"_s, u"needs more"_s)},
         {{Kind::system, u"escalated"_s, u"⚡ needs more → vendor/unknown-x"_s}}},
        {"quiet events still flush buffered text first",
         {SessionEvent::token(u"Hi"_s), idleKernel(), SessionEvent{SessionEvent::StreamEvent{}},
          SessionEvent{SessionEvent::DisplayData{}}, SessionEvent{SessionEvent::ExecuteResult{}},
          SessionEvent{SessionEvent::ExecutionComplete{}}, SessionEvent{SessionEvent::RoutedTo{}},
          SessionEvent::approvalRequested(ApprovalRequest{}), SessionEvent::token(u" there"_s),
          SessionEvent::rateLimited(u"wait"_s)},
         {{Kind::assistant, u"pellox"_s, u"Hi there"_s}, {Kind::system, u"retrying"_s, u"wait"_s}}},
        {"a dropped stream shows its retried answer once",
         {SessionEvent::reasoning(u"first try"_s), SessionEvent::token(u"Hel"_s), idleKernel(),
          SessionEvent::token(u"lo wor"_s), SessionEvent::replyDiscarded(), SessionEvent::rateLimited(u"retrying"_s),
          SessionEvent::reasoning(u"second try"_s), SessionEvent::token(u"Hello world"_s),
          SessionEvent::turnComplete()},
         {{Kind::system, u"retrying"_s, u"retrying"_s},
          {Kind::reasoning, u"thinking"_s, u"second try"_s},
          {Kind::assistant, u"pellox"_s, u"Hello world"_s}}},
        {"an error closes the activity and shows once",
         {call(u"bash"_s, uR"({"command":"make"})"_s), SessionEvent::error(u"boom"_s)},
         {{Kind::activity, u"activity"_s, u"1 tool call — bash make"_s}, {Kind::system, u"error"_s, u"boom"_s}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows and cells of the previous script would otherwise count in this one's comparison.
        // Some scripts also stop without a turnComplete, so a new turn is begun here instead of
        // relying on the one from SetUp.
        model->transcript()->reset();
        model->setNotebook({});
        model->beginTurnEvents(ModelCatalog::defaultCloud.toString());
        feed(c.events);
        // feed() waits for queued events, not for the delta buffer. Text still held there is
        // written now, not when the delay runs out.
        model->flushStream();
        EXPECT_EQ(rows(), c.rows);
    }
}

// An error and a completion are noted separately: the error alone leaves sawTurnComplete() false,
// and a later turnComplete sets it.
TEST_F(TurnEventsTest, TurnEndsAndErrorsAreNoted)
{
    feed({SessionEvent::token(u"x"_s), SessionEvent::error(u"boom"_s)});
    EXPECT_TRUE(model->sawTurnError());
    EXPECT_FALSE(model->sawTurnComplete());
    EXPECT_TRUE(model->lastTurnErrored());
    EXPECT_EQ(model->lastErrorMessage(), u"boom"_s);
    // The buffered "x" is written before the error is applied, so the error's row comes after the
    // answer and is the last one.
    EXPECT_TRUE(model->transcript()->items().last().isError);
    feed({SessionEvent::turnComplete()});
    EXPECT_TRUE(model->sawTurnComplete());
    // Progress came with the first text: the working line is gone.
    EXPECT_TRUE(model->madeProgress());
    EXPECT_EQ(model->workingMessage(), QString());
}

TEST_F(TurnEventsTest, DeltasWithinTheDelayLandInOneWrite)
{
    QStringList seen;
    // Records the last row's body at every change, so the list shows how many writes were made and
    // not just the final text. The check for an empty transcript is needed because last() requires
    // an item.
    QObject::connect(model->transcript(), &TranscriptModel::changed, model.get(), [&] {
        if (!model->transcript()->isEmpty())
            seen.append(model->transcript()->items().last().body);
    });
    feed({SessionEvent::token(u"a"_s), SessionEvent::token(u"b"_s), SessionEvent::token(u"c"_s)});
    // Three tokens alone flush nothing: feed() has returned and no row exists yet. Only the delay,
    // or another kind of event, writes them.
    EXPECT_TRUE(model->transcript()->isEmpty());
    (void)eventually([&] { return !model->transcript()->isEmpty(); }, std::chrono::seconds(10));
    // The row is made, then written once with all three.
    EXPECT_EQ(seen, (QStringList{QString(), u"abc"_s}));
    EXPECT_TRUE(model->streamDeltas().isEmpty());

    // Another event writes the buffered delta before it is applied.
    feed({SessionEvent::token(u"d"_s), SessionEvent::usage(Usage{.promptTokens = 1, .completionTokens = 1})});
    // No wait is needed here, since the usage event writes "d" at once. The answer row is still
    // open, so "abc" becomes "abcd" in place.
    EXPECT_EQ(rows().last().body, u"abcd"_s);
    // One usage record counts as one step, however many tokens came before it.
    EXPECT_EQ(model->turnSteps(), 1);
}

// Follows the reasoning row through a failed reply. "plan" is replaced by "half a thought", which
// opens a new burst below the activity. The discard then removes the written "Hal", drops the
// still buffered "f" and restores the text "plan".
TEST_F(TurnEventsTest, ADiscardedReplyPutsTheReasoningBack)
{
    feed({SessionEvent::reasoning(u"plan"_s), call(u"bash"_s, uR"({"command":"ls"})"_s), result(u"x"_s),
          SessionEvent::reasoning(u"half a thought"_s), SessionEvent::token(u"Hal"_s), idleKernel(),
          SessionEvent::token(u"f"_s), SessionEvent::replyDiscarded()});
    // Only the text goes back: the reasoning row stays below the activity, at index 1, though
    // "plan" first came before the call. The activity has no summary yet because the turn is still
    // running.
    EXPECT_EQ(rows(), (QList<Row>{{Kind::activity, u"activity"_s, QString()}, {Kind::reasoning, u"thinking"_s, u"plan"_s}}));
    EXPECT_EQ(model->assistantIndex(), std::nullopt);
    EXPECT_EQ(model->reasoningIndex(), 1);
    // The burst has to be closed after the discard. Were it open, the next reasoning would be
    // added to "plan" instead of replacing it.
    EXPECT_FALSE(model->reasoningBurstOpen());
    // The retried call's reasoning starts a new burst, as the failed one did.
    feed({SessionEvent::reasoning(u"whole thought"_s), SessionEvent::token(u"Whole"_s), SessionEvent::turnComplete()});
    EXPECT_EQ(rows(), (QList<Row>{{Kind::activity, u"activity"_s, u"1 tool call — bash ls"_s},
                                  {Kind::reasoning, u"thinking"_s, u"whole thought"_s},
                                  {Kind::assistant, u"pellox"_s, u"Whole"_s}}));
    // The cell is written when the turn completes, from the answer that survived, so the discarded
    // "Hal" leaves nothing in the notebook.
    ASSERT_EQ(model->notebook().cells.size(), 1);
    EXPECT_EQ(model->notebook().cells[0].source, u"Whole"_s);
}

TEST_F(TurnEventsTest, OpenRowsAreHeldByIdNotIndex)
{
    TranscriptModel &transcript = *model->transcript();
    transcript.append(test::transcriptRow(Kind::user, u"question"_s));
    feed({SessionEvent::reasoning(u"r"_s), SessionEvent::token(u"Hel"_s), idleKernel()});
    // The question is row 0, the reasoning row 1 and the answer row 2. The idleKernel() above
    // writes the text right away, so the rows exist without waiting for the delay.
    ASSERT_EQ(model->assistantIndex(), 2);

    // A row above moves the open rows; their text still lands in them.
    transcript.remove(0);
    EXPECT_EQ(model->reasoningIndex(), 0);
    EXPECT_EQ(model->assistantIndex(), 1);
    // Both rows stay open side by side: "s" joins "r" even though answer text has already followed
    // it, and "lo" completes "Hel".
    feed({SessionEvent::reasoning(u"s"_s), SessionEvent::token(u"lo"_s), idleKernel()});
    EXPECT_EQ(rows(), (QList<Row>{{Kind::reasoning, u"thinking"_s, u"rs"_s}, {Kind::assistant, u"pellox"_s, u"Hello"_s}}));

    // The open answer's row goes and another takes its place: the next text
    // opens a fresh row and never lands in the other one.
    transcript.remove(1);
    // The new row has the same kind and lands on the same index 1 as the removed one, so a stored
    // index would write into it. It has no title, which tells it apart from the model's own
    // "pellox" rows in the comparison below.
    transcript.append(test::transcriptRow(Kind::assistant, u"someone else's"_s));
    EXPECT_EQ(model->assistantIndex(), std::nullopt);
    feed({SessionEvent::token(u" again"_s), idleKernel()});
    EXPECT_EQ(rows(), (QList<Row>{{Kind::reasoning, u"thinking"_s, u"rs"_s},
                                  {Kind::assistant, QString(), u"someone else's"_s},
                                  {Kind::assistant, u"pellox"_s, u" again"_s}}));
    EXPECT_EQ(model->assistantIndex(), 2);

    // A cleared conversation: reasoning and answer open fresh rows.
    transcript.reset({test::transcriptRow(Kind::reasoning, u"old"_s), test::transcriptRow(Kind::assistant, u"old"_s)});
    // The replaced list again has a reasoning and an answer at indexes 0 and 1, where the open
    // rows stood. "t" and "u" must go to new rows 2 and 3, without the earlier "rs" or " again".
    feed({SessionEvent::reasoning(u"t"_s), SessionEvent::token(u"u"_s), idleKernel()});
    EXPECT_EQ(rows(), (QList<Row>{{Kind::reasoning, QString(), u"old"_s},
                                  {Kind::assistant, QString(), u"old"_s},
                                  {Kind::reasoning, u"thinking"_s, u"t"_s},
                                  {Kind::assistant, u"pellox"_s, u"u"_s}}));
}

// The same rule for the activity row, for both ways output reaches it: streamed while the tool
// runs, and as the final result. A foreign activity row takes the removed one's index 0 to catch a
// write by position.
TEST_F(TurnEventsTest, AGoneActivityRowTakesNoOutputAndTheNextCallOpensAFreshOne)
{
    TranscriptModel &transcript = *model->transcript();
    feed({call(u"bash"_s, uR"({"command":"sleep 1"})"_s)});
    ASSERT_EQ(model->activityIndex(), 0);
    transcript.remove(0);
    transcript.append(test::transcriptRow(Kind::activity, u"another turn's"_s));
    model->streamToolOutput(u"late"_s);
    feed({result(u"done"_s)});
    EXPECT_EQ(rows(), (QList<Row>{{Kind::activity, QString(), u"another turn's"_s}}));
    // The body alone would not show a stray write, since tool output could also land in the row's
    // steps.
    EXPECT_TRUE(transcript.at(0).steps.isEmpty());
    feed({call(u"bash"_s, uR"({"command":"ls"})"_s)});
    ASSERT_EQ(transcript.size(), 2);
    // The fresh row holds just the new call; the step of "sleep 1" went with its row.
    EXPECT_EQ(transcript.at(1).steps.size(), 1);
    EXPECT_EQ(model->activityIndex(), 1);
}

TEST_F(TurnEventsTest, UsageAddsUpOverTheTurn)
{
    const QString cloud = ModelCatalog::defaultCloud.toString();
    const QString vision = ModelCatalog::defaultVision.toString();
    // Guards the escalation case below: if both models cost the same, it would pass whichever
    // model the estimate used.
    ASSERT_NE(ModelCatalog::estimatedCostUSD(cloud, 1000, 100, 0), ModelCatalog::estimatedCostUSD(vision, 1000, 100, 0));
    struct Case {
        const char *name;
        QList<SessionEvent> events;
        qint64 prompt, completion, steps, cached;
        bool hasCacheInfo;
        double cost;
        QString lastModel;
    };
    // A record's own cost is used when it has one, otherwise the catalog estimate. In the first
    // case the sums are 100 + 200 = 300 prompt tokens, 10 + 20 = 30 completion tokens and 0.25 +
    // 0.5 = 0.75 dollars over two steps.
    const QList<Case> cases{
        {"reported costs",
         {SessionEvent::usage(Usage{.promptTokens = 100, .completionTokens = 10, .costUSD = 0.25}),
          SessionEvent::usage(Usage{.promptTokens = 200, .completionTokens = 20, .costUSD = 0.5})},
         300, 30, 2, 0, false, 0.75, cloud},
        {"no cost: the catalog estimate of the turn's model, cached share included",
         {SessionEvent::usage(Usage{.promptTokens = 1000, .completionTokens = 100, .cachedTokens = 400})},
         1000, 100, 1, 400, true, ModelCatalog::estimatedCostUSD(cloud, 1000, 100, 400), cloud},
        {"cached tokens in one record of two",
         {SessionEvent::usage(Usage{.promptTokens = 500, .completionTokens = 5, .costUSD = 0.1, .cachedTokens = 100}),
          SessionEvent::usage(Usage{.promptTokens = 500, .completionTokens = 5, .costUSD = 0.1})},
         1000, 10, 2, 100, true, 0.2, cloud},
        {"after an escalation the estimate is the new model's",
         {SessionEvent::modelEscalated(vision, u"an image"_s),
          SessionEvent::usage(Usage{.promptTokens = 1000, .completionTokens = 100})},
         1000, 100, 1, 0, false, ModelCatalog::estimatedCostUSD(vision, 1000, 100, 0), vision},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counters are running sums on a shared model, so they are zeroed by hand before each
        // case, without counting on beginTurnEvents() to do it.
        model->setTurnPromptTokens(0);
        model->setTurnCompletionTokens(0);
        model->setTurnSteps(0);
        model->setTurnCachedTokens(0);
        model->setTurnHasCacheInfo(false);
        model->setTurnCostUSD(0);
        model->beginTurnEvents(cloud);
        feed(c.events);
        EXPECT_EQ(model->turnPromptTokens(), c.prompt);
        EXPECT_EQ(model->turnCompletionTokens(), c.completion);
        EXPECT_EQ(model->turnSteps(), c.steps);
        EXPECT_EQ(model->turnCachedTokens(), c.cached);
        // One record with cached tokens is enough: a later record without them does not turn this
        // off.
        EXPECT_EQ(model->turnHasCacheInfo(), c.hasCacheInfo);
        EXPECT_DOUBLE_EQ(model->turnCostUSD(), c.cost);
        EXPECT_EQ(model->lastUsageModel(), c.lastModel);
        // lastUsage() is the last record, not the sum. The event is dereferenced unchecked, so a
        // new case must end with a usage event.
        EXPECT_EQ(model->lastUsage(), c.events.last().as<SessionEvent::UsageEvent>()->usage);
    }
}

// Tokens are kept apart but cost is shared: the main prompt count stays 100, not 1300, while the
// turn's cost goes from 0.5 to 0.75.
TEST_F(TurnEventsTest, SubagentUsageStaysApartFromTheMainCounters)
{
    // What the sub-agents' finished runs added to the turn.
    model->setTurnSubagentPromptTokens(1200);
    model->setTurnSubagentCompletionTokens(300);
    model->setTurnCostUSD(0.5);
    feed({SessionEvent::usage(Usage{.promptTokens = 100, .completionTokens = 10, .costUSD = 0.25})});
    EXPECT_EQ(model->turnPromptTokens(), 100);
    EXPECT_EQ(model->turnSubagentPromptTokens(), 1200);
    EXPECT_DOUBLE_EQ(model->turnCostUSD(), 0.75);
    EXPECT_TRUE(model->status().contains(u" sub"_s)) << model->status().toStdString();
}

TEST_F(TurnEventsTest, ConversationCellsSkipBlankText)
{
    int artifactChanges = 0;
    model->setOnArtifactsChange([&] { ++artifactChanges; });
    model->recordConversationCell(u"user"_s, u"  What is in a.txt?\n"_s);
    model->recordConversationCell(u"user"_s, u" \n "_s);
    feed({SessionEvent::token(u"  \n"_s), SessionEvent::turnComplete()});
    feed({SessionEvent::token(u"It says one.\n"_s), SessionEvent::turnComplete()});
    const QList<Cell> &cells = model->notebook().cells;
    // Four texts are offered, two of them blank, one from each role. The blank ones write no cell,
    // and the others are stored trimmed.
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(cells[0].kind, CellKind::markdown());
    EXPECT_EQ(cells[0].source, u"What is in a.txt?"_s);
    EXPECT_EQ(*cells[0].metadataString(u"role"_s), u"user"_s);
    EXPECT_EQ(cells[1].source, u"It says one."_s);
    EXPECT_EQ(*cells[1].metadataString(u"role"_s), u"assistant"_s);
    EXPECT_EQ(cells[1].metadata.size(), 1);
    EXPECT_TRUE(cells[1].createdAt.has_value());
    EXPECT_EQ(cells[1].language, std::nullopt);
    // The callback runs once for each cell written, so the two blank texts do not trigger it.
    EXPECT_EQ(artifactChanges, 2);
}

} // namespace
