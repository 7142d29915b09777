#include "AgentCore/GraphemeCountCache.h"

#include "Support/Text.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

TEST(GraphemeCountCache, CountsCharactersAndFollowsChangedTexts)
{
    const QString combining = u"e\u0301"_s.repeated(300); // 300 characters of two code units each
    const QString crlf = u"\r\n"_s.repeated(300);
    const QString ascii(1000, u'a');
    for (const QString &text : {combining, crlf, ascii, u"short é\u0301"_s}) {
        EXPECT_EQ(GraphemeCountCache::count(text), Text::graphemeCount(text));
        EXPECT_EQ(GraphemeCountCache::count(text), Text::graphemeCount(text)); // remembered
    }

    // A copy changed after counting is a new text with its own count.
    QString copy = combining;
    EXPECT_EQ(GraphemeCountCache::count(copy), 300);
    copy.append(u"xyz"_s);
    EXPECT_EQ(GraphemeCountCache::count(copy), 303);
    copy.chop(10);
    EXPECT_EQ(GraphemeCountCache::count(copy), Text::graphemeCount(copy));
    EXPECT_EQ(GraphemeCountCache::count(combining), 300);

    // Texts over unowned data are counted each time.
    const QString raw = QString::fromRawData(ascii.constData(), 500);
    EXPECT_EQ(GraphemeCountCache::count(raw), 500);
    GraphemeCountCache::clear();
    EXPECT_EQ(GraphemeCountCache::count(combining), 300);
}

} // namespace
