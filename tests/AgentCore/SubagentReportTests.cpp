/*
 * Checks the path a sub-agent's outcome takes: free text or JSON becomes a SubagentReport, a
 * SubagentResult wraps the report with errors and file changes and renders a digest, and
 * SubagentLaneReducer folds progress events into a list of lanes. Reading comes in two strengths:
 * parse and salvage tolerate odd input and return an optional, while the fromJson functions throw
 * DecodeError. The reducer takes the current lanes and returns new ones, so the tests feed each
 * returned list into the next call. The expected strings pin exact spacing and line ends, so a
 * change to the rendering has to be matched here.
 */
#include "AgentCore/SubagentLane.h"
#include "AgentCore/SubagentReport.h"
#include "AgentCore/SubagentResult.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using Status = SubagentReport::Status;

namespace {

TEST(SubagentReport, StatusWords)
{
    // Words match without regard to case or to surrounding spaces and tabs, and an absent, empty
    // or unknown word counts as completed. A trailing newline is not stripped: "failed\n" is
    // therefore an unknown word and gives completed, while "\tfail " gives failed.
    const QList<std::pair<std::optional<QString>, Status>> cases = {
        {u" done"_s, Status::completed},         {u"NEEDS-APPROVAL"_s, Status::needsApproval},
        {u"Blocked"_s, Status::needsApproval},   {u"partially"_s, Status::partial},
        {u"error"_s, Status::failed},            {u""_s, Status::completed},
        {u"weird"_s, Status::completed},         {std::nullopt, Status::completed},
        {u"failed\n"_s, Status::completed},      {u"\tfail "_s, Status::failed},
    };
    for (const auto &[word, status] : cases)
        EXPECT_EQ(SubagentReport::parseStatus(word), status) << word.value_or(u"(none)"_s).toStdString();
}

TEST(SubagentReport, ParseIsLenient)
{
    // Text that is not JSON, or whose top level is not an object, yields no report at all; an
    // empty object yields a default one.
    EXPECT_FALSE(SubagentReport::parse(u"not json"_s));
    EXPECT_FALSE(SubagentReport::parse(u"[1]"_s));
    EXPECT_EQ(SubagentReport::parse(u"{}"_s), SubagentReport{});
    // A status of the wrong type is handled like an absent one instead of rejecting the whole
    // report.
    EXPECT_EQ(SubagentReport::parse(u"{\"status\":3}"_s)->status, Status::completed);
    // A scalar such as 42 is turned into text, but an object in the same place is dropped and
    // leaves the summary empty.
    EXPECT_EQ(SubagentReport::parse(u"{\"summary\":42}"_s)->summary, u"42"_s);
    EXPECT_EQ(SubagentReport::parse(u"{\"summary\":{\"a\":1}}"_s)->summary, u""_s);
    EXPECT_EQ(SubagentReport::parse(u"{\"summary\":\"  hi \\n\"}"_s)->summary, u"hi"_s);
    // A lone string stands for a one-item list, unless it is empty.
    EXPECT_EQ(SubagentReport::parse(u"{\"findings\":\"one\"}"_s)->findings, QStringList{u"one"_s});
    EXPECT_EQ(SubagentReport::parse(u"{\"findings\":\"\"}"_s)->findings, QStringList());
    // Of the seven elements three survive: the plain string, the "text" member of an object, and
    // an object without "text" as compact JSON. The empty string, the number, null and the nested
    // array are skipped.
    EXPECT_EQ(SubagentReport::parse(
                  u"{\"findings\":[\"s\",\"\",3,{\"text\":\"t\"},{\"other\":1},null,[\"x\"]]}"_s)->findings,
              (QStringList{u"s"_s, u"t"_s, u"{\"other\":1}"_s}));
    EXPECT_EQ(SubagentReport::parse(u"{\"follow_ups\":[\"a\"]}"_s)->followups, QStringList{u"a"_s});
    // The presence of "followups" decides, not its value: even a null there keeps the "follow_ups"
    // spelling from being read.
    EXPECT_EQ(SubagentReport::parse(u"{\"followups\":null,\"follow_ups\":[\"a\"]}"_s)->followups, QStringList());
}

TEST(SubagentReport, SalvageFindsTheReportInFreeText)
{
    // The object is found by matching braces, and braces or escaped quotes inside a JSON string
    // must not count, as the "a } \" { b" case shows. In the "open" case the first brace is never
    // balanced, and the complete object after it is not tried instead. An object with neither
    // summary nor findings is no report.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {u"```json\n{\"summary\":\"fenced\"}\n```"_s, u"fenced"_s},
        {u"Here it is:\n\n{\"summary\":\"between\"}\n\nThat is all."_s, u"between"_s},
        {u"{\"summary\":\"first\"} and then prose"_s, u"first"_s},
        {u"x {\"summary\":\"a } \\\" { b\"} y"_s, u"a } \" { b"_s},
        {u"x {\"summary\":\"open\" ... {\"summary\":\"later\"}"_s, std::nullopt},
        {u"{\"summary\":\"\",\"findings\":[]}"_s, std::nullopt},
        {u"no object"_s, std::nullopt},
    };
    for (const auto &[text, summary] : cases) {
        const auto report = SubagentReport::salvage(text);
        // Comparing optionals keeps "no report" distinct from a report whose summary is empty.
        EXPECT_EQ(report ? std::optional(report->summary) : std::nullopt, summary) << text.toStdString();
    }
}

TEST(SubagentReport, StrictJsonRoundTrip)
{
    const SubagentReport report{Status::needsApproval, u"s"_s, {u"f"_s}, {u"u"_s}};
    EXPECT_EQ(SubagentReport::fromJson(report.toJson()), report);
    QJsonObject missing = report.toJson();
    missing.remove(u"followups"_s);
    EXPECT_THROW(SubagentReport::fromJson(missing), DecodeError);
    QJsonObject unknown = report.toJson();
    // The lenient parser would take "done" as completed; the strict reader accepts no such
    // synonym.
    unknown[u"status"_s] = u"done"_s;
    EXPECT_THROW(SubagentReport::fromJson(unknown), DecodeError);
}

TEST(SubagentResult, StatusAndSuccess)
{
    SubagentResult result;
    // With neither a report nor a hard error the outcome is unknown, which counts as partial
    // rather than as success.
    EXPECT_EQ(result.status(), Status::partial);
    EXPECT_FALSE(result.succeeded());
    result.hardErrors = {u"boom"_s};
    EXPECT_EQ(result.status(), Status::failed);
    // Once a report exists its status outranks the hard errors, so "boom" no longer makes the
    // result failed, and below it even succeeds with that error still recorded.
    result.report = SubagentReport{.status = Status::needsApproval};
    EXPECT_EQ(result.status(), Status::needsApproval);
    EXPECT_FALSE(result.succeeded());
    result.report->status = Status::completed;
    EXPECT_TRUE(result.succeeded());
    result.recoverableErrors = {u"soft"_s};
    // Hard errors come before recoverable ones; the digest and its readers see them in that order.
    EXPECT_EQ(result.errors(), (QStringList{u"boom"_s, u"soft"_s}));
}

TEST(SubagentResult, CoalesceAndCompactDiff)
{
    using Kind = ChangePreview::Kind;
    // Edits to one path merge into a single entry at the position of its first edit, with the
    // first kind and old text and the last new text. So a.txt goes 1 to 2 to 3 to 4 and ends as 1
    // to 4, and b.txt stays a create although a modify followed.
    const QList<ChangePreview> edits = {
        {u"a.txt"_s, Kind::modify, u"1\n"_s, u"2\n"_s}, {u"b.txt"_s, Kind::create, u""_s, u"x\n"_s},
        {u"a.txt"_s, Kind::modify, u"2\n"_s, u"3\n"_s}, {u"b.txt"_s, Kind::modify, u"x\n"_s, u"y\n"_s},
        {u"a.txt"_s, Kind::modify, u"3\n"_s, u"4\n"_s},
    };
    EXPECT_EQ(SubagentResult::coalesce(edits), (QList<ChangePreview>{{u"a.txt"_s, Kind::modify, u"1\n"_s, u"4\n"_s},
                                                                     {u"b.txt"_s, Kind::create, u""_s, u"y\n"_s}}));

    QStringList thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append(u"line %1"_s.arg(i));
    const ChangePreview created(u"n.txt"_s, Kind::create, u""_s, thirty.join(u'\n'));
    const QStringList rows = SubagentResult::compactDiff(created, 24).split(u'\n', Qt::SkipEmptyParts);
    // Thirty added lines against a limit of 24 give 24 rows plus one marker for the 6 left over,
    // 25 in all. The assertion stops the test before first() and last() could run on an empty
    // list.
    ASSERT_EQ(rows.size(), 25);
    EXPECT_EQ(rows.first(), u"    + line 0"_s);
    EXPECT_EQ(rows.last(), u"    … 6 more line(s)"_s);
    // Exactly 24 lines fit the limit, so no marker is added; 24 newlines also show that each row
    // ends with one.
    EXPECT_EQ(SubagentResult::compactDiff(ChangePreview(u"n"_s, Kind::create, u""_s, thirty.mid(0, 24).join(u'\n')), 24)
                  .count(u'\n'),
              24);
    // Text ending in a newline splits into a last empty line, so "a\nb\n" counts as 3 unchanged
    // lines, not 2.
    EXPECT_EQ(SubagentResult::compactDiff(ChangePreview(u"s"_s, Kind::modify, u"a\nb\n"_s, u"a\nb\n"_s), 24),
              u"    ⋯ 3 unchanged\n"_s);
    EXPECT_EQ(SubagentResult::compactDiff(ChangePreview(u"e"_s, Kind::modify, u""_s, u""_s), 24), u""_s);
    // The same empty last line appears here as a context row made of six spaces.
    EXPECT_EQ(SubagentResult::compactDiff(ChangePreview(u"m"_s, Kind::modify, u"a\nb\n"_s, u"a\nc\n"_s), 24),
              u"      a\n    - b\n    + c\n      \n"_s);
}

TEST(SubagentResult, DigestText)
{
    SubagentResult result;
    result.runID = u"sub2-engineer"_s;
    result.name = u"engineer"_s;
    result.task = u"Fix it"_s;
    result.report = SubagentReport{Status::completed, u"Fixed the bug."_s, {u"a.cpp:3 off by one"_s}, {u"add a test"_s}};
    result.filesChanged = {ChangePreview(u"a.cpp"_s, ChangePreview::Kind::modify, u"x\ny\n"_s, u"x\nz\n"_s)};
    result.toolCalls = 4;
    result.model = u"m1"_s;
    result.worktree = u"/repo/.pellox/worktrees/sa-sub2-engineer-ABCDEF"_s;
    // a.cpp is also in filesChanged and must be listed once, with its diff. The other path is
    // known from the worktree alone, so the digest shows its name without a diff.
    result.worktreeChanges = {u"a.cpp"_s, u"made-by-bash.txt"_s};
    result.hardErrors = {u"stream broke"_s};
    result.recoverableErrors = {u"no such file"_s};
    EXPECT_EQ(result.digestText(),
              u"### Sub-agent `engineer` — completed _(model m1 · 4 tool call(s))_\n"
              "Task: Fix it\n"
              "Summary: Fixed the bug.\n"
              "Findings:\n"
              "- a.cpp:3 off by one\n"
              "Follow-ups:\n"
              "- add a test\n"
              "Changed files (in an isolated worktree — apply with `apply_subagent_changes` run_id=sub2-engineer):\n"
              "  ✎ a.cpp\n"
              "      x\n"
              "    - y\n"
              "    + z\n"
              "      \n"
              "  ✎ made-by-bash.txt\n"
              "Errors: 1 (e.g. stream broke)\n"
              "Recoverable tool errors (the sub-agent hit these and continued): 1 (e.g. no such file)"_s);

    // Without a report the status falls back to partial and finalText serves as the summary. With
    // no worktree set, the heading says the files were changed in place and gives no apply hint.
    SubagentResult direct;
    direct.name = u"w"_s;
    direct.task = QString(400, u't');
    direct.finalText = u"final words"_s;
    direct.filesChanged = {ChangePreview(u"new.txt"_s, ChangePreview::Kind::create, u""_s, u"hi"_s)};
    EXPECT_EQ(direct.digestText(), u"### Sub-agent `w` — partial _(model n/a · 0 tool call(s))_\nTask: "_s
                                       + QString(400, u't') + u"\nSummary: final words\n"_s
                                       + u"Changed files (made directly in the workspace):\n  ＋ new.txt\n    + hi"_s);
    // The task limit is 400 characters: exactly 400 passed untouched above, and this 401st brings
    // the truncation note.
    direct.task += u't';
    direct.finalText.clear();
    direct.filesChanged.clear();
    EXPECT_EQ(direct.digestText(), u"### Sub-agent `w` — partial _(model n/a · 0 tool call(s))_\nTask: "_s
                                       + QString(400, u't') + u"… [task truncated — you wrote the rest]\n"_s
                                       + u"Summary: (no summary returned)"_s);
}

SubagentProgress started(const QString &runID)
{
    return {SubagentProgress::Started{runID, u"explore"_s, u"look"_s, u"m"_s, ModelTier::advanced}};
}

SubagentProgress activity(const QString &runID, const QString &line)
{
    return {SubagentProgress::Activity{runID, line}};
}

SubagentProgress finished(const QString &runID, std::optional<SubagentReport> report, QStringList hardErrors = {},
                          QString finalText = {})
{
    SubagentResult result;
    result.runID = runID;
    result.report = std::move(report);
    result.hardErrors = std::move(hardErrors);
    result.finalText = std::move(finalText);
    // Differs on purpose from the 3 calls counted from activity lines below, so that the test can
    // tell which number wins.
    result.toolCalls = 5;
    return {SubagentProgress::Finished{result}};
}

TEST(SubagentLaneReducer, FoldsEvents)
{
    const QDateTime first = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    auto lanes = SubagentLaneReducer::apply(started(u"sub1-explore"_s), {}, first);
    // A repeated start for the same run adds no second lane and does not move the start time.
    lanes = SubagentLaneReducer::apply(started(u"sub1-explore"_s), lanes, first.addSecs(5));
    ASSERT_EQ(lanes.size(), 1);
    EXPECT_EQ(lanes[0].startedAt, first);
    EXPECT_EQ(lanes[0].phase, SubagentLane::Phase::running);
    // Events for an unknown run leave the lanes as they were; they don't create one.
    EXPECT_EQ(SubagentLaneReducer::apply(activity(u"none"_s, u"x"_s), lanes), lanes);
    EXPECT_EQ(SubagentLaneReducer::apply(finished(u"none"_s, std::nullopt), lanes), lanes);

    // Lines that begin with the arrow count as tool calls, here 3 of 5; the others become
    // narration. Trace ids run from 0 to 4.
    for (const QString &line : {u"→ read_file"_s, u"thinking"_s, u"→ glob"_s, u"more"_s, u"→ search {}"_s})
        lanes = SubagentLaneReducer::apply(activity(u"sub1-explore"_s, line), lanes);
    EXPECT_EQ(lanes[0].toolCalls, 3);
    EXPECT_EQ(lanes[0].lastActivity, u"→ search {}"_s);
    EXPECT_EQ(lanes[0].trace[1], (SubagentTraceEntry{1, SubagentTraceEntry::Kind::narration, u"thinking"_s}));
    // 5 + 46 makes 51 entries with ids 0 to 50. The trace holds 50, so the oldest, id 0, is
    // dropped.
    for (int i = 0; i < 46; ++i)
        lanes = SubagentLaneReducer::apply(activity(u"sub1-explore"_s, u"n"_s), lanes);
    ASSERT_EQ(lanes[0].trace.size(), 50);
    EXPECT_EQ(lanes[0].trace.first().id, 1);
    EXPECT_EQ(lanes[0].trace.last().id, 50);
    // Ids keep counting after the cap is reached. An id taken from the list size would be 50 again
    // and clash with the entry before it.
    lanes = SubagentLaneReducer::apply(activity(u"sub1-explore"_s, u"n"_s), lanes);
    EXPECT_EQ(lanes[0].trace.last().id, 51);

    struct Case {
        std::optional<SubagentReport> report;
        QStringList hardErrors;
        SubagentLane::Phase phase;
        QString summary;
    };
    // The lane phase follows the result's status, with needsApproval shown as partial. An empty or
    // absent report summary is replaced by the final text.
    const QList<Case> cases = {
        {SubagentReport{Status::needsApproval, u"s"_s, {}, {}}, {}, SubagentLane::Phase::partial, u"s"_s},
        {SubagentReport{Status::completed, u""_s, {}, {}}, {}, SubagentLane::Phase::completed, u"final"_s},
        {std::nullopt, {}, SubagentLane::Phase::partial, u"final"_s},
        {std::nullopt, {u"e"_s}, SubagentLane::Phase::failed, u"final"_s},
        {SubagentReport{Status::failed, u"f"_s, {}, {}}, {}, SubagentLane::Phase::failed, u"f"_s},
    };
    for (const Case &c : cases) {
        // The outcome goes into a separate variable, so each case starts from the same running
        // lane.
        const auto done = SubagentLaneReducer::apply(finished(u"sub1-explore"_s, c.report, c.hardErrors, u"final"_s), lanes);
        EXPECT_EQ(done[0].phase, c.phase);
        // The total in the finished event replaces the 3 counted while running.
        EXPECT_EQ(done[0].toolCalls, 5);
        EXPECT_EQ(done[0].summary, c.summary);
    }

    auto two = SubagentLaneReducer::apply(started(u"sub2-x"_s), lanes);
    // One lane is left running and one is already done: finalize turns the first into partial and
    // must not touch the second.
    two[1].phase = SubagentLane::Phase::completed;
    const auto closed = SubagentLaneReducer::finalize(two);
    EXPECT_EQ(closed[0].phase, SubagentLane::Phase::partial);
    EXPECT_EQ(closed[1].phase, SubagentLane::Phase::completed);
    EXPECT_TRUE(SubagentLaneReducer::finalize({}).isEmpty());
}

TEST(SubagentLane, LinesOfActivity)
{
    // The ellipsis goes in front and is not counted in the limit, so the result has 241
    // characters.
    EXPECT_EQ(SubagentProgress::activityLine(QString(300, u'x'), 240), u"…"_s + QString(240, u'x'));
    EXPECT_EQ(SubagentProgress::activityLine(u"  \n\t "_s, 240), u""_s);
    EXPECT_EQ(SubagentProgress::activityLine(u"a\n b\t\tc "_s, 240), u"a b c"_s);
    // Unicode spaces and line separators collapse like ASCII whitespace, which keeps the activity
    // on one line.
    EXPECT_EQ(SubagentProgress::activityLine(u"a\u00A0b\u2028c\u2029 d\u3000"_s, 240), u"a b c d"_s);
    EXPECT_EQ(SubagentProgress::toolMarkerLine(u"read_file"_s, u"{\u2028\"path\":\u00A0\"a\"\u2028}"_s, 220),
              u"\u2192 read_file { \"path\": \"a\" }"_s);
    // Empty arguments, whether "{}" or no text, leave just the arrow and the name.
    EXPECT_EQ(SubagentProgress::toolMarkerLine(u"glob"_s, u"{}"_s, 220), u"→ glob"_s);
    EXPECT_EQ(SubagentProgress::toolMarkerLine(u"glob"_s, u""_s, 220), u"→ glob"_s);
    EXPECT_EQ(SubagentProgress::toolMarkerLine(u"read_file"_s, u"{\n  \"path\": \"a\"\n}"_s, 220),
              u"→ read_file { \"path\": \"a\" }"_s);
    // Here the ellipsis goes at the end, and the limit of 220 covers the arguments alone, not the
    // arrow and name.
    EXPECT_EQ(SubagentProgress::toolMarkerLine(u"x"_s, QString(230, u'a'), 220), u"→ x "_s + QString(220, u'a') + u"…"_s);
}

TEST(SubagentLane, JsonRoundTripAndLegacyTrace)
{
    SubagentLane lane{.id = u"sub1-explore"_s,
                      .name = u"explore"_s,
                      .task = u"t"_s,
                      .model = u"m"_s,
                      .tier = ModelTier::frontier,
                      .phase = SubagentLane::Phase::partial,
                      .toolCalls = 2,
                      .lastActivity = u"→ glob"_s,
                      .summary = u"s"_s,
                      .trace = {{0, SubagentTraceEntry::Kind::tool, u"→ glob"_s}},
                      .startedAt = QDateTime(QDate(2026, 12, 17), QTime(7, 14, 5, 250), Qt::UTC)};
    const QJsonObject json = lane.toJson();
    // QJsonObject returns its keys sorted, so this list is alphabetical rather than in field
    // order.
    EXPECT_EQ(json.keys(), (QStringList{u"id"_s, u"lastActivity"_s, u"model"_s, u"name"_s, u"phase"_s, u"startedAt"_s,
                                        u"summary"_s, u"task"_s, u"tier"_s, u"toolCalls"_s, u"trace"_s}));
    EXPECT_EQ(json[u"tier"_s].toInt(), 4);
    // Seconds since 2001-01-01T00:00:00Z.
    EXPECT_DOUBLE_EQ(json[u"startedAt"_s].toDouble(), 819184445.25);
    EXPECT_EQ(SubagentLane::fromJson(json), lane);

    QJsonObject legacy = json;
    legacy.remove(u"trace"_s);
    // Two spaces separate the entries of the old single-string trace, while a single space stays
    // inside an entry. The trailing separator must not add an empty third entry, and ids are
    // assigned from 0.
    legacy[u"reasoningTrace"_s] = u"→ read_file {}  thinking hard  "_s;
    const SubagentLane fromLegacy = SubagentLane::fromJson(legacy);
    EXPECT_EQ(fromLegacy.trace, (QList<SubagentTraceEntry>{{0, SubagentTraceEntry::Kind::tool, u"→ read_file {}"_s},
                                                            {1, SubagentTraceEntry::Kind::narration, u"thinking hard"_s}}));
    EXPECT_FALSE(fromLegacy.toJson().contains(u"reasoningTrace"_s));
    // A legacy value that is not a string gives an empty trace instead of an error.
    legacy[u"reasoningTrace"_s] = 3;
    EXPECT_TRUE(SubagentLane::fromJson(legacy).trace.isEmpty());
    QJsonObject both = json;
    // When both keys are present the structured trace wins and the old string is ignored.
    both[u"reasoningTrace"_s] = u"ignored"_s;
    EXPECT_EQ(SubagentLane::fromJson(both).trace, lane.trace);

    // Unlike the lenient report parser, this reader converts nothing: an unknown phase word, a
    // tier given by name and a count given as a string all throw.
    for (const auto &[key, value] : QList<std::pair<QString, QJsonValue>>{
             {u"phase"_s, u"done"_s}, {u"tier"_s, u"frontier"_s}, {u"toolCalls"_s, u"2"_s}}) {
        QJsonObject bad = json;
        bad[key] = value;
        EXPECT_THROW(SubagentLane::fromJson(bad), DecodeError) << key.toStdString();
    }
    QJsonObject badKind = json;
    // The check reaches into the trace entries, so one unknown kind rejects the whole lane.
    badKind[u"trace"_s] = QJsonArray{QJsonObject{{u"id"_s, 0}, {u"kind"_s, u"other"_s}, {u"text"_s, u"x"_s}}};
    EXPECT_THROW(SubagentLane::fromJson(badKind), DecodeError);
    QJsonObject missing = json;
    missing.remove(u"summary"_s);
    EXPECT_THROW(SubagentLane::fromJson(missing), DecodeError);
}

} // namespace
