/*
 * Expands ${...} tokens against one fixed context, first in single strings, then in argument lists
 * and environment maps. List values are the point to watch: within a longer text or an environment
 * value they are joined with spaces, but as a whole argument they become several arguments.
 */
#include "MCPKit/TemplateSubstitution.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::TemplateSubstitution;

namespace {

// The space in "/b c" shows whether a list was spread or joined.
const Context context{
    .dirname = u"/ext/fs"_s,
    .home = u"/home/u"_s,
    .userConfig = {{u"dirs"_s, QStringList{u"/a"_s, u"/b c"_s}},
                   {u"none"_s, QStringList{}},
                   {u"port"_s, u"8080"_s},
                   {u"empty"_s, QString()}},
    .documents = u"/home/u/Dokumente"_s,
    .desktop = u"/home/u/Schreibtisch"_s,
    .downloads = u"/home/u/Downloads"_s,
};

} // namespace

TEST(TemplateSubstitution, ExpandsEveryKnownToken)
{
    // Unknown tokens and missing keys expand to nothing, while an unclosed "${" stays as written.
    // Both ${/} and ${pathSeparator} give "/", which is why the DESKTOP row ends up with a double
    // slash.
    const std::pair<QString, QString> rows[] = {
        {u"${__dirname}/server/index.js"_s, u"/ext/fs/server/index.js"_s},
        {u"${HOME}/.cache"_s, u"/home/u/.cache"_s},
        {u"--port=${user_config.port}"_s, u"--port=8080"_s},
        {u"${user_config.dirs}"_s, u"/a /b c"_s},
        {u"[${user_config.empty}]"_s, u"[]"_s},
        {u"[${user_config.missing}][${WHATEVER}]"_s, u"[][]"_s},
        {u"${DOCUMENTS}${/}notes"_s, u"/home/u/Dokumente/notes"_s},
        {u"${DESKTOP}${pathSeparator}${DOWNLOADS}"_s, u"/home/u/Schreibtisch//home/u/Downloads"_s},
        {u"a ${HOME} b ${unclosed"_s, u"a /home/u b ${unclosed"_s},
        {u"no tokens, $HOME {x}"_s, u"no tokens, $HOME {x}"_s},
    };
    for (const auto &[text, expected] : rows)
        EXPECT_EQ(expand(text, context), expected) << text.toStdString();
}

TEST(TemplateSubstitution, SpreadsAListTokenThatIsAWholeArgument)
{
    const QStringList args{u"${__dirname}/index.js"_s, u"${user_config.dirs}"_s, u"${user_config.none}"_s,
                           u"--dirs=${user_config.dirs}"_s, u"${user_config.port}"_s};
    // Five arguments go in and five come out, but not one for one: the two-entry list adds an
    // argument and the empty list removes its own.
    EXPECT_EQ(expandArgs(args, context),
              (QStringList{u"/ext/fs/index.js"_s, u"/a"_s, u"/b c"_s, u"--dirs=/a /b c"_s, u"8080"_s}));

    const QMap<QString, QString> env{{u"ROOT"_s, u"${__dirname}"_s}, {u"DIRS"_s, u"${user_config.dirs}"_s}};
    EXPECT_EQ(expandEnv(env, context),
              (QMap<QString, QString>{{u"ROOT"_s, u"/ext/fs"_s}, {u"DIRS"_s, u"/a /b c"_s}}));
}
