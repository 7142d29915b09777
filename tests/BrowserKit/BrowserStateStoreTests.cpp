/*
 * Drives the login store through save, load, list and remove in temporary folders and checks both
 * the returned values and the permission bits left on disk. A login is a JSON object with cookies
 * and origins, and each name maps to one .json file in the store's folder. Names are checked
 * before they become paths, so a bad one must throw from save, load and remove alike. The folder
 * comes from the constructor, or from environment variables when none is given.
 */
#include "BrowserKit/BrowserStateStore.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// The three cookies cover two sites in three spellings, and the same secret sits in a cookie and
// in local storage, so comparing a loaded state with this one covers both places.
QJsonObject loginState(const QString &secret)
{
    return QJsonObject{
        {u"cookies"_s, QJsonArray{
                           QJsonObject{{u"name"_s, u"sid"_s}, {u"value"_s, secret}, {u"domain"_s, u".github.com"_s}},
                           QJsonObject{{u"name"_s, u"pref"_s}, {u"value"_s, u"dark"_s}, {u"domain"_s, u"github.com"_s}},
                           QJsonObject{{u"name"_s, u"a"_s}, {u"value"_s, u"b"_s}, {u"domain"_s, u"accounts.example"_s}},
                       }},
        {u"origins"_s, QJsonArray{QJsonObject{{u"origin"_s, u"https://github.com"_s},
                                              {u"localStorage"_s, QJsonArray{QJsonObject{{u"name"_s, u"token"_s},
                                                                                         {u"value"_s, secret}}}}}}},
    };
}

TEST(BrowserStateStore, SavesPrivatelyLoadsListsAndDeletes)
{
    TempWorkspace ws;
    const QString folder = ws.path(u"data/browser/sessions"_s);
    const BrowserStateStore store(folder);

    store.save(u"github"_s, loginState(u"s3cret-cookie"_s));
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(folder + u"/github.json"_s), 0600);
    EXPECT_EQ(store.load(u"github"_s), loginState(u"s3cret-cookie"_s));
    // A name that was never saved is an ordinary answer, nullopt, and not an exception.
    EXPECT_EQ(store.load(u"gitlab"_s), std::nullopt);

    // Saving again replaces the login, still private.
    store.save(u"github"_s, loginState(u"newer"_s));
    EXPECT_EQ(store.load(u"github"_s), loginState(u"newer"_s));
    EXPECT_EQ(modeOf(folder + u"/github.json"_s), 0600);

    // The dot in the name must survive the round trip: only the final .json is the suffix, so the
    // entry is listed as work.v2 and not work.
    store.save(u"work.v2"_s, QJsonObject{{u"cookies"_s, QJsonArray()}, {u"origins"_s, QJsonArray()}});
    // Files that are not saved logins are not listed.
    ws.write(u"data/browser/sessions/broken.json"_s, "{not json");
    ws.write(u"data/browser/sessions/notes.txt"_s, "x");

    const QList<SavedBrowserSession> listed = store.list();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].name, u"github"_s);
    EXPECT_EQ(listed[0].cookieCount, 3);
    // Three cookies give two domains: .github.com loses its leading dot and merges with
    // github.com, and the result is sorted, since accounts.example comes last in the input.
    EXPECT_EQ(listed[0].domains, (QStringList{u"accounts.example"_s, u"github.com"_s}));
    EXPECT_EQ(listed[0].origins, QStringList{u"https://github.com"_s});
    // The save time is compared with the clock within ten minutes either way, which tolerates a
    // slow run but catches a missing time.
    EXPECT_LE(qAbs(listed[0].savedAt.secsTo(QDateTime::currentDateTimeUtc())), 600);
    EXPECT_EQ(listed[1].name, u"work.v2"_s);
    EXPECT_EQ(listed[1].cookieCount, 0);

    EXPECT_TRUE(store.remove(u"github"_s));
    EXPECT_FALSE(store.remove(u"github"_s));
    EXPECT_EQ(store.load(u"github"_s), std::nullopt);
    // The damaged file that list() passes over still raises an error when asked for by name, so a
    // caller can tell it from a login that does not exist.
    EXPECT_THROW(store.load(u"broken"_s), DecodeError);
}

TEST(BrowserStateStore, NamesCannotLeaveTheFolder)
{
    TempWorkspace ws;
    const BrowserStateStore store(ws.path(u"sessions"_s));
    // Length is tested on both sides of the limit: 65 characters here are refused, 64 below are
    // accepted. The trailing newline catches a pattern whose end anchor also matches just before a
    // final line break.
    for (const QString &bad : {u""_s, u"."_s, u".."_s, u"../escape"_s, u"a/b"_s, u"/etc/passwd"_s, u".hidden"_s,
                              u"-flag"_s, u"a b"_s, u"name\n"_s, u"caf\u00E9"_s, QString(65, u'a')}) {
        EXPECT_TRUE(BrowserStateStore::nameProblem(bad)) << bad.toStdString();
        EXPECT_THROW(store.save(bad, QJsonObject()), BrowserStateError) << bad.toStdString();
        EXPECT_THROW(store.load(bad), BrowserStateError) << bad.toStdString();
        EXPECT_THROW(store.remove(bad), BrowserStateError) << bad.toStdString();
    }
    for (const QString &good : {u"github"_s, u"a"_s, u"Work_2.v-1"_s, QString(64, u'a')})
        EXPECT_FALSE(BrowserStateStore::nameProblem(good)) << good.toStdString();
    // Had "../escape" been joined to the folder unchecked, the file would have landed here, beside
    // sessions.
    EXPECT_FALSE(QFileInfo::exists(ws.path(u"escape.json"_s)));
    EXPECT_TRUE(QDir(ws.path(u"sessions"_s)).isEmpty());
}

TEST(BrowserStateStore, FolderFromTheEnvironmentElseTheUserDataFolder)
{
    TempWorkspace ws;
    {
        ScopedEnv sessions("PELLOX_BROWSER_SESSIONS_DIR", ws.path(u"override"_s).toUtf8());
        EXPECT_EQ(BrowserStateStore().folder(), ws.path(u"override"_s));
    }
    // The override's guard ended with its block. It is cleared again here so that a value in the
    // developer's own environment cannot win over XDG_DATA_HOME.
    ScopedEnv unset("PELLOX_BROWSER_SESSIONS_DIR", QByteArray());
    ScopedEnv data("XDG_DATA_HOME", ws.path(u"xdg"_s).toUtf8());
    EXPECT_EQ(BrowserStateStore().folder(), ws.path(u"xdg/pellox/browser/sessions"_s));
}

TEST(BrowserStateStore, AWideExistingFolderIsNarrowed)
{
    TempWorkspace ws;
    const QString folder = ws.mkdir(u"sessions"_s);
    // An explicit chmod makes the starting mode independent of the umask. If it failed, the folder
    // might already be private and the last check would prove nothing.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    BrowserStateStore(folder).save(u"x"_s, QJsonObject());
    EXPECT_EQ(modeOf(folder), 0700);
}

} // namespace
