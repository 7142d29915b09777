#include "ModelKit/TextSanitizer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

const QString frame = u"\U0001F5BC\uFE0F"_s;

TEST(TextSanitizer, StripsInlineImages)
{
    struct Case {
        const char *what;
        QString input;
        QString expected;
    };
    const std::vector<Case> cases{
        {"plain text", u"Nothing to see here (really)."_s, u"Nothing to see here (really)."_s},
        {"markdown image with alt text", u"Here is the chart ![Revenue by month](data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==) as asked."_s,
         u"Here is the chart "_s + frame + u" Revenue by month as asked."_s},
        {"empty alt text cut off at the end", u"![](data:image/png;base64,iVBORw0KGgoAAAA"_s, frame + u" "_s},
        {"two images keep the text between them",
         u"![a](data:image/png;base64,AAAA) and then ![b](data:image/jpeg;base64,/9j/) done"_s,
         frame + u" a and then "_s + frame + u" b done"_s},
        {"white space before the target", u"![x](  \n data:image/gif;base64,R0lGOD)"_s, frame + u" x"_s},
        {"alt text with replacement metacharacters", uR"(![cost $5 \1 & $0](data:image/png;base64,AA))"_s,
         frame + uR"( cost $5 \1 & $0)"_s},
        {"bare base64 data URL", u"before data:image/jpeg;base64,/9j/4AAQSkZJRg== after"_s,
         u"before (image omitted) after"_s},
        {"data URL glued to a word", u"xdata:image/webp;base64,UklGR"_s, u"x(image omitted)"_s},
        {"URL-encoded SVG outside markdown", u"icon: data:image/svg+xml,%3Csvg%20xmlns%3D%22%22%3E"_s,
         u"icon: data:image/svg+xml,%3Csvg%20xmlns%3D%22%22%3E"_s},
        {"markdown image with an ordinary URL", u"![logo](https://example.com/logo.png) data:image"_s,
         u"![logo](https://example.com/logo.png) data:image"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextSanitizer::stripInlineImages(c.input), c.expected) << c.what;
}

TEST(TextSanitizer, DetectsInlineImageData)
{
    struct Case {
        QString input;
        bool expected;
    };
    const std::vector<Case> cases{
        {u"data:image/png;base64,AAAA"_s, true},
        {u"glued:data:image/png;base64,"_s, true},
        {u"prefixdata:image/svg+xml;base64,PHN2Zz4="_s, true},
        {u"only the type data:image/png"_s, false},
        {u"data:image/svg+xml,%3Csvg%3E"_s, false},
        {u"DATA:IMAGE/PNG;BASE64,AAAA"_s, false},
        {u""_s, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextSanitizer::containsInlineImageData(c.input), c.expected) << c.input.toStdString();
}

} // namespace
