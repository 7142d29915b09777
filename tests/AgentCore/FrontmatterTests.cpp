#include "AgentCore/Frontmatter.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

using Fields = QMap<QString, Frontmatter::Value>;

Frontmatter::Value scalar(const QString &text)
{
    return Frontmatter::Scalar{text};
}

Frontmatter::Value list(const QStringList &items)
{
    return Frontmatter::List{items};
}

struct SplitCase {
    const char *what;
    QString document;
    Fields fields;
    QString body;
};

class FrontmatterSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(FrontmatterSplit, ReadsFieldsAndBody)
{
    const SplitCase &c = GetParam();
    const Frontmatter::Split split = Frontmatter::split(c.document);
    EXPECT_EQ(split.frontmatter.fields, c.fields) << c.what;
    EXPECT_EQ(split.body, c.body) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FrontmatterSplit,
    testing::Values(
        SplitCase{"plain header", u"---\nname: x\n---\nBody line\n"_s, {{u"name"_s, scalar(u"x"_s)}}, u"Body line\n"_s},
        SplitCase{"CRLF line ends", u"---\r\nname: x\r\n---\r\nBody line\r\n"_s, {{u"name"_s, scalar(u"x"_s)}},
                  u"Body line\n"_s},
        SplitCase{"byte-order mark from a Windows editor", u"\uFEFF---\r\nname: x\r\n---\r\nBody"_s,
                  {{u"name"_s, scalar(u"x"_s)}}, u"Body"_s},
        SplitCase{"blank lines before the fence", u"\n  \n---\nname: x\n---\nB"_s, {{u"name"_s, scalar(u"x"_s)}},
                  u"B"_s},
        SplitCase{"missing closing fence", u"---\nname: x\nBody\r\n"_s, {}, u"---\nname: x\nBody\r\n"_s},
        SplitCase{"four hyphens open nothing", u"----\nname: x\n---\n"_s, {}, u"----\nname: x\n---\n"_s},
        SplitCase{"empty header", u"---\n---\nafter"_s, {}, u"after"_s},
        SplitCase{"closing fence is the last line", u"---\na: b\n---"_s, {{u"a"_s, scalar(u"b"_s)}}, u""_s},
        SplitCase{"key case and spacing", u"---\n  Name  : v\nDescription : Two: colons\n---\n"_s,
                  {{u"description"_s, scalar(u"Two: colons"_s)}}, u""_s},
        SplitCase{"quotes", u"---\na: \"quoted\"\nb: 'single'\nc: \"\"\nd: \"open\ne: \"mixed'\nf: # kept\n---\n"_s,
                  {{u"a"_s, scalar(u"quoted"_s)},
                   {u"b"_s, scalar(u"single"_s)},
                   {u"c"_s, scalar(u""_s)},
                   {u"d"_s, scalar(u"\"open"_s)},
                   {u"e"_s, scalar(u"\"mixed'"_s)},
                   {u"f"_s, scalar(u"# kept"_s)}},
                  u""_s},
        SplitCase{"inline lists", u"---\na: [one, \"two\", , 'three']\nb: []\nc: [x] trailing\nd: [open, end\n---\n"_s,
                  {{u"a"_s, list({u"one"_s, u"two"_s, u"three"_s})},
                   {u"b"_s, list({})},
                   {u"c"_s, list({u"x"_s})},
                   {u"d"_s, list({u"open"_s, u"end"_s})}},
                  u""_s},
        SplitCase{"block list with a blank line, then a key",
                  u"---\ntools:\n  - read_file\n\n  -\"bash\"\n  -\nnext: y\n---\n"_s,
                  {{u"tools"_s, list({u"read_file"_s, u"bash"_s})}, {u"next"_s, scalar(u"y"_s)}}, u""_s},
        SplitCase{"unindented dashes are not a list", u"---\ntools:\n- a\n- b\n---\n"_s, {{u"tools"_s, scalar(u""_s)}},
                  u""_s},
        SplitCase{"empty last key", u"---\na: 1\nempty:\n---\n"_s,
                  {{u"a"_s, scalar(u"1"_s)}, {u"empty"_s, scalar(u""_s)}}, u""_s},
        SplitCase{"folded block", u"---\nd: >\n  a\n\n  b\nz: 1\n---\n"_s,
                  {{u"d"_s, scalar(u"a  b"_s)}, {u"z"_s, scalar(u"1"_s)}}, u""_s},
        SplitCase{"literal block", u"---\nd: |\n  a\n\n    b\n  # not a comment\n\n---\n"_s,
                  {{u"d"_s, scalar(u"a\n\nb\n# not a comment"_s)}}, u""_s},
        SplitCase{"literal block starting blank", u"---\nd: |-\n\n  a\n---\n"_s, {{u"d"_s, scalar(u"\na"_s)}}, u""_s},
        SplitCase{"folded continuation of an empty value", u"---\nd:\n  first\n  second\n---\n"_s,
                  {{u"d"_s, scalar(u"first second"_s)}}, u""_s},
        SplitCase{"other rests are text", u"---\nd: >x\n---\n"_s, {{u"d"_s, scalar(u">x"_s)}}, u""_s},
        SplitCase{"comments, indented and colon-less lines", u"---\n# comment\n  stray: 1\nno colon\n: empty key\n---\n"_s,
                  {}, u""_s},
        SplitCase{"the later key wins", u"---\nk: 1\nK: 2\n---\n"_s, {{u"k"_s, scalar(u"2"_s)}}, u""_s}),
    [](const testing::TestParamInfo<SplitCase> &info) { return "case" + std::to_string(info.index); });

TEST(Frontmatter, ListAndTextReadEitherKind)
{
    const Frontmatter header = Frontmatter::split(u"---\ns: a, , b ,\nl: [x, y]\n---\n"_s).frontmatter;
    EXPECT_EQ(header.list(u"s"_s), QStringList({u"a"_s, u"b"_s}));
    EXPECT_EQ(header.list(u"l"_s), QStringList({u"x"_s, u"y"_s}));
    EXPECT_EQ(header.text(u"l"_s), u"x, y"_s);
    EXPECT_EQ(header.text(u"s"_s), u"a, , b ,"_s);
    EXPECT_EQ(header.text(u"missing"_s), std::nullopt);
    EXPECT_EQ(header.list(u"missing"_s), std::nullopt);
}

} // namespace
