/*
 * Runs the editor's two Markdown commands on plain strings. wrapSelection and prefixLines each
 * return an Edit, which applied turns into the new text, so one case checks both the text and the
 * selection left behind. Ranges are a location and a length in UTF-16 units, and the selection in
 * an Edit refers to the edited text, not to the one passed in.
 */
#include "AppModel/Notebook/MarkdownEdits.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::MarkdownEdits;
using namespace Qt::StringLiterals;

namespace {

struct WrapCase {
    const char *name;
    QString text;
    TextRange selection;
    QString prefix, suffix, placeholder;
    QString after;
    TextRange selected;
};

TEST(MarkdownEdits, WrapSelection)
{
    const QString fence = u"```"_s;
    // At a caret the placeholder alone is selected, ready to be typed over: caret 1 plus the two
    // stars gives location 3, and "bold" gives length 4. With a selection the markers are
    // included: "hi" at 4 becomes "**hi**", still at 4 but 6 long.
    const WrapCase cases[] = {
        {"bold at a caret selects the placeholder", u"ab"_s, {1, 0}, u"**"_s, u"**"_s, u"bold"_s,
         u"a**bold**b"_s, {3, 4}},
        {"bold on a word selects the whole result", u"say hi"_s, {4, 2}, u"**"_s, u"**"_s, u"bold"_s,
         u"say **hi**"_s, {4, 6}},
        {"a second press wraps again", u"say **hi**"_s, {4, 6}, u"**"_s, u"**"_s, u"bold"_s,
         u"say ****hi****"_s, {4, 10}},
        {"italic at a caret", QString(), {0, 0}, u"_"_s, u"_"_s, u"italic"_s, u"_italic_"_s, {1, 6}},
        {"inline code at a caret", u"x"_s, {1, 0}, u"`"_s, u"`"_s, u"code"_s, u"x`code`"_s, {2, 4}},
        {"link at a caret", QString(), {0, 0}, u"["_s, u"](url)"_s, u"link text"_s, u"[link text](url)"_s, {1, 9}},
        {"code block at a caret", QString(), {0, 0}, fence + u'\n', u'\n' + fence, u"code"_s,
         u"```\ncode\n```"_s, {4, 4}},
        // U+1F600 is two UTF-16 units: the whole result, emoji included, is selected.
        {"an emoji selected whole", u"a \U0001F600 b"_s, {2, 2}, u"**"_s, u"**"_s, u"bold"_s,
         u"a **\U0001F600** b"_s, {2, 6}},
    };
    for (const WrapCase &c : cases) {
        const Edit edit = wrapSelection(c.text, c.selection, c.prefix, c.suffix, c.placeholder);
        EXPECT_EQ(applied(c.text, edit), c.after) << c.name;
        EXPECT_EQ(edit.selection, c.selected) << c.name;
        // Cuts the selection out of the edited text and compares it with the expected words, which
        // catches an offset that is wrong in both the code and the table.
        EXPECT_EQ(applied(c.text, edit).mid(edit.selection.location, edit.selection.length),
                  c.text.isEmpty() || c.selection.length == 0 ? c.placeholder
                                                                : c.prefix + c.text.mid(c.selection.location, c.selection.length) + c.suffix)
            << c.name;
    }
}

struct PrefixCase {
    const char *name;
    QString text;
    TextRange selection;
    QString prefix;
    bool numbered;
    QString after;
    TextRange selected;
};

TEST(MarkdownEdits, PrefixLines)
{
    // The new selection covers the changed lines whole, with their last line feed: "- b\n" is 4
    // long. An empty remainder after the final line feed gets no prefix when lines before it are
    // selected, but does when the caret stands on it. Numbering counts blank lines, so "three"
    // becomes item 3.
    const PrefixCase cases[] = {
        {"three lines numbered, a blank one among them, the empty remainder not", u"one\n\nthree\n"_s, {0, 11},
         u"1. "_s, true, u"1. one\n2. \n3. three\n"_s, {0, 20}},
        {"the numbered prefix argument is ignored", u"a\nb"_s, {0, 3}, u"- "_s, true, u"1. a\n2. b"_s, {0, 9}},
        {"a caret affects its own line", u"a\nb\nc"_s, {2, 0}, u"- "_s, false, u"a\n- b\nc"_s, {2, 4}},
        {"a caret on an empty last line", u"a\n"_s, {2, 0}, u"> "_s, false, u"a\n> "_s, {2, 2}},
        {"a selection ending after a line feed takes the next line too", u"a\nb\nc"_s, {0, 2}, u"- "_s, false,
         u"- a\n- b\nc"_s, {0, 8}},
        {"a heading applied twice doubles it", u"# Title\nbody"_s, {3, 0}, u"## "_s, false,
         u"## # Title\nbody"_s, {0, 11}},
        {"the middle of a line prefixes the whole line", u"x\nhello world"_s, {6, 3}, u"> "_s, false,
         u"x\n> hello world"_s, {2, 13}},
    };
    for (const PrefixCase &c : cases) {
        const Edit edit = prefixLines(c.text, c.selection, c.prefix, c.numbered);
        EXPECT_EQ(applied(c.text, edit), c.after) << c.name;
        EXPECT_EQ(edit.selection, c.selected) << c.name;
    }
}

} // namespace
