// The texts of the drawer, its cards and the transcript's ornaments and
// statistics cards: headers and step summaries, argument rows, the thinking
// box's split, the drawer's labels, badges and rules, the running phrase and
// elapsed time, the sub-agent lane detail, and the context and usage figures.
#include "AppModel/Transcript/ActivityCardLabels.h"
#include "AppModel/Transcript/DrawerLabels.h"
#include "AppModel/Transcript/StatsCards.h"
#include "AppModel/Transcript/StatusOrnaments.h"
#include "AppModel/Transcript/SubagentsCardTexts.h"
#include "AppModel/Transcript/ThinkingStream.h"

#include "AppModel/Session/SessionSupport.h"
#include "ModelKit/CreditThresholds.h"

#include <QLocale>
#include <QDateTime>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using StepKind = ActivityStep::Kind;

namespace {

// The arguments go into detail as raw JSON text, just as a model sends them. Error state is not a
// parameter; a case that needs it sets the field afterwards.
ActivityStep tool(const QString &name, const QString &args, const QString &result = {}, bool running = false)
{
    ActivityStep s;
    s.kind = StepKind::tool;
    s.title = name;
    s.detail = args;
    s.result = result;
    s.running = running;
    return s;
}

// Reasoning text lives in detail, the field that holds the arguments of a tool step. No title is
// set.
ActivityStep reasoning(const QString &text, bool running = false)
{
    ActivityStep s;
    s.kind = StepKind::reasoning;
    s.detail = text;
    s.running = running;
    return s;
}

// The body is the finished summary, such as "1 tool call". Left empty, it makes the header fall
// back to the plain word "activity".
TranscriptItem activityItem(QList<ActivityStep> steps, const QString &body = {})
{
    TranscriptItem item;
    item.kind = TranscriptItem::Kind::activity;
    item.steps = std::move(steps);
    item.body = body;
    return item;
}

// Expected texts are built with the same summary function, so these tests pin how a header or
// label is put together and not how a command is shortened.
QString command(const QString &name, const QString &args)
{
    return SessionSupport::commandSummary(name, args);
}

} // namespace

// A running header is made of the last tool step's phrase, the number of tool steps and that
// step's command. Reasoning is used only when there is no tool step at all. A finished header
// takes the item's body instead of a phrase.
TEST(ActivityCardLabelsTest, Header)
{
    const QString bash = uR"({"command":"ls -la"})"_s;
    const QString read = uR"({"path":"notes.md"})"_s;
    // Longer than the 50 characters a reasoning line may take, so the expected text is 50 of them
    // and an ellipsis. The blank lines put before it in the case must be skipped to find the first
    // line.
    const QString seventy = QString(70, u'x');
    struct Case {
        const char *name;
        TranscriptItem item;
        bool running;
        QString expected;
    };
    const Case cases[] = {
        {"no steps, idle", activityItem({}), false, u"activity"_s},
        {"no steps, running", activityItem({}), true, u"thinking…"_s},
        {"three tool steps, the last bash",
         activityItem({tool(u"read_file"_s, read), tool(u"glob"_s, {}), tool(u"bash"_s, bash, {}, true)}), true,
         u"running code · 3 tool calls… — "_s + command(u"bash"_s, bash)},
        {"one tool step", activityItem({tool(u"read_file"_s, read, {}, true)}), true,
         u"reading · 1 tool call… — "_s + command(u"read_file"_s, read)},
        {"reasoning after a tool step keeps the tool's phrase",
         activityItem({tool(u"read_file"_s, read), reasoning(u"hmm"_s, true)}), true,
         u"reading · 1 tool call… — "_s + command(u"read_file"_s, read)},
        {"a failed tool step changes nothing",
         [&] {
             // Built in a lambda because the error flag has to be set on the step after the item
             // exists.
             TranscriptItem i = activityItem({tool(u"read_file"_s, read, u"boom"_s, true)});
             i.steps[0].isError = true;
             return i;
         }(),
         true, u"reading · 1 tool call… — "_s + command(u"read_file"_s, read)},
        {"reasoning only: its first line, 50 characters",
         activityItem({reasoning(u"\n\n"_s + seventy + u"\nmore"_s, true)}), true,
         u"thinking: "_s + QString(50, u'x') + u"…"_s},
        {"reasoning without a line", activityItem({reasoning(u"\n\n"_s, true)}), true, u"thinking…"_s},
        {"finished with a summary", activityItem({tool(u"read_file"_s, read)}, u"1 tool call"_s), false,
         u"✓ 1 tool call — "_s + command(u"read_file"_s, read)},
        {"finished, empty body, tool steps", activityItem({tool(u"read_file"_s, read)}), false,
         u"activity — "_s + command(u"read_file"_s, read)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActivityCardLabels::header(c.item, c.running), c.expected);
    }
}

// The parts have separate limits: 48 characters for arguments, 40 for the first non-blank line of
// a result, 90 for reasoning, each cut without an ellipsis. The expected result ends in a space
// because its 40th character is the one after "well". For reasoning, "plan: " takes 6 of the 90
// and leaves 84. The waving hand is four UTF-16 units but counts as one character, so 90 of the 95
// remain.
TEST(ActivityCardLabelsTest, StepSummary)
{
    const QString long_ = QString(60, u'a');
    struct Case {
        ActivityStep step;
        QString expected;
    };
    const Case cases[] = {
        {tool(u"bash"_s, {}), u"bash "_s},
        {tool(u"bash"_s, long_), u"bash "_s + QString(48, u'a')},
        {tool(u"bash"_s, u"{}"_s, u"\n\nfirst line of the result that goes well past forty\nsecond"_s),
         u"bash {} → first line of the result that goes well "_s},
        {reasoning({}), u"thinking…"_s},
        {reasoning(u"\nplan: "_s + QString(100, u'p')), u"plan: "_s + QString(84, u'p')},
        {reasoning(u"👋🏽"_s.repeated(95)), u"👋🏽"_s.repeated(90)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(ActivityCardLabels::stepSummary(c.step), c.expected);
    }
}

TEST(ActivityCardLabelsTest, ToolArgumentRows)
{
    EXPECT_TRUE(ToolArgumentRows::from({}).isEmpty());
    EXPECT_TRUE(ToolArgumentRows::from(u"{}"_s).isEmpty());
    // Text that does not give at least one named argument is shown unchanged as a code block. Only
    // the exact "{}" counts as empty, so "{ }" with a space is shown too.
    for (const QString &text : {u"{ }"_s, u"[1,2]"_s, u"{\"broken\": "_s, u"42"_s}) {
        SCOPED_TRACE(text.toStdString());
        const ToolArgumentRows shown = ToolArgumentRows::from(text);
        EXPECT_TRUE(shown.rows.isEmpty());
        EXPECT_EQ(shown.codeBlock, text);
    }
    // In the raw string \n is a JSON escape, so the decoded content has two lines and becomes a
    // block. By name the order would be content, n, path; moving the block behind the short values
    // gives n, path, content.
    const ToolArgumentRows shown = ToolArgumentRows::from(uR"({"content":"line one\nline two","path":"a.md","n":null})"_s);
    ASSERT_EQ(shown.rows.size(), 3);
    EXPECT_FALSE(shown.codeBlock);
    EXPECT_EQ(shown.rows[0].key, u"n"_s);
    EXPECT_EQ(shown.rows[1].key, u"path"_s); // short values first, though content sorts first
    EXPECT_EQ(shown.rows[2].key, u"content"_s);
    EXPECT_TRUE(shown.rows[2].isBlock);
}

// The box shows the latest line, at most its last 220 characters, with what came before as
// history. For a single line of 300 the first 80 become the history. When earlier lines exist they
// are the history, and the cut part of the latest line, 280 of 500 here, is dropped. Past 2000
// characters the start is dropped as well and an ellipsis takes its place.
TEST(ThinkingStreamTest, DisplayParts)
{
    using ThinkingStream::displayParts;
    using DP = ThinkingStream::DisplayParts;
    const QString hundred(100, u'h');
    const QString three(300, u't');
    const QString five(500, u'f');
    struct Case {
        const char *name;
        QString text;
        DP expected;
    };
    const Case cases[] = {
        {"blank", u"  \n \r\n\t "_s, {}},
        {"one line of 100", hundred, {{}, hundred}},
        {"one line of 300", three, {QString(80, u't'), u"…"_s + QString(220, u't')}},
        {"A and B between empty lines", u"A\n\n\nB  \n \n"_s, {u"A"_s, u"B"_s}},
        {"a latest line of 500 after earlier lines", u"one\ntwo\n"_s + five,
         {u"one\ntwo"_s, u"…"_s + QString(220, u'f')}},
        {"other newline characters split too, the history joined with line feeds", u"a\u2028b\u0085c"_s, {u"a\nb"_s, u"c"_s}},
        {"one line over 2000", QString(2500, u'z'), {u"…"_s, u"…"_s + QString(220, u'z')}},
        {"a long stream, characters of several code units", u"👋🏽"_s.repeated(2500) + u"ab"_s,
         {u"…"_s, u"…"_s + u"👋🏽"_s.repeated(218) + u"ab"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DP parts = displayParts(c.text);
        EXPECT_EQ(parts.history.toStdString(), c.expected.history.toStdString());
        EXPECT_EQ(parts.current.toStdString(), c.expected.current.toStdString());
    }
    // 2500 characters over several lines: the history begins with a line of "…".
    QString lines;
    // Each line is 49 letters and a line feed, so 50 of them make 2500 characters. The last one
    // has i = 49, and 49 % 26 = 23 gives "x". The final line feed must not leave the current part
    // empty.
    for (int i = 0; i < 50; ++i)
        lines += QString(49, QChar(u'a' + i % 26)) + u'\n';
    const DP parts = displayParts(lines);
    EXPECT_TRUE(parts.history.startsWith(u"…\n"_s));
    EXPECT_EQ(parts.current, QString(49, QChar(u'a' + 49 % 26)));
    // At most the 2000 characters kept, plus the ellipsis and its line feed.
    EXPECT_LE(parts.history.size(), 2002);
}

TEST(DrawerLabelsTest, LabelsAndBadges)
{
    using namespace DrawerLabels;
    const QString read = uR"({"path":"notes.md"})"_s;
    // With the first argument false the label is fixed; neither the activity nor the item's steps
    // show through.
    EXPECT_EQ(activityLabel(false, Activity::reading, activityItem({tool(u"read_file"_s, read)})), u"Activity"_s);
    EXPECT_EQ(activityLabel(true, Activity::planning, std::nullopt), u"planning"_s);
    // A reasoning step adds nothing to the label, which gets a command after the dot only from a
    // tool step.
    EXPECT_EQ(activityLabel(true, Activity::waitingForUser, activityItem({reasoning(u"x"_s)})), u"waiting for you"_s);
    // The last tool step, even before a later reasoning step.
    EXPECT_EQ(activityLabel(true, Activity::reading,
                            activityItem({tool(u"glob"_s, {}), tool(u"read_file"_s, read), reasoning(u"x"_s)})),
              u"reading · "_s + command(u"read_file"_s, read));

    EXPECT_EQ(activityBadge(std::nullopt), std::nullopt);
    // No tool steps means no badge at all, not a badge reading 0.
    EXPECT_EQ(activityBadge(activityItem({reasoning(u"x"_s)})), std::nullopt);
    EXPECT_EQ(activityBadge(activityItem({tool(u"a"_s, {}), reasoning(u"x"_s), tool(u"b"_s, {})})), u"2"_s);

    TranscriptItem todos;
    todos.kind = TranscriptItem::Kind::todos;
    // Only completed items count towards the first number, so the one in progress leaves this at
    // 1/3.
    todos.todos = {{u"a"_s, TodoItem::Status::completed}, {u"b"_s, TodoItem::Status::inProgress},
                   {u"c"_s, TodoItem::Status::pending}};
    EXPECT_EQ(planBadge(todos), u"1/3"_s);
    EXPECT_EQ(planBadge(std::nullopt), std::nullopt);
    EXPECT_EQ(planProgress({}), u"0/0"_s);

    // With the first argument true, the reply stands in when the thinking is missing or empty.
    // With it false, only the thinking itself is given and the reply is ignored.
    EXPECT_EQ(liveThinkingText(true, u"why"_s, u"reply"_s), u"why"_s);
    EXPECT_EQ(liveThinkingText(true, u""_s, u"reply"_s), u"reply"_s);
    EXPECT_EQ(liveThinkingText(true, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(liveThinkingText(false, std::nullopt, u"reply"_s), std::nullopt);
    EXPECT_EQ(liveThinkingText(false, u"why"_s, std::nullopt), u"why"_s);
}

// The start of a turn opens the activity section only when nothing is open, and its end closes
// only that section, unless the flag is true. A plan the user has open survives both. A click on
// the open section closes it, and a click on another switches to it.
TEST(DrawerLabelsTest, OpeningClosingAndResizing)
{
    using namespace DrawerLabels;
    using S = std::optional<DrawerSection>;
    EXPECT_EQ(afterTurnStart(std::nullopt), S(DrawerSection::activity));
    EXPECT_EQ(afterTurnStart(DrawerSection::activity), S(DrawerSection::activity));
    EXPECT_EQ(afterTurnStart(DrawerSection::plan), S(DrawerSection::plan));
    EXPECT_EQ(afterTurnEnd(DrawerSection::activity, false), std::nullopt);
    EXPECT_EQ(afterTurnEnd(DrawerSection::activity, true), S(DrawerSection::activity));
    EXPECT_EQ(afterTurnEnd(DrawerSection::plan, false), S(DrawerSection::plan));
    EXPECT_EQ(afterClick(std::nullopt, DrawerSection::activity), S(DrawerSection::activity));
    EXPECT_EQ(afterClick(DrawerSection::activity, DrawerSection::activity), std::nullopt);
    EXPECT_EQ(afterClick(DrawerSection::activity, DrawerSection::plan), S(DrawerSection::plan));
    // The second number is added to the first and the sum is held between 200 and 900: 1440
    // becomes 900, -60 becomes 200, and 500 passes unchanged.
    EXPECT_EQ(resizedHeight(440, 1000), 900);
    EXPECT_EQ(resizedHeight(440, -500), 200);
    EXPECT_EQ(resizedHeight(440, 60), 500);
}

TEST(StatusOrnamentsTest, PhraseAndElapsedTime)
{
    using namespace StatusOrnaments;
    ASSERT_EQ(phrases().size(), 55);
    for (const QString &p : phrases())
        EXPECT_TRUE(p.endsWith(u'…')) << p.toStdString();
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // A seed that is a multiple of 55 opens on the first phrase.
    const QDateTime start = reference.addSecs(6 * 55 * 1000 + 2);
    EXPECT_EQ(phrase(start, start), u"Running…"_s);
    // Later phrases count from the start of the run, not from the edges of the windows. The edge 4
    // seconds after this start is crossed here without a change.
    EXPECT_EQ(phrase(start, start.addMSecs(5999)), u"Running…"_s);
    EXPECT_EQ(phrase(start, start.addSecs(6)), u"Still running…"_s);
    // The 55th and last phrase, at index 54. Six seconds later the list begins again.
    EXPECT_EQ(phrase(start, start.addSecs(6 * 54)), u"Doing my best…"_s);
    EXPECT_EQ(phrase(start, start.addSecs(6 * 55)), u"Running…"_s);
    // Two runs in the same 6-second window open alike.
    EXPECT_EQ(phrase(start.addSecs(3), start.addSecs(3)), phrase(start, start));
    EXPECT_EQ(phrase(start.addSecs(6), start.addSecs(6)), u"Still running…"_s);
    // Before the reference the index wraps forward.
    const QDateTime early = reference.addSecs(-6);
    EXPECT_EQ(phrase(early, early), u"Doing my best…"_s);

    // Fractions of a second are dropped, minutes run on past 59 without turning into hours, and a
    // negative time shows as zero.
    EXPECT_EQ(elapsed(75), u"1:15"_s);
    EXPECT_EQ(elapsed(59.9), u"0:59"_s);
    EXPECT_EQ(elapsed(3600), u"60:00"_s);
    EXPECT_EQ(elapsed(-4), u"0:00"_s);
}

TEST(SubagentsCardTextsTest, LanesTitleAndTrace)
{
    using namespace SubagentsCardTexts;
    const QDateTime now(QDate(2026, 12, 19), QTime(9, 0), Qt::UTC);
    SubagentLane lane;
    lane.task = u"Refactor parser"_s;
    lane.lastActivity = u"reading lexer"_s;
    lane.startedAt = now.addSecs(-75);
    // Task, last activity and running time are joined by dots, and a part that is empty is left
    // out along with its dot. 75 seconds make 1:15.
    EXPECT_EQ(laneDetail(lane, now), u"Refactor parser · reading lexer · 1:15"_s);
    lane.task.clear();
    lane.lastActivity.clear();
    EXPECT_EQ(laneDetail(lane, now), u"working… · 1:15"_s);
    // A summary replaces the whole line, the time included.
    lane.summary = u"done it"_s;
    EXPECT_EQ(laneDetail(lane, now), u"done it"_s);
    lane.summary.clear();
    lane.task = u"Task"_s;
    // Once the lane has left the running phase the time is no longer shown, so only the task
    // remains.
    lane.phase = SubagentLane::Phase::partial;
    EXPECT_EQ(laneDetail(lane, now), u"Task"_s);

    EXPECT_EQ(calls(0), QString());
    EXPECT_EQ(calls(1), u"1 call"_s);
    EXPECT_EQ(calls(2), u"2 calls"_s);
    // The third lane keeps its default phase, which counts as running. Completed and failed lanes
    // both count as finished, hence 2/3 and a title that still says working.
    QList<SubagentLane> runs(3);
    runs[0].phase = SubagentLane::Phase::completed;
    runs[1].phase = SubagentLane::Phase::failed;
    EXPECT_TRUE(isRunning(runs));
    EXPECT_EQ(title(isRunning(runs)), u"Sub-agents working…"_s);
    EXPECT_EQ(counter(runs), u"2/3"_s);
    runs[2].phase = SubagentLane::Phase::completed;
    EXPECT_EQ(title(isRunning(runs)), u"Sub-agents"_s);
    EXPECT_EQ(counter({}), u"0/0"_s);
    EXPECT_EQ(laneStatusIcon(SubagentLane::Phase::failed).symbol, u"xmark.circle.fill"_s);
    EXPECT_TRUE(laneStatusIcon(SubagentLane::Phase::running).symbol.isEmpty());

    // Ids 0 to 9 go in and the last six come out in their order, so the first one shown is 4.
    for (int i = 0; i < 10; ++i)
        lane.trace.append({i, SubagentTraceEntry::Kind::narration, QString::number(i)});
    const QList<SubagentTraceEntry> shown = traceList(lane);
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown.first().id, 4);
    // Tool rows lose the leading arrow and the trailing blanks. In narration the arrow is part of
    // what was said, so it stays.
    EXPECT_EQ(traceRowText({0, SubagentTraceEntry::Kind::tool, u"→ read_file notes.md \t"_s}), u"read_file notes.md"_s);
    EXPECT_EQ(traceRowText({0, SubagentTraceEntry::Kind::narration, u"→ said"_s}), u"→ said"_s);
}

TEST(StatsCardsTest, ContextFigures)
{
    using namespace StatsCards;
    // A window of 10,000 tokens, summarizing past 7,500, with 999 in use. The use is 9.99%: the
    // header rounds it down to 9, while the text with one decimal rounds to 10.0.
    ContextStats stats{u"m"_s, 10'000, 7'500, 999, 0, 12, 0, false};
    EXPECT_EQ(fillPercent(stats), 9);
    EXPECT_EQ(inputPercentText(stats), u"10.0"_s);
    EXPECT_EQ(contextHeader(stats), u"Context · 9% full"_s);
    EXPECT_EQ(fillPercent(ContextStats{}), 0);
    // A window of zero must not divide by zero. 5 tokens give 500.0, the figure for a window of a
    // single token.
    EXPECT_EQ(inputPercentText(ContextStats{u"m"_s, 0, 0, 5}), u"500.0"_s);

    const QList<Gauge> rows = gauges(stats);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[0].marker);
    EXPECT_DOUBLE_EQ(rows[0].fraction, 0.0999);
    // A value of zero gets no minimum width, so an empty gauge stays empty. The next row holds 12
    // tokens of 10,000, too few to be seen at true scale.
    EXPECT_EQ(rows[1].minimumWidth, 0);
    EXPECT_EQ(rows[2].minimumWidth, 3); // a small value still shows a sliver
    EXPECT_DOUBLE_EQ(markerFraction(stats), 0.75);
    EXPECT_TRUE(rows[0].help.endsWith(u"It's 10.0% of the 10,000-token window."_s)) << rows[0].help.toStdString();

    // A default-constructed QLocale takes the current default. setDefault changes it for the whole
    // process, so it is put back at the end for the tests that run afterwards.
    const QLocale saved;
    struct Case {
        QLocale locale;
        QString figure;
    };
    const Case cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), u"128,000"_s},
                          {QLocale(QLocale::German, QLocale::Germany), u"128.000"_s}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.figure.toStdString());
        QLocale::setDefault(c.locale);
        EXPECT_EQ(tokens(128'000), c.figure);
        // The last field is true, which adds the note that the count was estimated from text.
        ContextStats big{u"m"_s, 128'000, 96'000, 1, 0, 0, 0, true};
        EXPECT_TRUE(windowLine(big).startsWith(c.figure + u"-token window · summarizes older turns past "_s));
        EXPECT_TRUE(windowLine(big).endsWith(u" (orange) · estimated from text"_s));
        // Dollars keep their point whatever the locale.
        EXPECT_EQ(money(1234.5), u"$1234.50"_s);
    }
    QLocale::setDefault(saved);
}

TEST(StatsCardsTest, UsageFiguresAndLinks)
{
    using namespace StatsCards;
    struct Case {
        std::optional<double> balance;
        ColorRole color;
        bool nearlyOut;
    };
    // Each limit belongs to the band above it: 0.5 is already orange, 5 already green, and 10 no
    // longer nearly out. Colour and warning use different limits, so from 5 up to 10 a balance is
    // green and still nearly out. An unknown balance gives neither a colour of alarm nor a
    // warning.
    const Case cases[] = {
        {std::nullopt, ColorRole::secondary, false},
        {0.49, ColorRole::red, true},
        {0.5, ColorRole::orange, true},
        {4.99, ColorRole::orange, true},
        {5, ColorRole::green, true},
        {9.99, ColorRole::green, true},
        {10, ColorRole::green, false},
    };
    const QString topUp = CreditThresholds::topUpURL().toString();
    for (const Case &c : cases) {
        // The -1 only labels the case without a balance in failure messages.
        SCOPED_TRACE(c.balance.value_or(-1));
        EXPECT_EQ(creditColor(c.balance), c.color);
        EXPECT_EQ(isNearlyOut(c.balance), c.nearlyOut);
        UsageStats stats;
        stats.accountBalance = c.balance;
        stats.manageURL = u"https://openrouter.ai/settings/keys"_s;
        const QList<Link> shown = links(stats, topUp);
        ASSERT_EQ(shown.size(), 2);
        // The first link is the one that gains emphasis when the credit is nearly out.
        EXPECT_EQ(shown[0].emphasized, c.nearlyOut);
    }
    EXPECT_TRUE(balanceHelp(topUp).endsWith(u" Top up at openrouter.ai/settings/credits."_s));

    UsageStats stats;
    // No limit is set although a remaining amount is, so the limit row reads "unlimited" while the
    // remaining row still shows its 8.50. The two are formatted independently.
    stats.usage = 1.5;
    stats.limitRemaining = 8.5;
    const QList<Figure> rows = figures(stats);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].value, u"$1.50"_s);
    EXPECT_EQ(rows[1].value, u"unlimited"_s);
    EXPECT_TRUE(rows[1].help.endsWith(u"This key is set to unlimited."_s));
    EXPECT_EQ(rows[2].help, u"You have $8.50 left before this key hits its spending limit."_s);

    // Only web addresses become links: another scheme is left out, as an
    // address that does not parse is.
    for (const QString &bad : {u"javascript:alert(1)"_s, u"file:///etc/passwd"_s, u"not a url"_s, u""_s,
                               u"ftp://example.com/x"_s, u"https://"_s}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(webLink(bad), std::nullopt);
        stats.manageURL = bad;
        // Dropping the bad address leaves one link, the top-up.
        EXPECT_EQ(links(stats, topUp).size(), 1);
    }
    // The scheme is recognised whatever its case.
    EXPECT_EQ(webLink(u"HTTP://example.com/keys"_s), QUrl(u"HTTP://example.com/keys"_s));
}
