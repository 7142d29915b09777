#include "BoardKit/BoardRender.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

TEST(BoardRender, TruncateKeepsShortTextsAndCountsWhatItCuts)
{
    struct Case {
        QString text;
        qsizetype limit;
        QString expected;
    };
    const QString family = u"👨‍👩‍👧"_s; // one character of five code points
    const Case cases[] = {
        {u""_s, 0, u""_s},
        {u"abc"_s, 3, u"abc"_s},
        {u"abcd"_s, 3, u"abc…(1 more chars)"_s},
        {u"abc"_s, 0, u"…(3 more chars)"_s},
        {QString(250, u'x'), 200, QString(200, u'x') + u"…(50 more chars)"_s},
        // Characters are grapheme clusters: a family emoji and an accented letter count once.
        {family + family + u"e\u0301"_s, 3, family + family + u"e\u0301"_s},
        {family + family + u"e\u0301"_s, 1, family + u"…(2 more chars)"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoardRender::truncate(c.text, c.limit), c.expected) << c.text.toStdString() << " / " << c.limit;
}

} // namespace
