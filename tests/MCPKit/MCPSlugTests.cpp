/*
 * Runs a table of display names through MCPSlug::make and compares the slugs.
 */
#include "MCPKit/MCPSlug.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

TEST(MCPSlug, FoldsNamesToLowerCaseLettersDigitsAndSingleUnderscores)
{
    // Separators at the ends vanish and a run inside becomes one underscore, so "__a--b__" gives
    // "a_b". Letters outside ASCII are kept and lowercased. A name with nothing left falls back to
    // "server".
    const struct {
        QString name;
        QString slug;
    } cases[] = {
        {u"My Server!"_s, u"my_server"_s},
        {u"__a--b__"_s, u"a_b"_s},
        {u"\u00dcn\u00efc\u00f8d\u00e9 2"_s, u"\u00fcn\u00efc\u00f8d\u00e9_2"_s},
        {u"Filesystem.Server v2"_s, u"filesystem_server_v2"_s},
        {u"e\u0301t\u00e9"_s, u"e\u0301t\u00e9"_s},  // the combining accent stays with its letter
        {u"\u6587\u4ef6 \u670d\u52a1"_s, u"\u6587\u4ef6_\u670d\u52a1"_s},
        {u""_s, u"server"_s},
        {u"---"_s, u"server"_s},
        {u"!!!"_s, u"server"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MCPSlug::make(c.name), c.slug) << c.name.toStdString();
}
