// Folder names for new projects.
#include "AppModel/Workspace/ProjectFolders.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::TempWorkspace;

namespace {

// Checks the naming rule through a table: letters are lower-cased, each run of anything but ASCII
// letters and digits becomes one hyphen, and hyphens at either end go. "Ünïcödé" gives "n-c-d",
// because each accented letter counts as a separator. A name that leaves nothing gives "project".
TEST(ProjectFolders, SlugOfAProjectName)
{
    struct Case {
        QString name;
        QString slug;
    };
    const Case cases[] = {
        {u"My App!"_s, u"my-app"_s},
        {u"  Hello -- World  "_s, u"hello-world"_s},
        {u"Café"_s, u"caf"_s},
        {u"Cafe\u0301 Bar"_s, u"caf-bar"_s}, // a combining accent makes the "e" another character
        {u"Ünïcödé"_s, u"n-c-d"_s},
        {u"日本語"_s, u"project"_s},
        {u"🚀 Rocket 🚀 Launch"_s, u"rocket-launch"_s},
        {u"🚀"_s, u"project"_s},
        {u"!!! ??? ..."_s, u"project"_s},
        {u""_s, u"project"_s},
        {u"--a--b--"_s, u"a-b"_s},
        {u"a___b...c"_s, u"a-b-c"_s},
        {u"Q3 2026 Report"_s, u"q3-2026-report"_s},
        {u"KELVIN \u212A"_s, u"kelvin-k"_s}, // its lower case is the ASCII "k"
        {u"tab\tnew\nline"_s, u"tab-new-line"_s},
        {u"../../etc"_s, u"etc"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(slug(c.name), c.slug) << c.name.toStdString();
}

// The names are taken one after another in the same parent folder, so each expectation depends on
// what the steps before it left there.
TEST(ProjectFolders, UniqueFolderTakesTheFirstFreeNumber)
{
    TempWorkspace ws;
    const QString parent = ws.mkdir(u"projects"_s);
    EXPECT_EQ(uniqueFolder(u"My App"_s, parent), parent + u"/my-app"_s);
    EXPECT_FALSE(QFile::exists(parent + u"/my-app"_s)); // not created

    ws.mkdir(u"projects/my-app"_s);
    EXPECT_EQ(uniqueFolder(u"My App"_s, parent), parent + u"/my-app-2"_s);
    ws.write(u"projects/my-app-2"_s, "a file takes the name too\n");
    EXPECT_EQ(uniqueFolder(u"My App!"_s, parent), parent + u"/my-app-3"_s);
    ws.mkdir(u"projects/my-app-4"_s); // a gap is filled first
    EXPECT_EQ(uniqueFolder(u"my app"_s, parent), parent + u"/my-app-3"_s);
    // QFile::exists follows links and reports false for this one, so a check by that call alone
    // would offer "my-app-3" again. With 4 already taken, the next free number is 5.
    ASSERT_TRUE(QFile::link(ws.path(u"nowhere"_s), parent + u"/my-app-3"_s));
    EXPECT_EQ(uniqueFolder(u"my app"_s, parent), parent + u"/my-app-5"_s); // a dangling link is there too

    EXPECT_EQ(uniqueFolder(u"★"_s, parent), parent + u"/project"_s);
}

} // namespace
