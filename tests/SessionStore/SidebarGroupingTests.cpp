/*
 * Covers fold, which turns rows into folders, and matches, which tests a query against a list of
 * texts. The tests of fold feed it rows with fixed dates, and most flatten the result through
 * describe and compare whole lists, so the order of folders and of their items counts as much as
 * the content. A folder's latest date is not part of those lines and has a test of its own.
 */
#include "SessionStore/SidebarGrouping.h"

#include "support/TempWorkspace.h"

#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

using Row = SidebarGrouping::Row<QString>;
using Folder = SidebarGrouping::Folder<QString>;

// A moment in one fixed month, so a larger day is a newer row. The hour matters just where rows
// share a day.
QDateTime day(int d, int hour = 12)
{
    // UTC keeps the dates independent of the time zone of the machine that runs the tests.
    return QDateTime(QDate(2026, 12, d), QTime(hour, 0), Qt::UTC);
}

// Each folder as "id|name|items joined by ,|live or saved".
QStringList describe(const QList<Folder> &folders)
{
    QStringList lines;
    for (const Folder &folder : folders) {
        // One call with all four texts fills the places in a single pass, so a percent sign inside
        // a path or name is not taken for another place. A folder without a directory has an empty
        // id, and its line starts with the bar.
        lines.append(u"%1|%2|%3|%4"_s.arg(folder.id, folder.name, folder.items.join(u','),
                                         folder.hasLive ? u"live"_s : u"saved"_s));
    }
    return lines;
}

TEST(SidebarGrouping, FoldGroupsByTheExactDirectoryText)
{
    struct Case {
        const char *name;
        // Written by position: item, directory text, date and, where given, whether the row is
        // live.
        QList<Row> rows;
        QStringList folders;  // in order, as `describe` writes them
    };
    // The directory text is the key as it stands, while the name is its last part without trailing
    // slashes: "/w//" keeps that id but is named "w", and "/" is named "/". Folders are ordered by
    // their newest row, so loose (day 5) comes before quiet (day 4) and busy (day 3), although
    // busy has three rows. Equal dates keep input order: x1, y2, z1, t2 become y, t, x, z.
    const Case cases[] = {
        {"no rows", {}, {}},
        {"no directory gets its own folder",
         {{u"a"_s, u"/w/app"_s, day(3)}, {u"b"_s, u""_s, day(2)}, {u"c"_s, u"/w/app"_s, day(1)}},
         {u"/w/app|app|a,c|saved"_s, u"|No folder|b|saved"_s}},
        {"a trailing slash is another key with the same name, letter case a third",
         {{u"a"_s, u"/w/app"_s, day(3)}, {u"b"_s, u"/w/app/"_s, day(2)}, {u"c"_s, u"/w/App"_s, day(1)}},
         {u"/w/app|app|a|saved"_s, u"/w/app/|app|b|saved"_s, u"/w/App|App|c|saved"_s}},
        {"same folder name in different parents",
         {{u"a"_s, u"/home/ann/site"_s, day(1)}, {u"b"_s, u"/srv/site"_s, day(2)}},
         {u"/srv/site|site|b|saved"_s, u"/home/ann/site|site|a|saved"_s}},
        {"no trimming and no normalisation",
         {{u"a"_s, u" /w/app"_s, day(2)}, {u"b"_s, u"/w/./app"_s, day(1)}, {u"c"_s, u"/w//"_s, day(3)}},
         {u"/w//|w|c|saved"_s, u" /w/app|app|a|saved"_s, u"/w/./app|app|b|saved"_s}},
        {"relative paths and the root",
         {{u"a"_s, u"app"_s, day(2)}, {u"b"_s, u"/"_s, day(1)}},
         {u"app|app|a|saved"_s, u"/|/|b|saved"_s}},
        {"folders follow their newest row, whatever their size; no folder is placed the same way",
         {{u"old1"_s, u"/w/busy"_s, day(1)}, {u"old2"_s, u"/w/busy"_s, day(2)}, {u"old3"_s, u"/w/busy"_s, day(3)},
          {u"loose"_s, u""_s, day(5)}, {u"today"_s, u"/w/quiet"_s, day(4)}},
         {u"|No folder|loose|saved"_s, u"/w/quiet|quiet|today|saved"_s, u"/w/busy|busy|old3,old2,old1|saved"_s}},
        {"rows newest first, equal dates in input order",
         {{u"x"_s, u"/w"_s, day(1)}, {u"y"_s, u"/w"_s, day(2)}, {u"z"_s, u"/w"_s, day(1)}, {u"t"_s, u"/w"_s, day(2)}},
         {u"/w|w|y,t,x,z|saved"_s}},
        {"one live row makes a live folder",
         {{u"saved"_s, u"/w/a"_s, day(2)}, {u"open"_s, u"/w/a"_s, day(1), true}, {u"other"_s, u"/w/b"_s, day(1)}},
         {u"/w/a|a|saved,open|live"_s, u"/w/b|b|other|saved"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(SidebarGrouping::fold(c.rows)), c.folders);
    }
}

TEST(SidebarGrouping, FoldersKeepTheirLatestDate)
{
    // The newest row, at 17:00, stands between the two others, so taking the first or the last
    // row's date would fail.
    const auto folders = SidebarGrouping::fold(QList<Row>{
        {u"a"_s, u"/w"_s, day(1, 9)}, {u"b"_s, u"/w"_s, day(1, 17)}, {u"c"_s, u"/w"_s, day(1, 8)}});
    // Must stop the test on failure, since at(0) needs a folder to be there.
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.at(0).latest, day(1, 17));
}

// Names come from the text alone: a folder that was deleted since, or never
// existed here, is named as one that exists.
TEST(SidebarGrouping, FoldersThatNoLongerExistAreNamedFromTheirPath)
{
    TempWorkspace workspace;
    const QString kept = workspace.mkdir(u"projects/kept"_s);
    const QString gone = workspace.mkdir(u"projects/gone"_s);
    // Without this the row would name a folder that still exists, and the test would show nothing
    // about deleted ones.
    ASSERT_TRUE(QDir(gone).removeRecursively());

    const auto folders = SidebarGrouping::fold(QList<Row>{
        {u"a"_s, kept, day(2)}, {u"b"_s, gone + u"/"_s, day(1)}, {u"c"_s, u"/nowhere/at/all"_s, day(3), true}});
    // Newest first again: day 3, 2, 1. The slash added to the deleted path stays in the id but not
    // in the name.
    EXPECT_EQ(describe(folders), (QStringList{u"/nowhere/at/all|all|c|live"_s, kept + u"|kept|a|saved"_s,
                                              gone + u"/|gone|b|saved"_s}));
}

TEST(SidebarGrouping, MatchesIgnoresLetterCaseButNotAccents)
{
    struct Case {
        const char *name;
        QString query;
        QStringList fields;
        bool matches;
    };
    // An empty query matches even when there are no texts, while any other query needs one text
    // that contains it. Two spaces fail against "one two", which has just one. An accent belongs
    // to its letter however it is encoded: a composed É finds e followed by U+0301, yet a plain e
    // does not, although that text holds the bare letter as a code point of its own.
    const Case cases[] = {
        {"empty query, no texts", u""_s, {}, true},
        {"empty query", u""_s, {u"anything"_s}, true},
        {"query, no texts", u"a"_s, {}, false},
        {"capitals against lower case", u"APP"_s, {u"my app"_s}, true},
        {"lower case against capitals", u"fix"_s, {u"FIX THE BUILD"_s}, true},
        {"a later field", u"site"_s, {u"Title"_s, u"site"_s}, true},
        {"spaces are not trimmed", u"  "_s, {u"one two"_s}, false},
        {"a space is a query", u" "_s, {u"one two"_s}, true},
        {"e does not match an accented e", u"e"_s, {u"café"_s}, false},
        {"nor a decomposed one", u"e"_s, {u"cafe\u0301"_s}, false},
        {"composed query, decomposed text", u"CAFÉ"_s, {u"cafe\u0301 au lait"_s}, true},
        {"non-Latin letter case", u"ДАННЫЕ"_s, {u"данные"_s}, true},
        {"no field holds it", u"zeta"_s, {u"alpha"_s, u"beta"_s}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SidebarGrouping::matches(c.query, c.fields), c.matches);
    }
}

} // namespace
