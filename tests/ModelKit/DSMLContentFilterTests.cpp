/*
 * Feeds replies to a streaming filter that lets text through until the DSML marker appears, then
 * keeps the marker and what follows it out of the shown text. The tables compare what feed()
 * returns per delta, what finish() adds once the stream is over, and what held() and inBlock()
 * report afterwards. The last test runs replies whole and cut into single characters, so the
 * result must not depend on where a delta ends.
 */
#include "ModelKit/DSMLContentFilter.h"

#include "ModelKit/DSMLToolCallParser.h"
#include "ModelKit/GLMToolCallParser.h"

#include "RecoveredCalls.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

const QString M = DSMLToolCallParser::marker.toString();

TEST(DSMLContentFilter, PartialPrefixOverlap)
{
    struct Case {
        QString text;
        QStringView marker;
        qsizetype expected;
    };
    const QStringView dsml = DSMLToolCallParser::marker;
    const QStringView block = GLMToolCallParser::marker;
    // The expected number is the length in QChars of the longest end of the text that could still
    // grow into the marker. "Hello <｜DSM" ends in five such characters: the bracket, the
    // full-width bar, D, S and M. In "<<" just the last bracket can begin the marker, hence 1.
    const std::vector<Case> cases{
        {u"Hello <"_s, dsml, 1},
        {u"Hello <\uFF5CDSM"_s, dsml, 5},
        {u"<\uFF5CDSML"_s, dsml, 6},
        {M, dsml, 0}, // the whole marker never counts
        {u"<|DSM"_s, dsml, 0},
        {u"plain"_s, dsml, 0},
        {u""_s, dsml, 0},
        {u"hi <tool"_s, block, 5},
        {u"<tool_call"_s, block, 10},
        {u"<<"_s, block, 1},
        {u"<tool_call>"_s, block, 0},
        {u"a<"_s, block, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DSMLContentFilter::partialPrefixOverlap(c.text, c.marker), c.expected) << c.text.toStdString();
}

TEST(DSMLContentFilter, ReleasesUpToTheMarkerAndCapturesTheRest)
{
    struct Case {
        const char *what;
        QStringList deltas;
        QStringList released; // one per delta
        QString atFinish;
        QString held;
    };
    // In the false start, "a <" gives "a " and keeps the bracket. The next delta turns it into
    // "<b", which cannot begin the marker, so the bracket comes out in front of "b> c".
    const std::vector<Case> cases{
        {"a marker split over three deltas",
         {u"Sure, reading it. <"_s, u"\uFF5CDS"_s, u"ML\uFF5Cinvoke name=\"read_file\">"_s, u"</"_s},
         {u"Sure, reading it. "_s, u""_s, u""_s, u""_s},
         u""_s,
         M + u"invoke name=\"read_file\"></"_s},
        {"a partial marker at the end is released",
         {u"Result: <\uFF5CDSML"_s},
         {u"Result: "_s},
         u"<\uFF5CDSML"_s,
         u""_s},
        {"a false start is released once it cannot be the marker",
         {u"a <"_s, u"b> c"_s},
         {u"a "_s, u"<b> c"_s},
         u""_s,
         u""_s},
        {"nothing after the marker is ever released",
         {u"x"_s + M + u"invoke"_s, u" more text"_s},
         {u"x"_s, u""_s},
         u""_s,
         M + u"invoke more text"_s},
    };
    for (const auto &c : cases) {
        DSMLContentFilter filter;
        for (qsizetype i = 0; i < c.deltas.size(); ++i)
            EXPECT_EQ(filter.feed(c.deltas.at(i)), c.released.at(i)) << c.what << ", delta " << i;
        EXPECT_EQ(filter.finish(), c.atFinish) << c.what;
        // Read after finish(), because a partial marker is settled there: it goes out as text and
        // leaves nothing held.
        EXPECT_EQ(filter.held(), c.held) << c.what;
        EXPECT_EQ(filter.inBlock(), !c.held.isEmpty()) << c.what;
    }
}

// Fed one character at a time, the filter shows and captures exactly what it
// does when the reply comes as one delta.
TEST(DSMLContentFilter, OneCharacterAtATimeMatchesOneChunk)
{
    const QStringList replies{
        u"Plain answer with no markup at all."_s,
        u"Ends with a partial marker <\uFF5CDS"_s,
        u"Brackets < and <\uFF5C and <\uFF5CDSM that never complete, \U0001F600 emoji."_s,
        u"Let me run it.\n\n"_s + M + u"function_calls>\n"_s + M + u"invoke name=\"bash\">\n"_s + M
            + u"parameter name=\"command\" string=\"true\">ls</"_s + M + u"parameter>\n</"_s + M + u"invoke>\n</"_s + M
            + u"function_calls>"_s,
        u"```\n"_s + M + u"invoke name=\"bash\">\n```\nthen text after the fence"_s,
        M + u"invoke at the very start"_s,
    };
    for (const QString &reply : replies) {
        DSMLContentFilter whole;
        QString wholeShown = whole.feed(reply);
        wholeShown += whole.finish();

        DSMLContentFilter stepwise;
        QString shown;
        // A QChar is one UTF-16 unit, so the emoji reaches the filter as two halves in separate
        // deltas.
        for (const QChar c : reply)
            shown += stepwise.feed(QString(c));
        shown += stepwise.finish();

        EXPECT_EQ(shown, wholeShown) << reply.toStdString();
        EXPECT_EQ(stepwise.held(), whole.held()) << reply.toStdString();
        EXPECT_EQ(stepwise.inBlock(), whole.inBlock()) << reply.toStdString();
        // Shown and captured text must add up to the reply, so nothing is lost or doubled.
        EXPECT_EQ(wholeShown + whole.held(), reply) << reply.toStdString();
    }
}

} // namespace
