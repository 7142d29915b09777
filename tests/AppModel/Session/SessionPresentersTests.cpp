// The status line, the glance values of a session and the text formatters.
#include "AppModel/Session/Activity.h"
#include "AppModel/Session/LiveActivity.h"
#include "AppModel/Session/SessionFormat.h"
#include "AppModel/Session/StatusLine.h"
#include "ModelKit/ModelCatalog.h"
#include "Support/Text.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

using Kind = TranscriptItem::Kind;

// Builds a row with its kind's name as title. The id keeps its default, and LiveItems relies on
// two such rows having different ids.
TranscriptItem row(Kind kind, const QString &body, bool isError = false)
{
    return {.kind = kind, .title = toString(kind), .body = body, .isError = isError};
}

ActivityStep toolStep(const QString &tool)
{
    return {.kind = ActivityStep::Kind::tool, .title = tool, .detail = u"{}"_s};
}

// The body stays empty, so what these rows show in the LastActivity test has to come from their
// steps.
TranscriptItem activityRow(QList<ActivityStep> steps)
{
    TranscriptItem item = row(Kind::activity, {});
    item.steps = std::move(steps);
    return item;
}

} // namespace

TEST(StatusLine, ThePiecesInOrder)
{
    // With one step the ctx piece is left out, although lastUsage has a prompt size. No cache info
    // means no cached piece, and a cost of 0.0031 is written with four decimals.
    TurnCounters first{.turnPromptTokens = 12'400, .turnCompletionTokens = 806, .turnSteps = 1, .turnCostUSD = 0.0031,
                       .lastUsage = Usage{.promptTokens = 12'400, .completionTokens = 806}};
    // Cached share: 30'000 of 48'200 is 62.2 %, shown as 62%. The ctx figure comes from lastUsage
    // (16'900), not from the turn total, and the sub-agent tokens stay out of the 48.2k.
    TurnCounters later{.turnPromptTokens = 48'200,
                       .turnCompletionTokens = 2'100,
                       .turnSteps = 3,
                       .turnCachedTokens = 30'000,
                       .turnHasCacheInfo = true,
                       .turnCostUSD = 0.12,
                       .turnSubagentPromptTokens = 8'000,
                       .turnSubagentCompletionTokens = 1'200,
                       .lastUsage = Usage{.promptTokens = 16'900}};
    // Without lastUsage the main totals are dropped, but sub-agent tokens and cost are enough to
    // produce a line.
    TurnCounters subagentsOnly{.turnCostUSD = 0.004, .turnSubagentPromptTokens = 8'000, .turnSubagentCompletionTokens = 1'200};
    // Zero cached tokens with turnHasCacheInfo set gives "0% cached"; the flag separates a known
    // zero from no information.
    TurnCounters twoSteps{.turnPromptTokens = 500, .turnCompletionTokens = 20, .turnSteps = 2,
                          .turnHasCacheInfo = true, .lastUsage = Usage{.promptTokens = 300}};
    // One cent is already written with two decimals, while the 0.004 above gets four.
    TurnCounters centCost{.turnPromptTokens = 1, .turnSteps = 1, .turnCostUSD = 0.01, .lastUsage = Usage{}};
    // An empty report is enough for the two totals to appear as zeros; a step count of 0 adds no
    // steps piece.
    TurnCounters noSteps{.lastUsage = Usage{}};

    // An absent expected value means there is no line at all, which is different from the zero
    // line of the last row.
    const std::pair<TurnCounters, std::optional<QString>> cases[] = {
        {TurnCounters{}, std::nullopt},
        {first, u"12.4k↑ 806↓ · 1 step · $0.0031"_s},
        {later, u"48.2k↑ 2.1k↓ · ctx 16.9k · 3 steps · 62% cached · +8.0k↑ 1.2k↓ sub · $0.12"_s},
        {subagentsOnly, u"+8.0k↑ 1.2k↓ sub · $0.0040"_s},
        {twoSteps, u"500↑ 20↓ · ctx 300 · 2 steps · 0% cached"_s},
        {centCost, u"1↑ 0↓ · 1 step · $0.01"_s},
        {noSteps, u"0↑ 0↓"_s},
    };
    for (const auto &[counters, line] : cases)
        EXPECT_EQ(usageStatusLine(counters), line) << line.value_or(u"(unchanged)"_s).toStdString();
}

TEST(StatusLine, ANewTurnKeepsTheLastReport)
{
    // The figures are all non-zero or set so that a counter surviving startTurn() could show up in
    // the line.
    TurnCounters counters{.turnPromptTokens = 900, .turnSteps = 4, .turnHasCacheInfo = true, .turnCostUSD = 1,
                          .turnSubagentPromptTokens = 5, .lastUsage = Usage{.promptTokens = 900}};
    counters.startTurn();
    // The kept lastUsage is why this is a zero line and not nullopt. Steps, cost and sub-agent
    // tokens are gone from it, while the last prompt size of 900 remains readable.
    EXPECT_EQ(usageStatusLine(counters), u"0↑ 0↓"_s);
    ASSERT_TRUE(counters.lastUsage);
    EXPECT_EQ(counters.lastUsage->promptTokens, 900);
}

TEST(StatusLine, HelpExplainsEachFigureShown)
{
    // The help has its two basic lines even for counters where usageStatusLine() returns nullopt.
    EXPECT_EQ(statusHelp(TurnCounters{}),
              u"↑ 0 — total input tokens sent this turn (all steps combined; each step re-sends the whole conversation, so "
              u"this grows with every step).\n↓ 0 — total output tokens the model produced this turn."_s);

    const TurnCounters later{.turnPromptTokens = 48'200,
                             .turnCompletionTokens = 2'100,
                             .turnSteps = 3,
                             .turnCachedTokens = 30'000,
                             .turnHasCacheInfo = true,
                             .turnCostUSD = 0.12,
                             .turnSubagentPromptTokens = 8'000,
                             .turnSubagentCompletionTokens = 1'200,
                             .lastUsage = Usage{.promptTokens = 16'900}};
    const QStringList lines = statusHelp(later).split(u'\n');
    // Two total lines plus ctx, steps, cached, sub and cost make 7, in the order of the status
    // line. The ASSERT protects the indexing below.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[2], u"ctx 16.9k — the current request's prompt size (how full the context window is right now)."_s);
    EXPECT_EQ(lines[3], u"3 steps — the number of model requests made this turn."_s);
    EXPECT_EQ(lines[4], u"62% cached — the share of input served from the prompt cache (cheaper and faster)."_s);
    EXPECT_EQ(lines[5], u"+8.0k↑ 1.2k↓ sub — tokens used by sub-agents (not included in the main ↑/↓ totals)."_s);
    EXPECT_EQ(lines[6], u"$0.12 — total cost this turn, including sub-agents."_s);

    // With ctx left out, the steps line moves up to index 2, and its noun is singular.
    // QStringList::value() gives an empty string if that index is missing, so a shorter help fails
    // the comparison instead of reading out of range.
    const TurnCounters oneStep{.turnSteps = 1, .lastUsage = Usage{}};
    EXPECT_EQ(statusHelp(oneStep).split(u'\n').value(2), u"1 step — the number of model requests made this turn."_s)
        << "no ctx line for one step";
}

TEST(SessionFormat, TokenCounts)
{
    // The unit is chosen before rounding. 99'950 is below 100'000, so it keeps one decimal and
    // becomes 100.0k; from 100'000 on, thousands are whole, so 100'500 rounds to 101k. 999'999 is
    // still below a million and gives 1000k, not 1.0M. Negative counts are printed as they are.
    const std::pair<qint64, QString> cases[] = {
        {0, u"0"_s},           {-5, u"-5"_s},          {999, u"999"_s},        {1'000, u"1.0k"_s},
        {1'500, u"1.5k"_s},    {99'950, u"100.0k"_s},  {100'000, u"100k"_s},   {100'500, u"101k"_s},
        {999'999, u"1000k"_s}, {1'000'000, u"1.0M"_s}, {12'345'678, u"12.3M"_s},
    };
    for (const auto &[count, text] : cases)
        EXPECT_EQ(formatTokenCount(count), text) << count;
}

TEST(SessionFormat, ElapsedLabels)
{
    // A fixed end time makes the labels independent of the clock.
    const QDateTime now = QDateTime::fromString(u"2026-12-17T07:14:05Z"_s, Qt::ISODate);
    // Parts of a second are cut off, not rounded: 59'900 ms is 59s. Minutes do not roll over into
    // hours: 3'725 s is 62 * 60 + 5, so 62m 5s. The negative entry puts the start after the end
    // and is held at 0s.
    const std::pair<qint64, QString> cases[] = {
        {-5'000, u"0s"_s}, {0, u"0s"_s}, {59'900, u"59s"_s}, {60'000, u"1m 0s"_s}, {125'000, u"2m 5s"_s},
        {3'725'000, u"62m 5s"_s},
    };
    for (const auto &[msecsAgo, text] : cases)
        EXPECT_EQ(elapsedLabel(now.addMSecs(-msecsAgo), now), text) << msecsAgo;
    // Leaves out the end time to exercise the default. A start one hour ahead gives 0s however
    // long the test takes.
    EXPECT_EQ(elapsedLabel(QDateTime::currentDateTimeUtc().addSecs(3600)), u"0s"_s);
}

TEST(SessionFormat, UsageSummaries)
{
    // Absent values are treated differently: no balance drops its piece, no limit or remaining
    // amount reads "unlimited". The usage of 3 does not appear in the text. For a negative balance
    // the minus follows the dollar sign, and -1.005 prints as -1.00 because the nearest double
    // lies slightly closer to zero.
    const std::pair<UsageStats, QString> cases[] = {
        {{.label = u"main key"_s, .usage = 3}, u"main key — key limit unlimited · key remaining unlimited"_s},
        {{.label = u"k"_s, .usage = 3, .limit = 10.0, .limitRemaining = 7.0, .isFreeTier = true, .accountBalance = 4.2},
         u"k — balance $4.20 · key limit $10.00 · key remaining $7.00 · free tier"_s},
        {{.label = u"k"_s, .limit = 5.0, .accountBalance = -1.005}, u"k — balance $-1.00 · key limit $5.00 · key remaining unlimited"_s},
    };
    for (const auto &[stats, text] : cases)
        EXPECT_EQ(usageSummary(stats), text);
}

TEST(Activity, ClassifiesToolCalls)
{
    // The arguments matter for bash, where a test command turns runningCode into testing whatever
    // its letter case. Finding jest inside a path is enough. run_code keeps its activity even when
    // its code mentions pytest. Tool names are case-sensitive, so Read_File falls through to
    // runningCode like an unknown or empty name.
    const struct {
        QString tool;
        QString args;
        Activity expected;
    } cases[] = {
        {u"edit_file"_s, u"{}"_s, Activity::writingCode},
        {u"write_file"_s, u"{}"_s, Activity::writingCode},
        {u"read_file"_s, u"{}"_s, Activity::reading},
        {u"list_dir"_s, u"{}"_s, Activity::reading},
        {u"glob"_s, u"{}"_s, Activity::reading},
        {u"search"_s, u"{}"_s, Activity::reading},
        {u"run_code"_s, u"{}"_s, Activity::runningCode},
        {u"install_packages"_s, u"{}"_s, Activity::runningCode},
        {u"browse"_s, u"{}"_s, Activity::researching},
        {u"web_fetch"_s, u"{}"_s, Activity::researching},
        {u"web_search"_s, u"{}"_s, Activity::researching},
        {u"browser"_s, u"{}"_s, Activity::researching},
        {u"browser_session"_s, u"{}"_s, Activity::researching},
        {u"generate_image"_s, u"{}"_s, Activity::creatingMedia},
        {u"generate_video"_s, u"{}"_s, Activity::creatingMedia},
        {u"bash"_s, uR"({"command":"ls -la"})"_s, Activity::runningCode},
        {u"bash"_s, uR"({"command":"python -m PyTest -q"})"_s, Activity::testing},
        {u"bash"_s, uR"({"command":"NPM RUN TEST"})"_s, Activity::testing},
        {u"bash"_s, uR"({"command":"Cargo Test --all"})"_s, Activity::testing},
        {u"bash"_s, uR"({"command":"swift test"})"_s, Activity::testing},
        {u"bash"_s, uR"({"command":"cat node_modules/jest/README.md"})"_s, Activity::testing},
        {u"bash"_s, uR"({"command":"MAKE TEST"})"_s, Activity::testing},
        {u"run_code"_s, uR"({"code":"import pytest"})"_s, Activity::runningCode},
        {u"todo_write"_s, u"{}"_s, Activity::runningCode},
        {u"mcp__github__list_issues"_s, u"{}"_s, Activity::runningCode},
        {u"Read_File"_s, u"{}"_s, Activity::runningCode},
        {u""_s, u""_s, Activity::runningCode},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Activity(c.tool, c.args), c.expected) << c.tool.toStdString() << " " << c.args.toStdString();
}

TEST(Activity, LabelsAndEmoji)
{
    const struct {
        Activity activity;
        QString label;
        QString emoji;
    } cases[] = {
        {Activity::planning, u"planning"_s, u"\U0001F4AD"_s},
        {Activity::reading, u"reading"_s, u"\U0001F4D6"_s},
        {Activity::writingCode, u"writing code"_s, u"\u270D\uFE0F"_s},
        {Activity::runningCode, u"running code"_s, u"\u25B6\uFE0F"_s},
        {Activity::testing, u"testing"_s, u"\U0001F9EA"_s},
        {Activity::researching, u"researching"_s, u"\U0001F50E"_s},
        {Activity::creatingMedia, u"creating media"_s, u"\U0001F3A8"_s},
        {Activity::waitingForUser, u"waiting for you"_s, u"\u23F3"_s},
        {Activity::idle, u"idle"_s, u""_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.activity.label(), c.label);
        EXPECT_EQ(c.activity.emoji(), c.emoji) << c.label.toStdString();
    }
    EXPECT_EQ(Activity(), Activity::idle);
    // Hashes of unequal values may collide in general; this checks one pair, enough to notice a
    // hash that ignores the value.
    EXPECT_NE(qHash(Activity(Activity::reading)), qHash(Activity(Activity::testing)));
}

TEST(LiveActivity, StatusDotAndActivity)
{
    // The error is followed by a user row, which the status must look past to report failed.
    const QList<TranscriptItem> failedLast{row(Kind::assistant, u"ok"_s), row(Kind::system, u"boom"_s, true),
                                           row(Kind::user, u"again?"_s)};
    // Here a reply comes after the error, so the session no longer counts as failed.
    const QList<TranscriptItem> recovered{row(Kind::system, u"boom"_s, true), row(Kind::assistant, u"fixed"_s)};
    // The error flag on a user row has no effect: the last case with this list expects idle.
    const QList<TranscriptItem> onlyUser{row(Kind::user, u"hi"_s, true)};
    const TurnState idle{};
    const TurnState running{.isRunning = true};
    // Also running, to show that a pending question outranks the running turn.
    const TurnState asked{.questionsPending = true, .isRunning = true};
    const TurnState approving{.approvalPending = true};

    // Status is taken from state and transcript, activity from state and tool. Waiting for the
    // user comes first, then running, then a failed transcript. A tool counts while the turn runs
    // and nothing is pending: idle with reading gives idle, running without a tool gives planning.
    const struct {
        TurnState state;
        QList<TranscriptItem> transcript;
        std::optional<Activity> tool;
        LiveStatus status;
        Activity activity;
    } cases[] = {
        {asked, {}, Activity::testing, LiveStatus::needsApproval, Activity::waitingForUser},
        {approving, failedLast, std::nullopt, LiveStatus::needsApproval, Activity::waitingForUser},
        {running, failedLast, std::nullopt, LiveStatus::running, Activity::planning},
        {running, {}, Activity::reading, LiveStatus::running, Activity::reading},
        {idle, failedLast, Activity::reading, LiveStatus::failed, Activity::idle},
        {idle, recovered, std::nullopt, LiveStatus::idle, Activity::idle},
        {idle, onlyUser, std::nullopt, LiveStatus::idle, Activity::idle},
        {idle, {}, std::nullopt, LiveStatus::idle, Activity::idle},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(liveStatusOf(cases[i].state, cases[i].transcript), cases[i].status) << "case " << i;
        EXPECT_EQ(activityOf(cases[i].state, cases[i].tool), cases[i].activity) << "case " << i;
    }
}

TEST(LiveActivity, LastActivity)
{
    const QString long80 = QString(80, u'x');
    // The emoji is one grapheme made of five UTF-16 units, so this string has 75 graphemes in 79
    // units. Cutting to 70 graphemes keeps 74 units; a cut by units would give a different text.
    const QString emoji70 = QString(75, u'x').replace(0, 1, u"👩‍💻"_s);
    // The search goes from the newest row back, passing over system rows and empty bodies, and
    // takes the first non-blank line. An activity row is represented by its last step. If the
    // newest one has no steps, the search does not go on to the older bash row: the fallback is
    // used, "working…" while running and "idle" otherwise.
    const struct {
        QList<TranscriptItem> transcript;
        bool isRunning;
        QString expected;
    } cases[] = {
        {{row(Kind::user, u"fix the build"_s), row(Kind::assistant, u"\n\nDone: it builds.\nmore"_s),
          row(Kind::system, u"note"_s)},
         false, u"Done: it builds."_s},
        {{row(Kind::user, long80), row(Kind::assistant, u""_s)}, true, QString(70, u'x')},
        {{row(Kind::result, emoji70)}, false, Text::leftGraphemes(emoji70, 70)},
        {{activityRow({toolStep(u"read_file"_s)}), activityRow({{.kind = ActivityStep::Kind::reasoning}, toolStep(u"bash"_s)})},
         false, u"\U0001F527 bash"_s},
        {{activityRow({toolStep(u"bash"_s), {.kind = ActivityStep::Kind::reasoning}})}, true, u"\U0001F4AD thinking"_s},
        {{activityRow({toolStep(u"bash"_s)}), activityRow({})}, true, u"working…"_s},
        {{row(Kind::system, u"hello"_s)}, false, u"idle"_s},
        {{}, true, u"working…"_s},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lastActivityOf(cases[i].transcript, cases[i].isRunning), cases[i].expected) << "case " << i;
}

TEST(LiveActivity, LiveItems)
{
    TranscriptItem todos = row(Kind::todos, {});
    todos.todos = {{.content = u"write tests"_s}};
    // Const on purpose for the pointer checks: the const operator[] of QList does not detach, so
    // the addresses taken here stay those of the list passed in.
    const QList<TranscriptItem> transcript{row(Kind::user, u"hi"_s), row(Kind::reasoning, u"hmm"_s), todos,
                                           row(Kind::assistant, u""_s), row(Kind::todos, {})};

    // The result points into the caller's list, not to a copy, so it is valid only as long as that
    // list is unchanged.
    EXPECT_EQ(liveItemAt(transcript, 1, Kind::reasoning), &transcript[1]);
    EXPECT_EQ(liveItemAt(transcript, 1, Kind::activity), nullptr) << "wrong kind";
    EXPECT_EQ(liveItemAt(transcript, 9, Kind::reasoning), nullptr) << "outside";
    // Negative and absent indexes are accepted and answered with null, so callers need no range
    // check of their own.
    EXPECT_EQ(liveItemAt(transcript, -1, Kind::user), nullptr);
    EXPECT_EQ(liveItemAt(transcript, std::nullopt, Kind::user), nullptr);
    EXPECT_EQ(liveTextAt(transcript, 1, Kind::reasoning), u"hmm"_s);
    EXPECT_EQ(liveTextAt(transcript, 3, Kind::assistant), std::nullopt) << "empty body";
    EXPECT_EQ(currentTodosItemOf(transcript), &transcript[2]) << "the newest non-empty list";
    EXPECT_EQ(currentTodosItemOf({}), nullptr);

    // Three things must agree: the turn is running, the live index lies inside the transcript, and
    // the row there has the given id. Index 2 fails on the id, index 7 on the range of five rows.
    const QUuid reply = transcript[3].id;
    EXPECT_TRUE(isStreamingAssistantItemOf(true, 3, transcript, reply));
    EXPECT_FALSE(isStreamingAssistantItemOf(false, 3, transcript, reply)) << "the turn ended";
    EXPECT_FALSE(isStreamingAssistantItemOf(true, 2, transcript, reply));
    EXPECT_FALSE(isStreamingAssistantItemOf(true, 7, transcript, reply));
    EXPECT_TRUE(isStreamingAssistantItemOf(true, 1, transcript, transcript[1].id)) << "kind unchecked";
}

TEST(LiveActivity, BlankAndArtifacts)
{
    // One combination is blank; the three checks after it flip one argument each, and each flip
    // alone is enough to make the session not blank.
    EXPECT_TRUE(isBlankSession(false, true, false));
    EXPECT_FALSE(isBlankSession(true, true, false));
    EXPECT_FALSE(isBlankSession(false, false, false));
    EXPECT_FALSE(isBlankSession(false, true, true));

    Notebook notebook;
    const auto cell = [](QList<Output> outputs) {
        Cell c;
        c.id = QUuid::createUuid();
        c.outputs = std::move(outputs);
        return c;
    };
    // Cells are counted, not outputs. The third, fourth and fifth cells hold a MimeBundle or an
    // InteractivePayload, which gives 3; counting outputs would give 4, as the fifth has two.
    // Streams, errors and the empty cell add nothing.
    notebook.cells = {cell({Stream{}}), cell({ExecError{}}), cell({Stream{}, MimeBundle{}}),
                      cell({InteractivePayload{}}), cell({MimeBundle{}, MimeBundle{}}), cell({})};
    EXPECT_EQ(artifactCountOf(notebook), 3);
}

TEST(LiveActivity, PeakTierOnlyRises)
{
    // Takes the first catalog model of a tier, whichever backend has it, so the test does not
    // depend on particular model ids. An empty string means the catalog has none.
    const auto modelOf = [](ModelTier tier) -> QString {
        for (Backend backend : RawValue::all<Backend>())
            for (const ModelInfo &model : ModelCatalog::models(backend))
                if (model.tier == tier)
                    return model.id;
        return {};
    };
    const QString minimal = modelOf(ModelTier::minimal);
    const QString standard = modelOf(ModelTier::standard);
    const QString frontier = modelOf(ModelTier::frontier);
    // Stops here if a tier has no model, since the cases below would then not test what they
    // describe.
    ASSERT_FALSE(minimal.isEmpty() || standard.isEmpty() || frontier.isEmpty());

    // A minimal model does not set a first peak, so nullopt stays nullopt. A higher tier replaces
    // the peak, a lower one leaves it, and a model id not in the catalog changes nothing, whether
    // a peak exists or not.
    const struct {
        std::optional<ModelTier> peak;
        QString model;
        std::optional<ModelTier> after;
    } cases[] = {
        {std::nullopt, u"no/such-model"_s, std::nullopt},
        {std::nullopt, minimal, std::nullopt},
        {std::nullopt, standard, ModelTier::standard},
        {ModelTier::standard, frontier, ModelTier::frontier},
        {ModelTier::frontier, standard, ModelTier::frontier},
        {ModelTier::standard, minimal, ModelTier::standard},
        {ModelTier::basic, u"no/such-model"_s, ModelTier::basic},
    };
    for (const auto &c : cases) {
        // notePeakTier() updates its argument in place, so it works on a copy of the constant row.
        std::optional<ModelTier> peak = c.peak;
        notePeakTier(peak, c.model);
        EXPECT_EQ(peak, c.after) << c.model.toStdString();
    }
}
