/*
 * Checks the text put before an agent's task and the reading of a question back out of a reply.
 * The preamble tells the agent to answer with a NEEDS_INPUT line when it must ask, and
 * pendingQuestion looks for that marker, so the two must agree on its spelling.
 */
#include "ExternalAgentKit/ExternalAgentInput.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

TEST(ExternalAgentInput, PreambleAndFraming)
{
    const QString &preamble = ExternalAgentInput::protocolPreamble();
    EXPECT_EQ(preamble.count(u'\n'), 2);
    EXPECT_FALSE(preamble.endsWith(u'\n'));
    EXPECT_TRUE(preamble.startsWith(u"You are running non-interactively on behalf of a user, through pellox."_s));
    EXPECT_TRUE(preamble.contains(u" make \u2014 ambiguous"_s));
    EXPECT_TRUE(preamble.contains(u"want \u2014 do NOT guess"_s));
    EXPECT_TRUE(preamble.contains(u"reply exactly:\nNEEDS_INPUT: <one clear, concise question>\npellox relays"_s));
    EXPECT_TRUE(preamble.endsWith(u"just do it and never emit that line."_s));
    // An empty task still gets the preamble and the blank line; the task text is appended
    // unchanged, its final newline included.
    EXPECT_EQ(ExternalAgentInput::framedTask({}), preamble + u"\n\n"_s);
    EXPECT_EQ(ExternalAgentInput::framedTask(u"Fix the bug.\n"_s), preamble + u"\n\nFix the bug.\n"_s);
}

TEST(ExternalAgentInput, PendingQuestionTakesTheLastMarkerLine)
{
    // The marker counts at the start of a line, after optional spaces or tabs, in capitals. A
    // marker with nothing after it is passed over, so "kept?" survives the blank one below it.
    const struct {
        QString message;
        std::optional<QString> question;
    } cases[] = {
        {u"Done.\nNEEDS_INPUT: Which database should I use?"_s, u"Which database should I use?"_s},
        {u"   NEEDS_INPUT:    Keep the old API?   "_s, u"Keep the old API?"_s},
        {u"\t NEEDS_INPUT:\tTabs?\t"_s, u"Tabs?"_s},
        {u"NEEDS_INPUT:"_s, std::nullopt},
        {u"NEEDS_INPUT: first?\nmore text\nNEEDS_INPUT: second?"_s, u"second?"_s},
        {u"NEEDS_INPUT: kept?\nNEEDS_INPUT:   "_s, u"kept?"_s},
        {u"NEEDS_INPUT: windows line\r"_s, u"windows line\r"_s}, // only spaces and tabs are trimmed
        {u"needs_input: x"_s, std::nullopt},
        {u"Reply with NEEDS_INPUT: x"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(ExternalAgentInput::pendingQuestion(c.message), c.question);
    }
}

} // namespace
} // namespace pellox
