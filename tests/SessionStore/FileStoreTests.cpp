/*
 * Runs the session store against real files in temporary folders and checks what its saves, edits,
 * listings and removals leave on disk. A session is one JSON file with a smaller summary file
 * beside it; listings work from the summary where it can be trusted and rebuild it from the
 * session where it cannot. The cases therefore save through the store, then spoil, copy, re-date
 * or link files behind its back, and compare the next load or listing with the record they kept.
 * Modification times matter, because a summary older than its session counts as stale. The later
 * cases add competing processes and threads, then files of damaged or unusual kinds. Each case has
 * a folder of its own, so they need no order among themselves.
 */
#include "SessionStore/FileStore.h"

#include "SessionStore/PastedTexts.h"

#include "Support/Error.h"
#include "Support/FieldDocument.h"
#include "Support/IdleThread.h"
#include "Support/Ids.h"
#include "Support/JsonFile.h"
#include "support/JsonText.h"
#include "support/LinkTrees.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <functional>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// Fixed times on whole hours, so that a record compares equal after its dates went through the
// JSON text, such as "2026-12-17T07:00:00Z" for utc(17, 7).
QDateTime utc(int day, int hour)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, 0, 0), Qt::UTC);
}

// Each call makes a new id, so two records clash only where a case copies or sets the id itself.
// `archived` left out means the record says nothing about its shelf, which listings treat as not
// archived.
PersistedSession session(const QString &title, const QDateTime &updatedAt, std::optional<bool> archived = std::nullopt)
{
    return {
        .id = QUuid::createUuid(),
        .title = title,
        .createdAt = utc(1, 9),
        .updatedAt = updatedAt,
        .model = u"gpt-5"_s,
        .archived = archived,
    };
}

// Keeps the order of the listing, so comparing titles checks the sorting as well as the members.
QStringList titles(const QList<SessionSummary> &summaries)
{
    QStringList result;
    for (const SessionSummary &summary : summaries)
        result.append(summary.title);
    return result;
}

// Moves a file's modification time, so that one file reads as older than another.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    // Setting a time needs an open file, and ReadWrite opens it without emptying it, as WriteOnly
    // alone would.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

TEST(FileStore, SaveWritesTheSessionAndItsSummaryAndLoadReadsItBack)
{
    TempWorkspace workspace;
    const FileStore store({.directory = workspace.path(u"sessions/nested"_s)});
    PersistedSession saved = session(u"Fix the build"_s, utc(17, 7));
    saved.tag = u"legacy"_s;
    saved.unknownMembers.insert(u"pinned"_s, true);
    store.save(saved);

    const QString name = Ids::uuidText(saved.id);
    EXPECT_EQ(store.sessionPath(saved.id), workspace.path(u"sessions/nested/"_s + name + u".json"_s));
    EXPECT_EQ(JsonFile::readObject(store.sessionPath(saved.id)), saved.toJson());
    // The summary is derived, not copied: a session without an archived state is written as false,
    // and the single old tag appears as a list of one.
    EXPECT_EQ(JsonFile::readObject(store.summaryPath(saved.id)),
              jsonObject(u"{\"id\":\"%1\",\"title\":\"Fix the build\",\"updatedAt\":\"2026-12-17T07:00:00Z\","
                         "\"archived\":false,\"tags\":[\"legacy\"]}"_s.arg(name)));

    const auto loaded = store.load(saved.id);
    ASSERT_TRUE(loaded.has_value());
    saved.tag = std::nullopt;  // read, never written
    EXPECT_TRUE(*loaded == saved);
    // A member this version does not know has to survive the way through save and load.
    EXPECT_EQ(loaded->unknownMembers.value(u"pinned"_s), true);
    EXPECT_TRUE(store.modificationDate(saved.id).has_value());

    const QUuid absent = QUuid::createUuid();
    // A session that does not exist gives an empty result, while a file that is there but cannot
    // be read throws; later cases rely on that difference.
    EXPECT_FALSE(store.load(absent).has_value());
    EXPECT_FALSE(store.modificationDate(absent).has_value());

    store.remove(saved.id);
    // The second removal finds nothing left and must pass without an exception.
    store.remove(saved.id);
    EXPECT_FALSE(QFileInfo::exists(store.sessionPath(saved.id)));
    EXPECT_FALSE(QFileInfo::exists(store.summaryPath(saved.id)));
}

// Loading a long session leaves the thread no buffers sized for it, and the
// loads after it (a short session, the long one again) read as before.
TEST(FileStore, ALongSessionsLoadKeepsNoBuffersSizedForIt)
{
    TempWorkspace workspace;
    const FileStore store({.directory = workspace.path(u"sessions"_s)});
    const PersistedSession longSession = [] {
        PersistedSession result = session(u"Long"_s, utc(17, 7));
        for (int i = 0; i < 2000; ++i) {
            // The text mixes characters of one to four UTF-8 bytes, so any buffer boundary that
            // cut a character would show in the comparison below.
            result.history.append({.role = i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                   .content = u"message %1 — naïve café 日本語 😀 "_s.arg(i).repeated(40)});
        }
        return result;
    }();
    const PersistedSession shortSession = session(u"Short"_s, utc(18, 7));
    store.save(longSession);
    store.save(shortSession);
    // Makes sure the session really is long: were the text shortened to below two million bytes,
    // the check on kept buffers could pass without meaning anything.
    ASSERT_GT(QFileInfo(store.sessionPath(longSession.id)).size(), 2'000'000);

    // A thread of its own, so that no earlier test's buffers count.
    std::thread([&] {
        // The short session comes second because remains of the long one would show up in it; the
        // long one then comes again to show that giving the buffers up did no harm.
        for (const PersistedSession *expected : {&longSession, &shortSession, &longSession}) {
            const auto loaded = store.load(expected->id);
            ASSERT_TRUE(loaded.has_value());
            EXPECT_TRUE(*loaded == *expected) << expected->title.toStdString();
            EXPECT_LE(FieldDocument::keptBytes(), FieldDocument::maxKeptBytes);
        }
    }).join();
}

// A session's pastes lie in a 0700 folder of their own beside it, each 0600
// and written whole; the folder is no session to the listing, a name that
// would lead out of it is refused, a link in its place is never written
// through, and removing the session removes them (a link in the folder's
// place goes, what it leads to stays).
TEST(FileStore, PastesAreKeptPrivatelyBesideTheirSessionAndGoWithIt)
{
    const TempWorkspace folder;
    const FileStore store(FileStore::Options{folder.root()});
    PersistedSession saved = session(u"Logs"_s, utc(2, 9));
    store.save(saved);
    const QString name = PastedTexts::fileName(QUuid::createUuid(), 0);
    // Nine bytes a line, as "ä" takes two, gives 900,000 bytes in all.
    const QByteArray text = QByteArray("Zeile ä\n").repeated(100'000);
    store.savePaste(saved.id, name, text);
    const QString path = store.pasteFolder(saved.id) + u'/' + name;
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(store.pasteFolder(saved.id)), 0700);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print both texts in full.
    EXPECT_TRUE(PastedTexts::read(path).toUtf8() == text);
    // Hidden files are counted too, since a temporary file may well have a hidden name.
    EXPECT_EQ(QDir(store.pasteFolder(saved.id)).entryList(QDir::Files | QDir::Hidden).size(), 1) << "a temporary file stayed";
    const FileStore::Listing listing = store.list(FileStore::Shelf::notArchived);
    EXPECT_EQ(titles(listing.summaries), QStringList{u"Logs"_s});
    EXPECT_TRUE(listing.unreadable.isEmpty());
    // One name climbs out of the folder, one leads into a subfolder, and one has nothing before
    // its extension.
    for (const QString &outside : {u"../x.txt"_s, u"a/b.txt"_s, u".txt"_s})
        EXPECT_THROW(store.savePaste(saved.id, outside, text), IoError) << outside.toStdString();

    store.remove(saved.id);
    EXPECT_FALSE(QFileInfo::exists(store.pasteFolder(saved.id)));
    EXPECT_FALSE(QFileInfo::exists(store.sessionPath(saved.id)));

    // A link where the folder should be.
    const TempWorkspace elsewhere;
    elsewhere.write(u"keep.txt"_s, "mine");
    // The same id is saved again after its removal, so the paste folder's path is the same but
    // free, and the link can take its place.
    store.save(saved);
    makeLink(elsewhere.root(), store.pasteFolder(saved.id));
    EXPECT_THROW(store.savePaste(saved.id, name, text), IoError);
    // The exception alone would not show that nothing was written before it was thrown, so the
    // folder behind the link is checked as well.
    EXPECT_FALSE(QFileInfo::exists(elsewhere.path(name)));
    store.remove(saved.id);
    // Asks about the link itself; exists() would follow it and answer for the folder it leads to.
    EXPECT_FALSE(QFileInfo(store.pasteFolder(saved.id)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path(u"keep.txt"_s)));
}

TEST(FileStore, ListsEachShelfNewestFirst)
{
    TempWorkspace workspace;
    const FileStore store({.directory = workspace.root()});
    // Saved in an order unlike that of their dates (10, 12, 11, 11), so the expected order can
    // come only from `updatedAt`. One record leaves `archived` out and one sets it to false, and
    // both belong on the current shelf.
    store.save(session(u"older"_s, utc(10, 8)));
    store.save(session(u"newest"_s, utc(12, 8), false));
    store.save(session(u"shelved"_s, utc(11, 8), true));
    store.save(session(u"middle"_s, utc(11, 8)));
    // Neither name is that of a session, so these files must be passed over and not reported as
    // unreadable.
    workspace.write(u"notes.json"_s, "{}");
    workspace.write(u".hidden"_s, "x");

    const FileStore::Listing current = store.list(FileStore::Shelf::notArchived);
    EXPECT_EQ(titles(current.summaries), (QStringList{u"newest"_s, u"middle"_s, u"older"_s}));
    EXPECT_TRUE(current.unreadable.isEmpty());
    EXPECT_EQ(titles(store.list(FileStore::Shelf::archived).summaries), QStringList{u"shelved"_s});
}

TEST(FileStore, AListingReadBesideAnIdleHelperIsTheSameListing)
{
    // Enough sessions to be read beside the helper (a few are read at once),
    // several of one time (their order is the folder's), both shelves, stale
    // summaries that are rebuilt as they are read, files that do not read,
    // and a file that is no session: two threads read them.
    TempWorkspace workspace;
    const FileStore store({.directory = workspace.root()});
    QList<QUuid> stale;
    for (int i = 0; i < 160; ++i) {
        // Days 10 to 13 at one hour give four times for 160 sessions, so 40 share each and ties
        // are certain. Every seventh session is archived, and every fifth is marked stale below,
        // so both shelves hold some stale summaries.
        const PersistedSession saved = session(u"session %1"_s.arg(i), utc(10 + i % 4, 8), i % 7 == 0);
        store.save(saved);
        if (i % 5 == 0)
            stale.append(saved.id);
    }
    for (int i = 0; i < 3; ++i)
        workspace.write(Ids::uuidText(QUuid::createUuid()) + u".json"_s, "{\"id\":");
    workspace.write(u"notes.json"_s, "{}");
    // Needed again before each listing: a listing rebuilds the summaries, so the next one would
    // otherwise have less work than the one it is compared with.
    const auto makeStale = [&] {
        for (const QUuid &id : std::as_const(stale))
            setModified(store.summaryPath(id), utc(1, 0));
    };

    for (const FileStore::Shelf shelf : {FileStore::Shelf::notArchived, FileStore::Shelf::archived}) {
        SCOPED_TRACE(shelf == FileStore::Shelf::archived ? "archived" : "not archived");
        makeStale();
        // The listing made without the helper is the reference for both shared ones. The three
        // cut-off files appear on either shelf, since their shelf cannot be read from them.
        const FileStore::Listing alone = store.list(shelf);
        ASSERT_FALSE(alone.summaries.isEmpty());
        ASSERT_EQ(alone.unreadable.size(), 3);
        for (const bool hurried : {true, false}) {
            SCOPED_TRACE(hurried ? "hurried" : "left to the helper");
            IdleThread::Hurry hurry;
            // Set before the listing begins, so one round runs hurried from its start and the
            // other never does.
            if (hurried)
                hurry.set();
            makeStale();
            const FileStore::Listing shared = store.list(shelf, &hurry);
            // Titles are compared first because a difference in order is easy to read there; the
            // next line compares the summaries in full.
            EXPECT_EQ(titles(shared.summaries), titles(alone.summaries));
            EXPECT_EQ(shared.summaries, alone.summaries);
            EXPECT_EQ(shared.unreadable, alone.unreadable);
            for (const QUuid &id : std::as_const(stale))
                EXPECT_GE(QFileInfo(store.summaryPath(id)).lastModified(), QFileInfo(store.sessionPath(id)).lastModified());
        }
    }
}

TEST(FileStore, SummariesThatCannotBeTrustedAreRebuiltFromTheSession)
{
    // One way in which a summary stops being usable. Each case spoils only the summary or its age,
    // so the session file holds all that is needed to rebuild it.
    struct Case {
        const char *name;
        // Spoils the summary file; `other` is the id of another session.
        std::function<void(const QString &summaryPath, const QString &sessionPath, const QUuid &other)> spoil;
    };
    const Case cases[] = {
        {"missing", [](const QString &summary, const QString &, const QUuid &) { QFile::remove(summary); }},
        {"truncated",
         [](const QString &summary, const QString &, const QUuid &) {
             QFile file(summary);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Half of a JSON object is no longer valid JSON, so this case fails at parsing, while
             // the next is valid JSON that lacks one required member.
             ASSERT_TRUE(file.resize(file.size() / 2));
         }},
        {"without archived",
         [](const QString &summary, const QString &, const QUuid &) {
             QJsonObject object = JsonFile::readObject(summary);
             object.remove(u"archived"_s);
             JsonFile::write(summary, object);
         }},
        {"older than the session",
         [](const QString &summary, const QString &session, const QUuid &) {
             QJsonObject object = JsonFile::readObject(summary);
             object.insert(u"title"_s, u"stale title"_s);
             JsonFile::write(summary, object);
             // Writing the summary has just given it a new time, so the session is dated from that
             // time, five seconds later, which makes the summary the older one for certain. The
             // stale title would give away a listing that still used it.
             setModified(session, QFileInfo(summary).lastModified().addSecs(5));
         }},
        {"of another session",
         [](const QString &summary, const QString &, const QUuid &other) {
             QJsonObject object = JsonFile::readObject(summary);
             // The summary reads well and is in date, but its id does not match its file name.
             // Trusting it would show "someone else" in the row of the kept session.
             object.insert(u"id"_s, Ids::uuidText(other));
             object.insert(u"title"_s, u"someone else"_s);
             JsonFile::write(summary, object);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkspace workspace;
        const FileStore store({.directory = workspace.root()});
        const PersistedSession kept = session(u"kept"_s, utc(12, 8));
        const PersistedSession other = session(u"other"_s, utc(11, 8));
        store.save(kept);
        store.save(other);
        c.spoil(store.summaryPath(kept.id), store.sessionPath(kept.id), other.id);

        const FileStore::Listing listing = store.list(FileStore::Shelf::notArchived);
        ASSERT_EQ(listing.summaries.size(), 2);
        EXPECT_TRUE(listing.summaries.at(0) == SessionSummary::of(kept));
        EXPECT_TRUE(listing.unreadable.isEmpty());
        // The listing has to repair the file too, so that later listings can use the summary
        // again.
        EXPECT_EQ(JsonFile::readObject(store.summaryPath(kept.id)), SessionSummary::of(kept).toJson());
    }
}

TEST(FileStore, ACopyOfASessionUnderAnotherNameIsUnreadableAndRemovingItKeepsTheOriginal)
{
    TempWorkspace workspace;
    const FileStore store({.directory = workspace.root()});
    const PersistedSession original = session(u"original"_s, utc(12, 8));
    store.save(original);
    // Copied beside it under a new id, summary and all.
    const QUuid copy = QUuid::createUuid();
    ASSERT_TRUE(QFile::copy(store.sessionPath(original.id), store.sessionPath(copy)));
    // The copied summary names the original's id as well, so neither file under the new name
    // agrees with that name.
    ASSERT_TRUE(QFile::copy(store.summaryPath(original.id), store.summaryPath(copy)));
    const QByteArray copyBytes = workspace.read(Ids::uuidText(copy) + u".json"_s);

    // Round one lists with the copied summary in place, and the last line of the loop deletes it,
    // so round two has only the session file to go by. Both must reach the same verdict.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "with the copied summary" : "without a summary");
        const FileStore::Listing listing = store.list(FileStore::Shelf::notArchived);
        ASSERT_EQ(listing.summaries.size(), 1);
        EXPECT_EQ(listing.summaries.at(0).id, original.id);
        ASSERT_EQ(listing.unreadable.size(), 1);
        EXPECT_EQ(listing.unreadable.at(0).path, store.sessionPath(copy));
        // The reason names the id found inside the file, which points the reader to the session it
        // was copied from.
        EXPECT_TRUE(listing.unreadable.at(0).reason.contains(Ids::uuidText(original.id)))
            << listing.unreadable.at(0).reason.toStdString();
        EXPECT_EQ(workspace.read(Ids::uuidText(copy) + u".json"_s), copyBytes);
        QFile::remove(store.summaryPath(copy));
    }
    EXPECT_THROW((void)store.load(copy), DecodeError);

    // Removal goes by the file name, not by the id inside the file; following the latter would
    // delete the original, whose files are checked next.
    store.remove(copy);
    EXPECT_FALSE(QFileInfo::exists(store.sessionPath(copy)));
    EXPECT_TRUE(store.load(original.id) == original);
    EXPECT_TRUE(QFileInfo::exists(store.summaryPath(original.id)));
    EXPECT_EQ(titles(store.list(FileStore::Shelf::notArchived).summaries), QStringList{u"original"_s});
}

// Deleting a session takes what belongs to it alone: its two files, the
// temporary files a killed save of them left, and its companions (its logs,
// kept elsewhere); archiving takes nothing. A companion another session of
// the folder names too stays, and so does a link named like a temporary file
// (and what it leads to), and every other session's files.
TEST(FileStore, RemovingASessionTakesItsLeftTemporariesAndCompanionsAndNothingOfAnother)
{
    TempWorkspace workspace;
    const QString logs = workspace.mkdir(u"logs"_s);
    // Named by the first eight characters of the id, as activity logs are.
    const auto companions = [logs](const QUuid &id) {
        const QString stem = logs + u'/' + Ids::uuidText(id).left(8);
        return QStringList{stem + u".jsonl"_s, stem + u".1.jsonl"_s};
    };
    // The store is handed the callback and learns from it which files elsewhere belong to an id,
    // so it need not know how logs are named.
    const FileStore store({.directory = workspace.mkdir(u"sessions"_s), .companions = companions});
    PersistedSession alone = session(u"alone"_s, utc(12, 8));
    PersistedSession first = session(u"first"_s, utc(12, 9));
    PersistedSession sharing = session(u"sharing"_s, utc(12, 10));
    // The same first eight characters: one log name.
    first.id = *Ids::parseUuid(u"0A1B2C3D-0000-4000-8000-000000000001"_s);
    // Both ids begin with 0A1B2C3D, so the callback returns the same two log paths for `first` and
    // `sharing`.
    sharing.id = *Ids::parseUuid(u"0A1B2C3D-0000-4000-8000-000000000002"_s);
    for (const PersistedSession &saved : {alone, first, sharing})
        store.save(saved);
    // `sharing` is left out of the list because its logs are the ones written for `first`.
    for (const QUuid &id : {alone.id, first.id})
        for (const QString &log : companions(id))
            workspace.write(QDir(workspace.root()).relativeFilePath(log), "{}\n");
    const QString outside = workspace.write(u"outside.txt"_s, "not the store's");
    const auto beside = [&](const QUuid &id, const QString &tail) {
        return u"sessions/"_s + Ids::uuidText(id) + tail;
    };
    // A temporary file bears the full name of the file being saved, then a dot and six characters.
    // There is one for the session file and one for the summary.
    const QStringList leftovers = {beside(alone.id, u".json.Ab12Cd"_s), beside(alone.id, u".meta.json.x9Y8z7"_s)};
    for (const QString &leftover : leftovers)
        workspace.write(leftover, "{\"id\":");
    const QString linkName = workspace.path(beside(alone.id, u".json.Lk00Lk"_s));
    // The link's name has the very form of a leftover, so only its being a link can save it from
    // the removal.
    ASSERT_TRUE(QFile::link(outside, linkName));
    // A leftover of another session must stay, as a save of that session could still be using it.
    const QString othersLeftover = workspace.write(beside(sharing.id, u".json.Qq11Ww"_s), "{");

    store.setArchived(alone.id, FileStore::Shelf::archived);
    for (const QString &log : companions(alone.id))
        EXPECT_TRUE(QFileInfo::exists(log)) << "archiving took " << log.toStdString();

    store.remove(alone.id);
    EXPECT_FALSE(QFileInfo::exists(store.sessionPath(alone.id)));
    EXPECT_FALSE(QFileInfo::exists(store.summaryPath(alone.id)));
    for (const QString &leftover : leftovers)
        EXPECT_FALSE(QFileInfo::exists(workspace.path(leftover))) << leftover.toStdString();
    for (const QString &log : companions(alone.id))
        EXPECT_FALSE(QFileInfo::exists(log)) << log.toStdString();
    // Two things are checked: the link is still there, and the file it leads to still has its
    // contents.
    EXPECT_TRUE(QFileInfo(linkName).isSymLink());
    EXPECT_EQ(workspace.read(u"outside.txt"_s), "not the store's");
    EXPECT_TRUE(QFileInfo::exists(othersLeftover));

    // `sharing` still names these logs, so removing `first` takes its session file but neither
    // log.
    store.remove(first.id);
    EXPECT_FALSE(QFileInfo::exists(store.sessionPath(first.id)));
    for (const QString &log : companions(first.id))
        EXPECT_TRUE(QFileInfo::exists(log)) << "the log of another session went: " << log.toStdString();
    EXPECT_TRUE(store.load(sharing.id) == sharing);
    EXPECT_EQ(titles(store.list(FileStore::Shelf::notArchived).summaries), QStringList{u"sharing"_s});
}

TEST(FileStore, UnreadableSessionFilesAreListedWithTheirReasonAndLeftUntouched)
{
    struct Case {
        const char *name;
        QByteArray contents;
        // Only part of the text is compared, as the full reason also holds details such as the
        // path.
        const char *reason;  // a part of the reported reason
    };
    const Case cases[] = {
        {"truncated", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"Fi)", "is not valid JSON"},
        {"not an object", "[1, 2]", "does not hold a JSON object"},
        {"not a session", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":null})",
         R"(PersistedSession: missing "title")"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkspace workspace;
        const FileStore store({.directory = workspace.root()});
        store.save(session(u"readable"_s, utc(12, 8)));
        // The same id as in the contents above, so the file cannot be refused for a mismatch of
        // name and id; only its contents are at fault.
        const QUuid broken = QUuid::fromString(u"6F9619FF-8B86-D011-B42D-00CF4FC964FF"_s);
        const QString path = workspace.write(Ids::uuidText(broken) + u".json"_s, c.contents);

        const FileStore::Listing listing = store.list(FileStore::Shelf::notArchived);
        EXPECT_EQ(titles(listing.summaries), QStringList{u"readable"_s});
        ASSERT_EQ(listing.unreadable.size(), 1);
        EXPECT_EQ(listing.unreadable.at(0).path, path);
        EXPECT_TRUE(listing.unreadable.at(0).reason.contains(QString::fromUtf8(c.reason)))
            << listing.unreadable.at(0).reason.toStdString();
        // A file that cannot be read does not tell its shelf, so it is reported with both and is
        // not lost from view on either.
        EXPECT_EQ(store.list(FileStore::Shelf::archived).unreadable, listing.unreadable);

        // Caught by hand instead of with EXPECT_THROW, because the description has to name the
        // file.
        try {
            (void)store.load(broken);
            ADD_FAILURE() << "loaded";
        } catch (const DecodeError &error) {
            EXPECT_TRUE(error.description().contains(path)) << error.what();
        }
        EXPECT_EQ(workspace.read(Ids::uuidText(broken) + u".json"_s), c.contents);
        // No summary may be written for a session that could not be read; there is nothing true to
        // put in it.
        EXPECT_FALSE(QFileInfo::exists(store.summaryPath(broken)));
    }
}

} // namespace

namespace {

TEST(FileStore, RenameAndArchiveEditInPlaceAndKeepUnknownMembers)
{
    // One edit together with the single member it should change, and the shelf on which the
    // session is to be found afterwards.
    struct Case {
        const char *name;
        std::function<void(const FileStore &, const QUuid &)> edit;
        const char *key;
        QJsonValue value;
        FileStore::Shelf shelf;
    };
    const Case cases[] = {
        {"rename", [](const FileStore &store, const QUuid &id) { store.rename(id, u"Renamed ✓"_s); }, "title",
         u"Renamed ✓"_s, FileStore::Shelf::archived},
        {"archive", [](const FileStore &store, const QUuid &id) { store.setArchived(id, FileStore::Shelf::archived); },
         "archived", true, FileStore::Shelf::archived},
        {"unarchive",
         [](const FileStore &store, const QUuid &id) { store.setArchived(id, FileStore::Shelf::notArchived); },
         "archived", false, FileStore::Shelf::notArchived},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkspace workspace;
        const FileStore store({.directory = workspace.root()});
        // Starts out archived. Renaming therefore leaves it on the archived shelf, archiving again
        // must change nothing, and only the last case moves it.
        PersistedSession saved = session(u"Fix"_s, utc(12, 8), true);
        saved.tag = u"legacy"_s;  // known to this version, but only ever read
        store.save(saved);
        // Members of a newer version, written beside the known ones.
        QJsonObject stored = JsonFile::readObject(store.sessionPath(saved.id));
        // Put into the file directly, because a save would not write the tag.
        stored.insert(u"tag"_s, u"legacy"_s);
        stored.insert(u"layout"_s, jsonValue(R"({"split":[0.25,0.75]})"));
        JsonFile::write(store.sessionPath(saved.id), stored);
        QJsonObject summary = JsonFile::readObject(store.summaryPath(saved.id));
        summary.insert(u"color"_s, u"teal"_s);
        JsonFile::write(store.summaryPath(saved.id), summary);

        c.edit(store, saved.id);

        // The expected object is the file as it stood with one key replaced, so a member that the
        // edit dropped, added or rewrote would fail the comparison.
        stored.insert(QString::fromUtf8(c.key), c.value);
        EXPECT_EQ(JsonFile::readObject(store.sessionPath(saved.id)), stored);
        summary.insert(QString::fromUtf8(c.key), c.value);
        EXPECT_EQ(JsonFile::readObject(store.summaryPath(saved.id)), summary);
        const FileStore::Listing listing = store.list(c.shelf);
        ASSERT_EQ(listing.summaries.size(), 1);
        // An edit does not count as activity: `updatedAt` stays as it was, and so does the
        // session's place in the listing.
        EXPECT_EQ(listing.summaries.at(0).updatedAt, utc(12, 8));

        // A load and save by this version keeps what it does not know.
        store.save(*store.load(saved.id));
        EXPECT_EQ(JsonFile::readObject(store.sessionPath(saved.id)).value(u"layout"_s), stored.value(u"layout"_s));
    }
}

TEST(FileStore, EditsOfMissingOrUnreadableSessionsLoseNothing)
{
    TempWorkspace workspace;
    const FileStore store({.directory = workspace.root()});
    const QUuid absent = QUuid::createUuid();
    // An edit of a session that does not exist passes quietly and must create neither file; a
    // summary without a session would stand for nothing.
    store.rename(absent, u"x"_s);
    store.setArchived(absent, FileStore::Shelf::archived);
    EXPECT_FALSE(QFileInfo::exists(store.sessionPath(absent)));
    EXPECT_FALSE(QFileInfo::exists(store.summaryPath(absent)));

    const QUuid broken = QUuid::createUuid();
    const QByteArray truncated = R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","ti)";
    workspace.write(Ids::uuidText(broken) + u".json"_s, truncated);
    try {
        // Unlike a missing session, a damaged one makes the edit throw, and the bytes must stay as
        // they were, since a rewrite would destroy what can still be recovered.
        store.rename(broken, u"x"_s);
        ADD_FAILURE() << "renamed";
    } catch (const DecodeError &error) {
        EXPECT_TRUE(error.description().contains(store.sessionPath(broken))) << error.what();
    }
    EXPECT_EQ(workspace.read(Ids::uuidText(broken) + u".json"_s), truncated);

    // An unreadable summary is left for the listing to rebuild.
    const PersistedSession saved = session(u"Fix"_s, utc(12, 8));
    store.save(saved);
    workspace.write(Ids::uuidText(saved.id) + u".meta.json"_s, "{\"id\":");
    setModified(store.summaryPath(saved.id), utc(1, 1));
    // The edit succeeds on the session file even though the summary beside it does not parse, and
    // the listing below then shows the new title.
    store.rename(saved.id, u"Renamed"_s);
    EXPECT_EQ(titles(store.list(FileStore::Shelf::notArchived).summaries), QStringList{u"Renamed"_s});
}

} // namespace

namespace {

// Two processes save different versions of one session over and over and are
// killed mid-save: every read, and the file left behind, is one whole version.
TEST(FileStore, ConcurrentAndKilledSavesLeaveOneWholeVersion)
{
    TempWorkspace workspace;
    const FileStore store({.directory = workspace.root()});
    PersistedSession first = session(u"first"_s, utc(12, 8));
    // The two versions share an id but differ in letter and length, 300,000 against 200,000
    // characters. A mixture, or a short version followed by the tail of the long one, would equal
    // neither.
    first.transcript = {{.role = u"assistant"_s, .body = QString(300'000, u'a')}};
    PersistedSession second = first;
    second.title = u"second"_s;
    second.transcript = {{.role = u"assistant"_s, .body = QString(200'000, u'b')}};
    // Saved once before any writer starts, so every load below finds a file and an empty result is
    // a failure.
    store.save(first);

    const auto isWhole = [&](const PersistedSession &read) { return read == first || read == second; };
    for (int round = 0; round < 3; ++round) {
        pid_t writers[2] = {};
        for (int w = 0; w < 2; ++w) {
            writers[w] = fork();
            ASSERT_GE(writers[w], 0);
            if (writers[w] == 0) {
                // The child never leaves this loop and so never returns into the test framework;
                // only the signal below ends it, usually in the midst of a save.
                for (;;)
                    store.save(w == 0 ? first : second);
            }
        }
        for (int read = 0; read < 30; ++read) {
            const auto loaded = store.load(first.id);
            ASSERT_TRUE(loaded.has_value());
            ASSERT_TRUE(isWhole(*loaded)) << "torn read " << read;
        }
        for (const pid_t writer : writers) {
            ::kill(writer, SIGKILL);
            // Once waitpid returns the writer is gone, so from there on nothing changes the folder
            // and the checks after the loop see its final state.
            int status = 0;
            ::waitpid(writer, &status, 0);
        }
        const auto left = store.load(first.id);
        ASSERT_TRUE(left.has_value());
        EXPECT_TRUE(isWhole(*left));
        const FileStore::Listing listing = store.list(FileStore::Shelf::notArchived);
        // A killed save may leave a temporary file behind. It must be taken neither for an
        // unreadable session nor for a second one.
        EXPECT_TRUE(listing.unreadable.isEmpty());
        ASSERT_EQ(listing.summaries.size(), 1);
    }
}

// Two threads, each with its own store on the one folder, save two versions
// of one session as fast as they can: every read is one whole version, and
// when they stop the session file and its summary are of the same version.
TEST(FileStore, ThreadsSavingOneSessionNeverInterleave)
{
    TempWorkspace workspace;
    PersistedSession first = session(u"first"_s, utc(12, 8));
    first.transcript = {{.role = u"assistant"_s, .body = QString(200'000, u'a')}};
    PersistedSession second = first;
    second.title = u"second"_s;
    // Title and date both differ between the versions, so a summary from one beside a session from
    // the other can be told apart at the end.
    second.updatedAt = utc(13, 8);
    second.transcript = {{.role = u"assistant"_s, .body = QString(100'000, u'b')}};
    const FileStore reader({.directory = workspace.root()});
    reader.save(first);

    std::atomic<bool> stop = false;
    std::atomic<int> failures = 0;
    const auto write = [&](const PersistedSession &version) {
        // Each thread has a store of its own, so whatever keeps the saves apart has to work
        // between separate store objects on one folder.
        const FileStore store({.directory = workspace.root()});
        while (!stop) {
            try {
                store.save(version);
            } catch (const Error &) {
                // Counted here and checked after the join, because an exception that left the
                // thread's function would end the whole process.
                ++failures;
            }
        }
    };
    // std::thread copies its arguments, so std::cref passes the two long records by reference;
    // both outlive the threads, which are joined below.
    std::thread writers[] = {std::thread(write, std::cref(first)), std::thread(write, std::cref(second))};
    for (int read = 0; read < 40; ++read) {
        const auto loaded = reader.load(first.id);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_TRUE(*loaded == first || *loaded == second) << "torn read " << read;
        const FileStore::Listing listing = reader.list(FileStore::Shelf::notArchived);
        EXPECT_EQ(listing.summaries.size(), 1);
        EXPECT_TRUE(listing.unreadable.isEmpty());
    }
    stop = true;
    for (std::thread &writer : writers)
        writer.join();
    EXPECT_EQ(failures, 0);

    const auto left = reader.load(first.id);
    ASSERT_TRUE(left.has_value());
    // Checked only after both writers have stopped. The session that was read decides which
    // version won, and the summary on disk has to be the one derived from it.
    EXPECT_EQ(JsonFile::readObject(reader.summaryPath(first.id)), SessionSummary::of(*left).toJson());
}

} // namespace

namespace {

// A session file in any stored shape: loading it fails at once with
// a reason, listing never waits on it, and the file is left as it was.
TEST(FileStoreShapes, EveryDamagedShapeFailsAtOnceAndIsLeftAsItIs)
{
    struct Target {
        const char *name;
        qint64 cap;
        bool summary;
    };
    // Only the session file: a summary is rebuilt over whatever holds its name.
    for (const Target target : {Target{"session file", 256 * 1024 * 1024, false}}) {
        for (const StoredShape shape : kAllShapes) {
            const std::string what = std::string(target.name) + " as " + nameOf(shape);
            TempWorkspace workspace;
            const FileStore store({.directory = workspace.root()});
            const PersistedSession stored = session(u"Kept"_s, utc(2, 9));
            store.save(stored);
            const QString path = target.summary ? store.summaryPath(stored.id) : store.sessionPath(stored.id);
            QFile whole(path);
            ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
            const QByteArray json = whole.readAll();
            whole.close();
            // The name is freed first, so the shape is put there as a new entry and not written
            // into the saved file.
            ASSERT_TRUE(QFile::remove(path));
            placeShape(path, shape, target.cap, json);
            struct stat before {};
            // lstat describes the entry under that name itself. If a shape is a link, following it
            // would describe some other file.
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
            const qint64 peakBefore = peakResidentBytes();

            expectReturnsWithoutBlocking(
                path,
                [&] {
                    if (!target.summary) {
                        // Any kind of Error will do, since the shapes fail for different reasons;
                        // what counts is that the load neither succeeds nor hangs.
                        EXPECT_THROW((void)store.load(stored.id), Error) << what;
                        return;
                    }
                    EXPECT_EQ(store.load(stored.id)->title, u"Kept"_s) << what;
                    (void)store.list(FileStore::Shelf::notArchived);
                },
                what + ": load");
            expectReturnsWithoutBlocking(path, [&] { (void)store.list(FileStore::Shelf::notArchived); }, what + ": list");

            // The peak never falls, so the difference is what these calls added to it. With a cap
            // of 256 MiB it has to stay under 128 MiB, which reading a file of about that size
            // into memory would exceed.
            EXPECT_LT(peakResidentBytes() - peakBefore, target.cap / 2) << what << " was held whole";
            struct stat after {};
            if (target.summary && (shape == StoredShape::truncated || shape == StoredShape::invalidUtf8))
                continue; // a damaged summary is rebuilt from its session, as it always was
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0) << what;
            // The mode includes the kind of file, and the inode changes when a new file is renamed
            // over the old one, so the two together show that the entry itself is still there.
            EXPECT_EQ(after.st_mode, before.st_mode) << what << " was replaced";
            EXPECT_EQ(after.st_ino, before.st_ino) << what << " was replaced";
        }
    }
}

} // namespace
