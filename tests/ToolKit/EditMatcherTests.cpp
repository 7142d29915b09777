/*
 * Runs the matcher on plain strings, with no files or tool calls involved. An exact match is used
 * where there is one; otherwise the snippet is matched with each run of whitespace standing for
 * any other, and the result says so through ignoredWhitespace. The tests cover both ways, the
 * conversion of line endings for CR LF texts, the refusals thrown as ToolError, and the hint that
 * points at similar text. Error texts are compared word for word because the model reads them.
 */
#include "ToolKit/EditMatcher.h"
#include "ToolKit/ToolError.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// The error's text as the model reads it, or the empty string when it matched.
QString failureOf(const QString &oldText, const QString &text, EditMatcher::Replacement replacement = {},
                  const QString &label = QString())
{
    try {
        // The replacement is a fixed "X" because callers look only at the error. A successful
        // result is dropped.
        EditMatcher::apply(oldText, u"X"_s, replacement, text, u"f.txt"_s, label);
    } catch (const ToolError &error) {
        return error.description();
    }
    return QString();
}

} // namespace

TEST(EditMatcher, ExactMatchesReplaceVerbatimAndCountNonOverlappingOccurrences)
{
    struct Case {
        QString old, replacement, text;
        bool replaceAll;
        QString content;
        int replacements;
    };
    // In "aaa" the snippet "aa" counts once, at the start, which leaves "xa"; counting overlaps
    // would find two and refuse as ambiguous. The last case shows that a snippet of nothing but
    // line feeds is accepted when it stands exactly in the text.
    const Case cases[] = {
        {u"b"_s, u"  B \n"_s, u"abc"_s, false, u"a  B \nc"_s, 1},
        {u"aa"_s, u"x"_s, u"aaa"_s, false, u"xa"_s, 1},
        {u"x"_s, u"y"_s, u"x-x"_s, true, u"y-y"_s, 2},
        {u"\n\n"_s, u"\n"_s, u"a\n\nb"_s, false, u"a\nb"_s, 1},
    };
    for (const Case &c : cases) {
        const auto result = EditMatcher::apply(c.old, c.replacement, {.replaceAll = c.replaceAll}, c.text, u"f"_s, {});
        EXPECT_EQ(result.content, c.content) << c.text.toStdString();
        EXPECT_EQ(result.replacements, c.replacements);
        EXPECT_FALSE(result.ignoredWhitespace);
    }
}

TEST(EditMatcher, RefusalsNameTheProblemBehindTheLabel)
{
    // An empty snippet is refused even with replaceAll, since it would match at every position.
    EXPECT_EQ(failureOf(QString(), u"abc"_s, {.replaceAll = true}), u"bad arguments: old_string is empty"_s);
    // This snippet has no exact match. With its whitespace set aside nothing would be left to
    // search for.
    EXPECT_EQ(failureOf(u" \n "_s, u"abc"_s), u"bad arguments: old_string is only whitespace"_s);
    EXPECT_EQ(failureOf(u"x"_s, u"x x"_s), u"ambiguous: old_string occurs 2× — pass replace_all or add surrounding context to make it unique"_s);
    // The double space occurs nowhere exactly, but a space and a tab each satisfy it, so both
    // lines match and the tolerant search is ambiguous too.
    EXPECT_EQ(failureOf(u"a  b"_s, u"a b\na\tb"_s),
              u"ambiguous: old_string matches 2 places (ignoring whitespace) — pass replace_all or add surrounding context to make it unique"_s);
    // The label goes between the kind of error and its explanation, so a caller with several edits
    // can tell which one failed. No hint follows for so short a snippet.
    EXPECT_EQ(failureOf(u"}"_s, u"abc"_s, {}, u"edit 3: "_s), u"not found: edit 3: old_string not present in f.txt."_s);
}

TEST(EditMatcher, ToleratesChangedIndentationButNeedsWhitespaceWhereTheSnippetHasIt)
{
    const QString file = u"fn main() {\n        let x = f(x);\n\t\treturn x;\n}\n"_s;
    // The match starts at "let", so the eight spaces before it stay. It runs across the line break
    // and two tabs to "return x;", and the new text goes in without its outer whitespace.
    const auto result = EditMatcher::apply(u"  let x = f(x);\n  return x;"_s, u"\n  return 1;\n"_s, {}, file, u"f"_s, {});
    EXPECT_TRUE(result.ignoredWhitespace);
    EXPECT_EQ(result.replacements, 1);
    // The file's indentation before the first matched character stays; the trimmed new text goes in.
    EXPECT_EQ(result.content, u"fn main() {\n        return 1;\n}\n"_s);

    // Whitespace in the snippet needs at least one whitespace character in the text, and
    // whitespace in the text needs some in the snippet. Letter case still counts.
    EXPECT_FALSE(failureOf(u"a b"_s, u"ab"_s).isEmpty());
    EXPECT_FALSE(failureOf(u"ab"_s, u"a b"_s).isEmpty());
    EXPECT_FALSE(failureOf(u"A  b"_s, u"a b"_s).isEmpty());
    EXPECT_TRUE(failureOf(u"f(x)  +1"_s, u"f(x) +1"_s).isEmpty());
    // The parentheses are literal. Read as a regular expression group, f(x) would match "fx".
    EXPECT_FALSE(failureOf(u"f(x)  +1"_s, u"fx +1"_s).isEmpty());

    const auto both = EditMatcher::apply(u"a  b"_s, u" z "_s, {.replaceAll = true}, u"a b\na\tb\n"_s, u"f"_s, {});
    EXPECT_EQ(both.content, u"z\nz\n"_s);
    EXPECT_EQ(both.replacements, 2);
    // The dot is escaped, and the mixed run of space, CR, LF and tab becomes one \s+.
    EXPECT_EQ(EditMatcher::tolerantPattern(u"a.b \r\n\t c"_s), u"a\\.b\\s+c"_s);
}

TEST(EditMatcher, CRLFFilesKeepTheirLineEndings)
{
    const QString file = u"one\r\ntwo\r\nthree\r\n"_s;
    // Both snippet and new text are given with bare line feeds. Adapting them to the file's
    // endings still counts as an exact match.
    const auto exact = EditMatcher::apply(u"one\ntwo"_s, u"1\n2"_s, {}, file, u"f"_s, {});
    EXPECT_EQ(exact.content, u"1\r\n2\r\nthree\r\n"_s);
    EXPECT_FALSE(exact.ignoredWhitespace);

    const auto tolerant = EditMatcher::apply(u"two\n\n  three"_s, u"2\n3"_s, {}, file, u"f"_s, {});
    EXPECT_EQ(tolerant.content, u"one\r\n2\r\n3\r\n"_s);
    EXPECT_TRUE(tolerant.ignoredWhitespace);

    // The snippet has no line break of its own, so the ending for the new text must come from the
    // file.
    const auto oneLine = EditMatcher::apply(u"two"_s, u"2a\n2b"_s, {}, file, u"f"_s, {});
    EXPECT_EQ(oneLine.content, u"one\r\n2a\r\n2b\r\nthree\r\n"_s);

    // A file with mixed endings is taken as it stands.
    const auto mixed = EditMatcher::apply(u"a"_s, u"b\nc"_s, {}, u"a\r\nx\n"_s, u"f"_s, {});
    EXPECT_EQ(mixed.content, u"b\nc\r\nx\n"_s);
}

TEST(EditMatcher, NearestHintPointsAtTheMostSimilarLine)
{
    const QString file = u"alpha\nbeta gamma\n  int counter = 0;\ndelta\nepsilon\nzeta\n"_s;
    // An equal trimmed line wins; lines around it are numbered, unpadded and untrimmed.
    EXPECT_EQ(EditMatcher::nearestHint(u"x\nint counter = 0;\n"_s, file),
              u"\n  Nearest text is around line 3 — copy it EXACTLY (with whitespace):\n"
              "  1| alpha\n  2| beta gamma\n  3|   int counter = 0;\n  4| delta\n  5| epsilon\n"
              "  (tip: keep old_string to the smallest unique snippet to avoid whitespace mismatches)"_s);
    // Containing the needle, at the first line: only lines 1 to 3.
    EXPECT_TRUE(EditMatcher::nearestHint(u"alph"_s, file).contains(u"around line 1 —"_s));
    EXPECT_FALSE(EditMatcher::nearestHint(u"alph"_s, file).contains(u"  4| "_s));
    // A common prefix longer than 5 characters; at the last line, the two before it show too.
    const QString prefix = EditMatcher::nearestHint(u"int counter = 1;"_s, file);
    // Apart from indentation, the two lines share "int counter = ", which is 14 characters, before
    // 1 and 0 differ.
    EXPECT_TRUE(prefix.contains(u"around line 3 —"_s));
    const QString last = EditMatcher::nearestHint(u"zeta"_s, u"a1\na2\na3\nzeta"_s);
    EXPECT_TRUE(last.contains(u"  2| a2\n  3| a3\n  4| zeta\n"_s));
    EXPECT_FALSE(last.contains(u"  1| "_s));
    // Prefixes of 5 characters or fewer do not count.
    EXPECT_EQ(EditMatcher::nearestHint(u"alphaX"_s.repeated(1) + u"yz"_s, u"alphaQ\n"_s),
              u" No similar text found — re-read the file to get its exact current contents."_s);
    // With only one-character lines there is nothing worth searching for, and the hint is empty,
    // unlike the "No similar text" message above.
    EXPECT_EQ(EditMatcher::nearestHint(u"}\nx"_s, file), QString());
    // CR LF lines are shown without their CR.
    EXPECT_TRUE(EditMatcher::nearestHint(u"beta"_s, u"beta\r\nb\r\n"_s).contains(u"  1| beta\n  2| b\n"_s));
}
