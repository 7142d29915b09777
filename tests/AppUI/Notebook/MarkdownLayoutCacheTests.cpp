// The layouts a painting delegate keeps for its rows: measured once per width
// and text, the least recently used freed past the capacity, heights as a
// layout of their own gives them.
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Notebook/MarkdownLayout.h"
#include "AppUI/Notebook/MarkdownLayoutCache.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

const QString replyText = u"Three things changed:\n\n- the total, from 120 to 135\n- the due date\n\n"
                      "```python\nfor row in rows:\n    total += row.amount * row.rate\n```\n\nThe rest is as before."_s;

qreal freshHeight(const QString &markdown, qreal width)
{
    MarkdownLayout layout;
    layout.setWrapsCode(true);
    layout.setStyle(Kit::font(Kit::TextStyle::body), ColorScheme::light);
    layout.setWidth(width);
    layout.setMarkdown(markdown);
    return layout.height();
}

} // namespace

TEST(MarkdownLayoutCacheTest, TwoWidthsInTurnKeepTheShownLayoutAtItsWidth)
{
    MarkdownLayoutCache cache(8, true);
    const QUuid id = QUuid::createUuid();
    const QFont font = Kit::font(Kit::TextStyle::body);
    const std::shared_ptr<MarkdownLayout> shown = cache.layout(id, replyText, 400, font, ColorScheme::dark);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(cache.height(id, replyText, 120, font), freshHeight(replyText, 120));
        EXPECT_EQ(cache.height(id, replyText, 400, font), freshHeight(replyText, 400));
        EXPECT_EQ(cache.layout(id, replyText, 400, font, ColorScheme::dark), shown);
        // The narrow measure went into a layout aside: the shown one is untouched.
        EXPECT_EQ(shown->width(), 400);
        EXPECT_EQ(shown->scheme(), ColorScheme::dark);
    }
    // A changed text is measured again.
    const QString longer = replyText + u"\n\nOne more paragraph, long enough to wrap onto a second line at this width."_s;
    EXPECT_EQ(cache.height(id, longer, 120, font), freshHeight(longer, 120));
}

TEST(MarkdownLayoutCacheTest, PastItsCapacityTheLayoutUsedLongestAgoIsFreedAndItsHeightKept)
{
    MarkdownLayoutCache cache(4, true);
    const QFont font = Kit::font(Kit::TextStyle::body);
    QList<QUuid> ids;
    for (int i = 0; i < 10; ++i)
        ids.append(QUuid::createUuid());
    std::weak_ptr<MarkdownLayout> first = cache.layout(ids[0], replyText, 300, font, ColorScheme::light);
    for (int i = 1; i < 10; ++i) {
        cache.height(ids[i], replyText + QString::number(i), 300, font);
        // The first row is painted on and on: it stays.
        cache.layout(ids[0], replyText, 300, font, ColorScheme::light);
        EXPECT_LE(cache.size(), 4);
    }
    EXPECT_FALSE(first.expired());
    std::weak_ptr<MarkdownLayout> second = cache.layout(ids[1], replyText + u"1"_s, 300, font, ColorScheme::light);
    for (int i = 2; i < 10; ++i)
        cache.layout(ids[i], replyText + QString::number(i), 300, font, ColorScheme::light);
    EXPECT_TRUE(second.expired());
    // Freed rows keep their heights: measuring them lays nothing out.
    EXPECT_EQ(cache.lastHeight(ids[1]), freshHeight(replyText + u"1"_s, 300));
    EXPECT_EQ(cache.height(ids[1], replyText + u"1"_s, 300, font), freshHeight(replyText + u"1"_s, 300));
    EXPECT_TRUE(second.expired());
}
