/*
 * Pins two string parsers: one turns a written menu path into two or three titles or refuses it,
 * the other splits a comma-separated list into trimmed titles.
 */
#include "ComputerKit/ScriptLibrary.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

TEST(ScriptLibrary, MenuPaths)
{
    struct Case {
        QString text;
        std::optional<QStringList> expected;
    };
    // Empty parts are dropped before the titles are counted, so stray separators around "File" and
    // "Save As…" still leave a valid path of two. One title or four are refused.
    const std::vector<Case> cases = {
        {u"File > Export > PDF"_s, QStringList{u"File"_s, u"Export"_s, u"PDF"_s}},
        {u"File>Save"_s, QStringList{u"File"_s, u"Save"_s}},
        {u" \t> File >> \t> Save As… > "_s, QStringList{u"File"_s, u"Save As…"_s}},
        {u"File"_s, std::nullopt},
        {u"A > B > C > D"_s, std::nullopt},
        {QString(), std::nullopt},
        {u" > > "_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ScriptLibrary::parseMenuPath(c.text), c.expected);
    }
}

TEST(ScriptLibrary, Lists)
{
    // The literal "missing value" and the empty piece after the last comma are both left out.
    EXPECT_EQ(ScriptLibrary::parseAppleScriptList(u"File, missing value, Edit, "_s), (QStringList{u"File"_s, u"Edit"_s}));
    EXPECT_EQ(ScriptLibrary::parseAppleScriptList(u"\n New ,Open\n"_s), (QStringList{u"New"_s, u"Open"_s}));
    // A title holding a comma is split: the list has no quoting.
    EXPECT_EQ(ScriptLibrary::parseAppleScriptList(u"Cut, Copy, Paste, Undo, Redo"_s).size(), 5);
    EXPECT_TRUE(ScriptLibrary::parseAppleScriptList(QString()).isEmpty());
}

} // namespace
