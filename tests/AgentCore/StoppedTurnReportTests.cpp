/*
 * Pins the exact text shown when a turn is stopped, including its blank lines and punctuation.
 * Each test fills a `Snapshot` with a few fields and compares the rendered message, so the cases
 * also show which sections drop out when their field is unset. A change of wording has to be made
 * here as well.
 */
#include "AgentCore/StoppedTurnReport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::StoppedTurnReport;

namespace {

// Ends every message, so the full comparisons below append it to the part that varies.
const QString closing = u"Any completed file edits are saved. What next — reply **continue** to pick up where I left "
                        u"off, point me in a new direction, or `/clear` to start fresh."_s;

// Rounding comes before the split into minutes: 59.5 becomes 60 and gives "1m 00s", not "60s".
// Minutes are not carried into hours (3725 = 62 * 60 + 5), and a negative time reads as zero.
TEST(StoppedTurnReport, FormatElapsed)
{
    const QList<std::pair<double, QString>> cases{
        {59.4, u"59s"_s}, {59.5, u"1m 00s"_s}, {125, u"2m 05s"_s}, {3725, u"62m 05s"_s}, {-3, u"0s"_s}, {0, u"0s"_s}};
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(formatElapsed(seconds), text) << seconds;
}

TEST(StoppedTurnReport, Render)
{
    EXPECT_EQ(render(Snapshot{}), u"⏹ **Stopped.** I halted the current turn.\n\n"_s + closing);
    // A time that rounds to zero seconds is left out entirely, rather than shown as "after 0s".
    EXPECT_EQ(render(Snapshot{.elapsed = 0.4}), render(Snapshot{}));
    EXPECT_TRUE(render(Snapshot{.elapsed = 1.0}).startsWith(u"⏹ **Stopped.** I halted the current turn after 1s.\n\n"_s));

    const Snapshot plan{.activityLine = u"  reading files"_s, .todosDone = 1, .todosTotal = 3,
                        .inProgressTodos = {u"a"_s, u"b"_s}};
    EXPECT_EQ(render(plan), u"⏹ **Stopped.** I halted the current turn.\n\n  reading files\n\n**Plan:** 1/3 steps "
                            u"done — in progress: “a”, “b”\n\n"_s + closing);
    // Without a total there is no plan line, even if a step is marked as in progress.
    EXPECT_EQ(render(Snapshot{.todosTotal = 0, .inProgressTodos = {u"a"_s}}), render(Snapshot{}));

    // With sub-agents present the activity line is dropped. An agent's own last activity is
    // trimmed, and one holding only white space is left out. Only `a` and `b` carry the writer
    // flag, so only they appear in the warning.
    const Snapshot agents{.subagents = {{u"a"_s, u"t1"_s, u" \n"_s, true}, {u"b"_s, u"t2"_s, u" busy "_s, true},
                                        {u"c"_s, u"t3"_s, {}, false}},
                          .activityLine = u"hidden"_s};
    EXPECT_EQ(render(agents), u"⏹ **Stopped.** I halted the current turn.\n\n**Sub-agents interrupted (3):**\n"
                              u"- `a` — t1\n- `b` — t2 _(was: busy)_\n- `c` — t3\n\n"
                              u"⚠️ Uncommitted changes from writer sub-agents **a, b** were discarded with their "
                              u"isolated worktree.\n\n"_s + closing);
    const Snapshot one{.subagents = {{u"w"_s, u"t"_s, {}, true}}};
    EXPECT_TRUE(render(one).contains(u"writer sub-agent **w**"_s));

    // Kept branches are named instead of discarded changes, with or without running writers.
    const Snapshot kept{.subagents = {{u"w"_s, u"t"_s, {}, true}}, .keptBranches = {u"pellox/sa-1"_s}};
    EXPECT_EQ(render(kept), u"⏹ **Stopped.** I halted the current turn.\n\n**Sub-agents interrupted (1):**\n"
                            u"- `w` — t\n\nUnapplied sub-agent changes were committed and kept on branch "
                            u"`pellox/sa-1` (recover with `git switch pellox/sa-1`).\n\n"_s + closing);
    // Several branches are all named, but the recovery command uses the first.
    const Snapshot keptOnly{.activityLine = u"Was reading."_s, .keptBranches = {u"pellox/a"_s, u"pellox/b"_s}};
    EXPECT_EQ(render(keptOnly), u"⏹ **Stopped.** I halted the current turn.\n\nWas reading.\n\n"
                                u"Unapplied sub-agent changes were committed and kept on branches `pellox/a`, "
                                u"`pellox/b` (recover with `git switch pellox/a`).\n\n"_s + closing);
}

} // namespace
