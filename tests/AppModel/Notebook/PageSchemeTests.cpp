#include "AppModel/Notebook/PageScheme.h"

#include <gtest/gtest.h>

namespace pellox {
namespace {

using namespace Qt::StringLiterals;

TEST(PageScheme, DarkRulesAnswerToTheRootsClassAndElseToTheMediaQuery)
{
    const struct {
        QString css;
        QString expected;
    } cases[] = {
        {u"body{color:#000}@media (prefers-color-scheme: dark){body{color:#fff}.a b, .c{border:0}}p{x:y}"_s,
         u"body{color:#000}@media (prefers-color-scheme: dark){\n"
         "html:not(.px-light) body{color:#fff}\nhtml:not(.px-light) .a b,html:not(.px-light) .c{border:0}\n}\n"
         "html.px-dark body{color:#fff}\nhtml.px-dark .a b,html.px-dark .c{border:0}\np{x:y}"_s},
        // Spacing as written by hand; two blocks.
        {u"@media(prefers-color-scheme:dark) { i{a:b} }\n@media (prefers-color-scheme: dark){u{c:d}}"_s,
         u"@media (prefers-color-scheme: dark){\nhtml:not(.px-light) i{a:b}\n}\nhtml.px-dark i{a:b}\n\n"
         "@media (prefers-color-scheme: dark){\nhtml:not(.px-light) u{c:d}\n}\nhtml.px-dark u{c:d}\n"_s},
        // Other queries and a sheet without any stay as they are.
        {u"@media (prefers-color-scheme: light){p{color:red}}"_s, u"@media (prefers-color-scheme: light){p{color:red}}"_s},
        {u"<style>p{a:b}</style>"_s, u"<style>p{a:b}</style>"_s},
        // An unclosed block is left alone.
        {u"@media (prefers-color-scheme: dark){p{a:b}"_s, u"@media (prefers-color-scheme: dark){p{a:b}"_s},
        // So is one holding a nested at-rule, which one level of scoping would break.
        {u"@media (prefers-color-scheme: dark){@supports (x:y){p{a:b}}}"_s,
         u"@media (prefers-color-scheme: dark){@supports (x:y){p{a:b}}}"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PageScheme::followable(c.css), c.expected) << c.css.toStdString();
}

// Another author's markup: its style elements follow both ways; its text,
// even text that reads like a rule, stays as written.
TEST(PageScheme, MarkupFollowsInItsStyleElementsOnly)
{
    const struct {
        QString html;
        QString expected;
    } cases[] = {
        {u"<STYLE media=\"all\">@media (prefers-color-scheme: light){p{a:b}}</STYLE>"_s,
         u"<STYLE media=\"all\">@media (prefers-color-scheme: light){\nhtml:not(.px-dark) p{a:b}\n}\n"
         "html.px-light p{a:b}\n</STYLE>"_s},
        {u"<style>@media (prefers-color-scheme: dark){i{c:d}}</style><p>@media (prefers-color-scheme: dark){i{c:d}}</p>"_s,
         u"<style>@media (prefers-color-scheme: dark){\nhtml:not(.px-light) i{c:d}\n}\nhtml.px-dark i{c:d}\n</style>"
         "<p>@media (prefers-color-scheme: dark){i{c:d}}</p>"_s},
        {u"<p>no style</p>"_s, u"<p>no style</p>"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PageScheme::followableMarkup(c.html), c.expected) << c.html.toStdString();
}

} // namespace
} // namespace pellox
