// A session's file touches, edit log, undo and user saves, on real files in
// temporary folders.
#include "AppModel/Session/EditTracking.h"

#include "NotebookKit/FileArtifact.h"
#include "support/LinkTrees.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::makeLink;
using pellox::test::modeOf;
using pellox::test::runTask;
using pellox::test::TempWorkspace;
using Author = EditLogEntry::Author;
using Kind = EditLogEntry::Kind;

namespace {

// Counts at the moment of the call, because the task starts eagerly. That lets tests compare the
// number of saves exactly.
QCoro::Task<> countSave(int *saves)
{
    ++*saves;
    co_return;
}

// Builds a log entry by hand with a fresh id and the current time. The note and base version keep
// their defaults, so a test that needs them sets them on the result.
EditLogEntry entry(QString file, Kind kind, QList<EditHunk> hunks = {}, std::optional<QString> renamedFrom = {},
                   Author author = Author::agent)
{
    EditLogEntry made;
    made.id = QUuid::createUuid();
    made.file = std::move(file);
    made.author = author;
    made.timestamp = QDateTime::currentDateTimeUtc();
    made.kind = kind;
    made.hunks = std::move(hunks);
    made.renamedFrom = std::move(renamedFrom);
    return made;
}

// QFileInfo::exists follows links and reports false for a link whose target is missing. The second
// check counts such a link as present.
bool exists(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// Fixture that plays the part of a session around EditTracking: the helpers change real files and
// then report the change as a turn would, and the tests check the undo, the log and the maps.
class EditTrackingTest : public ::testing::Test {
public:
    // The callbacks read the fixture's members each time they are called, so a test can change
    // allowOutside or the notebook after construction and the tracker sees the new value.
    EditTrackingTest()
        : tracking(EditTracking::Session{
              .workingDirectory = [this] { return ws.root(); },
              .allowOutsideRoot = [this] { return allowOutside; },
              .notebook = [this] { return &notebook; },
              .persist = [this] { return countSave(&saves); },
          })
    {
    }

    // What the turn does when a tool wrote a file.
    void agentWrites(const QString &path, const QString &after)
    {
        const QString location = ws.path(path);
        // Whether the file exists, and its old text, must be taken before the write below. They
        // decide between create and modify and supply the text an undo goes back to.
        const bool existed = QFileInfo::exists(location);
        const QString before = existed ? QString::fromUtf8(ws.read(path)) : QString();
        ws.write(path, after.toUtf8());
        const ChangePreview preview(path, existed ? ChangePreview::Kind::modify : ChangePreview::Kind::create,
                                    before, after);
        const LineDiff::CachedDiff diff(before, after);
        // Two separate steps: trackEdit marks the file as touched and counts its version,
        // recordEdit adds the log entry with its hunks.
        tracking.trackEdit(preview, diff.lines);
        tracking.recordEdit(preview, Author::agent, u"write_file"_s, diff.hunks);
    }

    // What the turn does after "delete_file".
    void agentDeletes(const QString &path)
    {
        // The text has to be read before the file goes. As the old side of the hunk it is all that
        // an undo has for creating the file again.
        const QString text = QString::fromUtf8(ws.read(path));
        ASSERT_TRUE(QFile::remove(ws.path(path)));
        auto logged = entry(path, Kind::delete_, {EditHunk{text, QString(), 1}});
        logged.note = u"delete_file"_s;
        tracking.appendEditLog(logged);
    }

    // What the turn does after "move_file".
    void agentMoves(const QString &from, const QString &to)
    {
        // QFile::rename does not create missing folders, so the target's folder is made first.
        QDir().mkpath(QFileInfo(ws.path(to)).path());
        ASSERT_TRUE(QFile::rename(ws.path(from), ws.path(to)));
        // The entry is filed under the new path and keeps the old one in renamedFrom, which is
        // where an undo moves the file back to.
        auto logged = entry(to, Kind::rename, {}, from);
        logged.note = u"move_file"_s;
        tracking.appendEditLog(logged);
    }

    // Runs the undo to its end and returns its report. By default it takes edits by either author
    // in whichever file.
    QString undo(qint64 count, QString author = u"any"_s, std::optional<QString> file = {})
    {
        return runTask(tracking.performUndo(UndoRequest{count, std::move(author), std::move(file)}));
    }

    QString text(const QString &path) const { return QString::fromUtf8(ws.read(path)); }

    TempWorkspace ws;
    bool allowOutside = false;
    Notebook notebook;
    int saves = 0;
    // Declared last, so the members its callbacks reach are built before it and destroyed after
    // it.
    EditTracking tracking;
};

// Each kind of change, undone, then the undo itself undone.
TEST_F(EditTrackingTest, UndoesEachKindOfChangeAndUndoesTheUndo)
{
    // One kind of change with the state expected after the undo and after undoing that undo. The
    // functions take the fixture as an argument because the table is built before the loop runs
    // them.
    struct Case {
        const char *name;
        std::function<void(EditTrackingTest &)> change;
        QString report;
        std::function<void(EditTrackingTest &)> undone;
        Kind undoKind;
        QString undoNoteStart;
        std::function<void(EditTrackingTest &)> redone;
    };
    // Each undo is logged as the opposite change: create becomes delete, delete becomes create,
    // and modify and rename keep their kind.
    const QList<Case> cases{
        {"create",
         [](EditTrackingTest &t) { t.agentWrites(u"notes/new.txt"_s, u"hello\nworld\n"_s); },
         u"Undid 1 edit(s): notes/new.txt."_s,
         [](EditTrackingTest &t) { EXPECT_FALSE(exists(t.ws.path(u"notes/new.txt"_s))); },
         Kind::delete_, u"undo of create"_s,
         [](EditTrackingTest &t) { EXPECT_EQ(t.text(u"notes/new.txt"_s), u"hello\nworld\n"_s); }},
        {"modify",
         [](EditTrackingTest &t) {
             t.ws.write(u"a.txt"_s, "one\ntwo\nthree\n");
             // An unusual mode, so the checks after undo and redo notice if rewriting the file
             // falls back to default permissions.
             ASSERT_EQ(::chmod(QFile::encodeName(t.ws.path(u"a.txt"_s)).constData(), 0750), 0);
             t.agentWrites(u"a.txt"_s, u"one\nTWO\nthree\n"_s);
         },
         u"Undid 1 edit(s): a.txt."_s,
         [](EditTrackingTest &t) {
             EXPECT_EQ(t.text(u"a.txt"_s), u"one\ntwo\nthree\n"_s);
             EXPECT_EQ(modeOf(t.ws.path(u"a.txt"_s)), 0750);
         },
         Kind::modify, u"undo of "_s,
         [](EditTrackingTest &t) {
             EXPECT_EQ(t.text(u"a.txt"_s), u"one\nTWO\nthree\n"_s);
             EXPECT_EQ(modeOf(t.ws.path(u"a.txt"_s)), 0750);
         }},
        {"delete",
         [](EditTrackingTest &t) {
             t.ws.write(u"gone.txt"_s, "bye\n");
             t.agentDeletes(u"gone.txt"_s);
         },
         u"Undid 1 edit(s): gone.txt."_s,
         [](EditTrackingTest &t) { EXPECT_EQ(t.text(u"gone.txt"_s), u"bye\n"_s); },
         Kind::create, u"undo of "_s,
         [](EditTrackingTest &t) { EXPECT_FALSE(exists(t.ws.path(u"gone.txt"_s))); }},
        {"move",
         [](EditTrackingTest &t) {
             t.ws.write(u"from.txt"_s, "moved\n");
             t.agentMoves(u"from.txt"_s, u"sub/to.txt"_s);
         },
         u"Undid 1 edit(s): sub/to.txt → from.txt."_s,
         [](EditTrackingTest &t) {
             EXPECT_EQ(t.text(u"from.txt"_s), u"moved\n"_s);
             EXPECT_FALSE(exists(t.ws.path(u"sub/to.txt"_s)));
         },
         Kind::rename, u"undo of rename"_s,
         [](EditTrackingTest &t) {
             EXPECT_EQ(t.text(u"sub/to.txt"_s), u"moved\n"_s);
             EXPECT_FALSE(exists(t.ws.path(u"from.txt"_s)));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditTrackingTest &t = *this;
        // The log starts empty for each case, so two entries mean the change and its undo. The
        // folder is not emptied, which works because every case uses its own file names.
        t.tracking.setEditLog({});
        t.saves = 0;
        c.change(t);
        // Created after the change, so it counts the signal of the undo alone.
        QSignalSpy artifacts(&t.tracking, &EditTracking::artifactsChanged);

        EXPECT_EQ(t.undo(1), c.report);
        c.undone(t);
        ASSERT_EQ(t.tracking.editLog().size(), 2);
        const EditLogEntry &undoEntry = t.tracking.editLog().last();
        EXPECT_EQ(undoEntry.kind, c.undoKind);
        EXPECT_EQ(undoEntry.author, Author::agent);
        EXPECT_TRUE(undoEntry.note.value_or(QString()).startsWith(c.undoNoteStart)) << undoEntry.note->toStdString();
        // The undo persists the session once. The helper that made the change caused no save.
        EXPECT_EQ(t.saves, 1);
        EXPECT_EQ(artifacts.count(), 1);

        // The undo is an ordinary entry: undoing it restores the change.
        EXPECT_TRUE(t.undo(1).startsWith(u"Undid 1 edit(s): "_s));
        c.redone(t);
    }
}

TEST_F(EditTrackingTest, TheUndoEntryOfARewriteNamesTheUndoneEntry)
{
    ws.write(u"a.txt"_s, "alpha\n");
    agentWrites(u"a.txt"_s, u"beta\n"_s);
    // Taken before the undo, which appends its own entry and becomes the last one.
    const QUuid undoneID = tracking.editLog().last().id;
    EXPECT_EQ(undo(1), u"Undid 1 edit(s): a.txt."_s);
    const EditLogEntry &logged = tracking.editLog().last();
    // The note holds the first eight characters of the undone entry's id, in upper case and
    // without braces.
    EXPECT_EQ(logged.note, u"undo of "_s + undoneID.toString(QUuid::WithoutBraces).toUpper().left(8));
    EXPECT_EQ(logged.file, u"a.txt"_s);
    // Counted: the agent's write was version 1, the undo version 2.
    EXPECT_EQ(logged.baseVersion, 1);
    EXPECT_EQ(tracking.fileVersions().value(ws.path(u"a.txt"_s)), 2);
}

TEST_F(EditTrackingTest, ChangesMadeSinceAreConflictsAndStayOnDisk)
{
    ws.write(u"a.txt"_s, "one\ntwo\nthree\n");
    agentWrites(u"a.txt"_s, u"one\nTWO\nthree\n"_s);
    ws.write(u"a.txt"_s, "one\nTwo, again\nthree\n"); // a later edit of the same region
    agentWrites(u"b.txt"_s, u"created\n"_s);
    ws.write(u"b.txt"_s, "created, then changed\n"); // a created file changed since

    // Entries are handled from newest to oldest, so b.txt is reported before a.txt although it was
    // edited later.
    EXPECT_EQ(undo(2), u"Couldn't undo 2 (left unchanged): b.txt: b.txt changed since it was created; "
                       u"a.txt: the edited region in a.txt changed since"_s);
    EXPECT_EQ(text(u"a.txt"_s), u"one\nTwo, again\nthree\n"_s);
    EXPECT_EQ(text(u"b.txt"_s), u"created, then changed\n"_s);
    // An undo that changed nothing adds no entry: the log still holds just the two writes.
    EXPECT_EQ(tracking.editLog().size(), 2);
}

TEST_F(EditTrackingTest, FiltersByAuthorAndFileAndAnswersWhenNothingMatches)
{
    ws.write(u"a.txt"_s, "a\n");
    agentWrites(u"a.txt"_s, u"A\n"_s);
    ws.write(u"b.txt"_s, "b\n");
    agentWrites(u"b.txt"_s, u"B\n"_s);

    EXPECT_EQ(undo(1, u"user"_s), u"No user edits to undo."_s);
    // A count of zero or below selects nothing and gets the same answer as a filter without
    // matches.
    EXPECT_EQ(undo(0, u"any"_s), u"No any edits to undo."_s);
    EXPECT_EQ(undo(-3, u"agent"_s), u"No agent edits to undo."_s);
    EXPECT_EQ(saves, 0);
    // An absolute path and a relative one name the same file.
    EXPECT_EQ(undo(5, u"agent"_s, ws.path(u"a.txt"_s)), u"Undid 1 edit(s): a.txt."_s);
    EXPECT_EQ(text(u"a.txt"_s), u"a\n"_s);
    EXPECT_EQ(text(u"b.txt"_s), u"B\n"_s);
}

// Both tasks were started by the caller before they got here, so awaiting them in turn collects
// the results and does not itself put the undos in order.
QCoro::Task<QStringList> bothUndos(QCoro::Task<QString> first, QCoro::Task<QString> second)
{
    QStringList reports;
    reports.append(co_await std::move(first));
    reports.append(co_await std::move(second));
    co_return reports;
}

// Two undos asked at once run one after the other: the second sees what the
// first did, so the same edit is never reversed twice.
TEST_F(EditTrackingTest, UndosRunOneAtATime)
{
    ws.write(u"a.txt"_s, "one\n");
    // Each save passes the version it is based on: 0 for the untouched file, then 1 after the
    // first save.
    ASSERT_EQ(tracking.saveUserEdit(u"a.txt"_s, 0, u"two\n"_s), SaveOutcome::saved());
    ASSERT_EQ(tracking.saveUserEdit(u"a.txt"_s, 1, u"three\n"_s), SaveOutcome::saved());

    QCoro::Task<QString> first = tracking.performUndo(UndoRequest{1, u"user"_s});
    // Started before the first is awaited. The first turns "three" into "two" and logs its undo
    // under the agent. The second, limited to the user's edits, therefore finds the same save
    // again, but "three" is no longer in the file, so it reports a conflict.
    QCoro::Task<QString> second = tracking.performUndo(UndoRequest{1, u"user"_s});
    const QStringList reports = runTask(bothUndos(std::move(first), std::move(second)));
    EXPECT_EQ(reports, (QStringList{u"Undid 1 edit(s): a.txt."_s,
                                    u"Couldn't undo 1 (left unchanged): a.txt: the edited region in a.txt changed since"_s}));
    EXPECT_EQ(text(u"a.txt"_s), u"two\n"_s);
    // Two saves and one undo; the refused second undo is not logged.
    EXPECT_EQ(tracking.editLog().size(), 3);
}

// The session may close while an undo's files are worked on: the work ends,
// the report comes back, nothing touches the gone object.
TEST_F(EditTrackingTest, AnUndoOutlivesItsSession)
{
    ws.write(u"a.txt"_s, "one\n");
    // Sets the working directory alone, so this also covers a session whose other callbacks are
    // left out. The lambda refers to the fixture, which outlives the object.
    auto owned = std::make_unique<EditTracking>(EditTracking::Session{.workingDirectory = [this] { return ws.root(); }});
    // The file now reads "one", and the hunk says it was "zero" before, so the undo has a change
    // to make.
    owned->setEditLog({entry(u"a.txt"_s, Kind::modify, {EditHunk{u"zero"_s, u"one"_s, 1}})});
    QCoro::Task<QString> running = owned->performUndo(UndoRequest{1, u"any"_s});
    QCoro::Task<QString> waiting = owned->performUndo(UndoRequest{1, u"any"_s});
    // Destroys the object while one undo is under way and a second waits for it.
    owned.reset();
    // The undo already under way finishes its work on disk and gives its normal report.
    EXPECT_EQ(runTask(std::move(running)), u"Undid 1 edit(s): a.txt."_s);
    // The queued undo gets its turn after the object is gone. It finds no log to work on and says
    // so, leaving the file alone.
    EXPECT_EQ(runTask(std::move(waiting)), u"Nothing to undo."_s);
    EXPECT_EQ(text(u"a.txt"_s), u"zero\n"_s);
}

TEST_F(EditTrackingTest, TheLogKeepsTheNewest500Entries)
{
    QSignalSpy changed(&tracking, &EditTracking::editLogChanged);
    QList<QUuid> ids;
    // One entry more than the limit, so exactly the oldest has to go: ids.at(1) becomes the first
    // entry and ids.at(500) is the last.
    for (int index = 0; index < 501; ++index) {
        const EditLogEntry made = entry(u"f%1.txt"_s.arg(index), Kind::modify);
        ids.append(made.id);
        tracking.appendEditLog(made);
    }
    ASSERT_EQ(tracking.editLog().size(), 500);
    EXPECT_EQ(tracking.editLog().first().id, ids.at(1));
    EXPECT_EQ(tracking.editLog().last().id, ids.at(500));
    // One signal for each append. The append that also drops an entry does not send a second one.
    EXPECT_EQ(changed.count(), 501);
}

// A log from a crafted or moved session file names files outside the working
// folder: none of them is read, written, moved or removed.
TEST_F(EditTrackingTest, AHostileLogTouchesNothingOutsideTheWorkingFolder)
{
    TempWorkspace outside;
    const QString victim = outside.write(u"victim.txt"_s, "owned\n");
    const QString created = outside.write(u"created.txt"_s, "made\n");
    const QString linked = outside.write(u"linked.txt"_s, "owned\n");
    // A link inside the working folder that leads out of it: "link/linked.txt" looks like an
    // inside path until it is resolved.
    makeLink(outside.root(), ws.path(u"link"_s));
    ws.write(u"stay.txt"_s, "stays\n");
    // An old fixed time makes even a rewrite with the same bytes visible through the modification
    // time.
    const QDateTime old(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    for (const QString &path : {victim, created, linked}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // Listed before the undo, so a file planted or removed outside would show in the comparison at
    // the end.
    const QStringList before = QDir(outside.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QString upAndOut = QDir(ws.root()).relativeFilePath(outside.root());
    // Makes sure the relative path really climbs out of the working folder; otherwise two of the
    // entries would not test what they are meant to.
    ASSERT_TRUE(upAndOut.startsWith(u"../"_s));

    // Covers moving out, moving in from outside, creating, rewriting and removing, by relative
    // path, absolute path and link. The hunks match what the files hold, for example "owned" in
    // victim.txt, so a refusal cannot be mistaken for a content conflict.
    const QList<EditLogEntry> hostile{
        entry(upAndOut + u"/moved.txt"_s, Kind::rename, {}, u"stay.txt"_s), // would move stay.txt out
        entry(u"stay.txt"_s, Kind::rename, {}, victim + u".moved"_s),      // likewise, by absolute path
        entry(u"link/planted.txt"_s, Kind::delete_, {EditHunk{u"planted"_s, QString(), 1}}),
        entry(u"link/linked.txt"_s, Kind::modify, {EditHunk{u"safe"_s, u"owned"_s, 1}}),
        entry(upAndOut + u"/created.txt"_s, Kind::create, {EditHunk{QString(), u"made\n"_s, 1}}),
        entry(victim, Kind::modify, {EditHunk{u"safe"_s, u"owned"_s, 1}}),
    };
    tracking.setEditLog(hostile);

    // Asks for more than the six entries, so each is tried, newest first. The report lists them in
    // the reverse of the order above.
    const QString report = undo(10);
    EXPECT_EQ(report, u"Couldn't undo 6 (left unchanged): "_s + victim + u": outside the workspace; "_s + upAndOut
                          + u"/created.txt: outside the workspace; link/linked.txt: outside the workspace; "
                            u"link/planted.txt: outside the workspace; stay.txt: outside the workspace; "_s
                          + upAndOut + u"/moved.txt: outside the workspace"_s);

    EXPECT_EQ(outside.read(u"victim.txt"_s), "owned\n");
    EXPECT_EQ(outside.read(u"created.txt"_s), "made\n");
    EXPECT_EQ(outside.read(u"linked.txt"_s), "owned\n");
    for (const QString &path : {victim, created, linked})
        EXPECT_EQ(QFileInfo(path).lastModified(), old) << path.toStdString();
    EXPECT_EQ(QDir(outside.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(text(u"stay.txt"_s), u"stays\n"_s);
    // Refused entries stay in the log as they were, and no undo entry is added.
    EXPECT_EQ(tracking.editLog(), hostile);
}

TEST_F(EditTrackingTest, WithOutsideAccessOnUndoFollowsThePathOut)
{
    TempWorkspace outside;
    const QString victim = outside.write(u"victim.txt"_s, "owned\n");
    // The same kind of entry that is refused when access outside is off.
    tracking.setEditLog({entry(victim, Kind::modify, {EditHunk{u"safe"_s, u"owned"_s, 1}})});
    // Switched on after the tracker was built; the callback passes on the new value.
    allowOutside = true;
    EXPECT_EQ(undo(1), u"Undid 1 edit(s): "_s + victim + u'.');
    EXPECT_EQ(outside.read(u"victim.txt"_s), "safe\n");
}

// A file that cannot be read, or is not UTF-8 text, is never taken for empty text.
TEST_F(EditTrackingTest, UnreadableAndNonUtf8FilesAreLeftAsTheyAre)
{
    // Not UTF-8: 0xE9 opens a multi-byte sequence that the space breaks off, and 0xFF and 0xFE
    // never occur in UTF-8.
    const QByteArray latin1 = "caf\xe9 \xff\xfe\n";
    ws.write(u"latin1.txt"_s, latin1);
    // A lone continuation byte, which is invalid UTF-8 although the file is not empty.
    ws.write(u"empty-then-binary.txt"_s, "\x80");
    // A folder with a file's name cannot be read as one, which gives a read error without
    // depending on permissions.
    ws.mkdir(u"folder.txt"_s);
    tracking.setEditLog({
        entry(u"folder.txt"_s, Kind::modify, {EditHunk{u"a"_s, u"b"_s, 1}}),
        // Created empty: an unreadable file taken for empty text would match and be removed.
        entry(u"empty-then-binary.txt"_s, Kind::create, {}),
        entry(u"latin1.txt"_s, Kind::modify, {EditHunk{u"x"_s, QString(), 1}}),
    });

    EXPECT_EQ(undo(3), u"Couldn't undo 3 (left unchanged): latin1.txt: not valid UTF-8 text; "
                       u"empty-then-binary.txt: not valid UTF-8 text; folder.txt: can't be read (Is a directory)"_s);
    EXPECT_EQ(ws.read(u"latin1.txt"_s), latin1);
    EXPECT_EQ(ws.read(u"empty-then-binary.txt"_s), "\x80");
    EXPECT_TRUE(QFileInfo(ws.path(u"folder.txt"_s)).isDir());

    // Version 0 is correct for a file never edited here, so the refusal comes from the file's
    // content and not from the counter.
    EXPECT_EQ(tracking.saveUserEdit(u"latin1.txt"_s, 0, u"replaced"_s),
              SaveOutcome::failed(u"latin1.txt: not valid UTF-8 text"_s));
    EXPECT_EQ(ws.read(u"latin1.txt"_s), latin1);
    EXPECT_EQ(tracking.saveUserEdit(u"folder.txt"_s, 0, u"replaced"_s),
              SaveOutcome::failed(u"folder.txt: can't be read (Is a directory)"_s));
}

// A rename entry has no hunks, so undoing it needs no decoding. The bytes here are not valid UTF-8
// and must come back unchanged.
TEST_F(EditTrackingTest, AMovedBinaryFileIsMovedBack)
{
    ws.write(u"image.png"_s, "\x89PNG\r\n\x1a\n\xff");
    agentMoves(u"image.png"_s, u"art/image.png"_s);
    EXPECT_EQ(undo(1), u"Undid 1 edit(s): art/image.png → image.png."_s);
    EXPECT_EQ(ws.read(u"image.png"_s), "\x89PNG\r\n\x1a\n\xff");
}

TEST_F(EditTrackingTest, AUserSaveConflictsByCounterAndByContent)
{
    ws.write(u"a.txt"_s, "first\n");

    // Never edited here: version 0.
    EXPECT_EQ(tracking.saveUserEdit(u"a.txt"_s, 1, u"mine\n"_s), SaveOutcome::conflict());
    // Equal text is reported as no change and leaves the log empty.
    EXPECT_EQ(tracking.saveUserEdit(u"a.txt"_s, 0, u"first\n"_s), SaveOutcome::noChange());
    EXPECT_TRUE(tracking.editLog().isEmpty());

    // The agent changed it since the editor loaded version 0.
    agentWrites(u"a.txt"_s, u"agent\n"_s);
    // The agent's write raised the version to 1, so a save based on 0 would overwrite text the
    // user has not seen.
    EXPECT_EQ(tracking.saveUserEdit(u"a.txt"_s, 0, u"mine\n"_s), SaveOutcome::conflict());
    EXPECT_EQ(text(u"a.txt"_s), u"agent\n"_s);

    // A shell command changed it, which no counter sees.
    ws.write(u"a.txt"_s, "shell\n");
    // Version 1 is right this time. The conflict comes from the optional last argument, the text
    // the editor loaded: it says "agent" while the disk says "shell".
    EXPECT_EQ(tracking.saveUserEdit(u"a.txt"_s, 1, u"mine\n"_s, u"agent\n"_s), SaveOutcome::conflict());
    EXPECT_EQ(text(u"a.txt"_s), u"shell\n"_s);
    // Neither the refused saves nor the agent's recorded write persisted the session.
    EXPECT_EQ(saves, 0);

    // Version and loaded text both match now, so the save goes through, here with an absolute
    // path.
    EXPECT_EQ(tracking.saveUserEdit(ws.path(u"a.txt"_s), 1, u"mine\n"_s, u"shell\n"_s), SaveOutcome::saved());
    EXPECT_EQ(text(u"a.txt"_s), u"mine\n"_s);
    // The absolute path and the relative one used earlier share a counter: the agent's write made
    // 1, this save makes 2.
    EXPECT_EQ(tracking.fileVersions().value(ws.path(u"a.txt"_s)), 2);
    const EditLogEntry &logged = tracking.editLog().last();
    EXPECT_EQ(logged.file, ws.path(u"a.txt"_s));
    EXPECT_EQ(logged.author, Author::user);
    EXPECT_EQ(logged.kind, Kind::modify);
    EXPECT_EQ(logged.note, u"in-app edit"_s);
    EXPECT_EQ(logged.baseVersion, 1);
    EXPECT_EQ(saves, 1);

    // The user's save undoes like any other.
    EXPECT_EQ(undo(1, u"user"_s), u"Undid 1 edit(s): "_s + ws.path(u"a.txt"_s) + u'.');
    // The undo returns to what was on disk before the save, including the shell's change, and not
    // to the agent's text.
    EXPECT_EQ(text(u"a.txt"_s), u"shell\n"_s);
}

TEST_F(EditTrackingTest, AUserSaveKeepsTheModeAndCreatesAMissingFile)
{
    ws.write(u"run.sh"_s, "echo one\n");
    // The executable bits must survive the save, or a script edited in the app would stop being
    // runnable.
    ASSERT_EQ(::chmod(QFile::encodeName(ws.path(u"run.sh"_s)).constData(), 0755), 0);
    EXPECT_EQ(tracking.saveUserEdit(u"run.sh"_s, 0, u"echo two\n"_s), SaveOutcome::saved());
    EXPECT_EQ(modeOf(ws.path(u"run.sh"_s)), 0755);
    // A file that does not exist yet counts as version 0, so the same call creates it.
    EXPECT_EQ(tracking.saveUserEdit(u"new.md"_s, 0, u"# new\n"_s), SaveOutcome::saved());
    EXPECT_EQ(text(u"new.md"_s), u"# new\n"_s);
}

TEST_F(EditTrackingTest, MapsAreKeyedByResolvedPathsAndTheLogKeepsPathsAsPassed)
{
    ws.write(u"src/a.txt"_s, "x\n");
    const QString resolved = ws.path(u"src/a.txt"_s);
    QSignalSpy touched(&tracking, &EditTracking::touchedFilesChanged);
    QSignalSpy current(&tracking, &EditTracking::currentFileChanged);

    // None of these four calls may leave a trace: grep is not a tool that counts as reading a
    // file, and the other three have arguments that are no JSON, no text path or no object.
    tracking.trackToolRead(u"grep"_s, uR"({"path":"src/a.txt"})"_s);
    tracking.trackToolRead(u"read_file"_s, u"not json"_s);
    tracking.trackToolRead(u"read_file"_s, uR"({"path":7})"_s);
    tracking.trackToolRead(u"read_file"_s, uR"(["src/a.txt"])"_s);
    EXPECT_TRUE(tracking.touchedFiles().isEmpty());
    EXPECT_EQ(touched.count(), 0);

    // The dot segments resolve to src/a.txt, so the touch is stored under the same key as every
    // other spelling of the file.
    tracking.trackToolRead(u"read_file"_s, uR"({"path":"src/../src/./a.txt"})"_s);
    EXPECT_EQ(tracking.touchedFiles(), (QHash<QString, FileTouch>{{resolved, FileTouch::read}}));
    EXPECT_EQ(tracking.currentFile(), resolved);

    agentWrites(u"./src/a.txt"_s, u"y\nz\n"_s);
    EXPECT_EQ(tracking.touchedFiles(), (QHash<QString, FileTouch>{{resolved, FileTouch::edited}}));
    EXPECT_EQ(tracking.fileVersions(), (QHash<QString, qint64>{{resolved, 1}}));
    // "x" was replaced by "y" and "z", so both lines of the new text count as changed. Lines are
    // numbered from 1.
    EXPECT_EQ(tracking.changedLines(), (QHash<QString, QSet<qint64>>{{resolved, {1, 2}}}));
    // The log keeps the spelling the tool used, unlike the maps, whose keys are resolved.
    EXPECT_EQ(tracking.editLog().last().file, u"./src/a.txt"_s);
    EXPECT_EQ(tracking.editLog().last().note, u"write_file"_s);

    // Read again: still edited, current again.
    ws.write(u"other.txt"_s, "o\n");
    tracking.trackToolRead(u"read_file"_s, uR"({"path":"other.txt"})"_s);
    tracking.trackToolRead(u"read_file"_s, QJsonDocument(QJsonObject{{u"path"_s, resolved}}).toJson());
    // Reading a file never lowers its mark from edited to read.
    EXPECT_EQ(tracking.touchedFiles().value(resolved), FileTouch::edited);
    EXPECT_EQ(tracking.currentFile(), resolved);
    // a.txt, then other.txt, then a.txt again. The agent's write in between sends no signal,
    // because a.txt was already current.
    EXPECT_EQ(current.count(), 3);
}

TEST_F(EditTrackingTest, ArgumentReaders)
{
    EXPECT_EQ(EditTracking::jsonPath(uR"({"path":"a b.txt","x":1})"_s), u"a b.txt"_s);
    // The path is looked up under "path" and no other key, so "file" gives nothing.
    EXPECT_EQ(EditTracking::jsonPath(uR"({"file":"a"})"_s), std::nullopt);
    EXPECT_EQ(EditTracking::parseMoveArgs(uR"({"from":"a","to":"b"})"_s), (std::pair{u"a"_s, u"b"_s}));
    // Both ends of a move must be present as text. A missing key, a null, absent arguments and a
    // JSON array all give nullopt, never half a pair.
    EXPECT_EQ(EditTracking::parseMoveArgs(uR"({"from":"a"})"_s), std::nullopt);
    EXPECT_EQ(EditTracking::parseMoveArgs(uR"({"from":"a","to":null})"_s), std::nullopt);
    EXPECT_EQ(EditTracking::parseMoveArgs(std::nullopt), std::nullopt);
    EXPECT_EQ(EditTracking::parseMoveArgs(u"[1]"_s), std::nullopt);
}

TEST_F(EditTrackingTest, AnEqualChangeLogsNothing)
{
    // The text before and after is the same and there are no hunks, so there would be nothing to
    // undo.
    tracking.recordEdit(ChangePreview(u"a.txt"_s, ChangePreview::Kind::modify, u"same"_s, u"same"_s), Author::agent,
                        u"edit_file"_s, {});
    EXPECT_TRUE(tracking.editLog().isEmpty());
}

TEST_F(EditTrackingTest, FileCellsCarryTheLastEditor)
{
    ws.write(u"doc.md"_s, "# one\n");
    Cell first = FileArtifact::cell(u"doc.md"_s, u"# one\n"_s);
    // The same file as the first cell, named by its absolute path, so both match once paths are
    // resolved.
    Cell second = FileArtifact::cell(ws.path(u"doc.md"_s), u"# one\n"_s);
    Cell code{.id = QUuid::createUuid(), .kind = CellKind::code(), .source = u"print(1)"_s};
    notebook.cells = {first, second, code};
    QSignalSpy artifacts(&tracking, &EditTracking::artifactsChanged);
    QSignalSpy cells(&tracking, &EditTracking::notebookChanged);

    EXPECT_EQ(tracking.lastEditor(u"doc.md"_s), std::nullopt);
    // A third spelling of the path. The cell is found by the resolved path, not by comparing text.
    EXPECT_EQ(tracking.saveUserEdit(u"./doc.md"_s, 0, u"# two\n"_s), SaveOutcome::saved());
    // The later cell of the two takes the marks and the new text.
    EXPECT_EQ(tracking.lastEditor(ws.path(u"doc.md"_s)), u"user"_s);
    // The earlier cell for the same file must stay exactly as it was.
    EXPECT_EQ(notebook.cells.at(0), first);
    // The refreshed output carries the path as it was passed to the save, not the path the cell
    // was made with.
    EXPECT_EQ(notebook.cells.at(1).outputs, QList<Output>{FileArtifact::output(u"./doc.md"_s, u"# two\n"_s)});
    const QString *editedAt = notebook.cells.at(1).metadataString(u"editedAt"_s);
    // Stops the test before the null pointer would be dereferenced.
    ASSERT_NE(editedAt, nullptr);
    // The time is written in UTC with whole seconds and a closing Z.
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s).match(*editedAt).hasMatch());
    // A user's save signals twice, once for the marks and once for the new text. The agent's write
    // further down changes the marks alone and adds one, which makes three.
    EXPECT_EQ(artifacts.count(), 2);
    EXPECT_EQ(cells.count(), 2);

    agentWrites(u"doc.md"_s, u"# three\n"_s);
    EXPECT_EQ(tracking.lastEditor(u"doc.md"_s), u"agent"_s);
    // No cell for the path: no mark, no call.
    agentWrites(u"plain.txt"_s, u"p\n"_s);
    EXPECT_EQ(artifacts.count(), 3);

    // A file cell gives an absolute address. A code cell names no file, and missing.md is not on
    // disk, so both give nullopt.
    EXPECT_EQ(tracking.fileURL(first), QUrl::fromLocalFile(ws.path(u"doc.md"_s)));
    EXPECT_EQ(tracking.fileURL(code), std::nullopt);
    EXPECT_EQ(tracking.fileURL(FileArtifact::cell(u"missing.md"_s, QString())), std::nullopt);
}

TEST_F(EditTrackingTest, EditableExtensions)
{
    // Pins the size of the list, so adding or removing an extension means changing this number
    // too.
    EXPECT_EQ(EditTracking::editableExtensions().size(), 37);
    // The extension is compared without regard to case.
    EXPECT_TRUE(EditTracking::isEditable(QUrl::fromLocalFile(u"/w/README.MD"_s)));
    EXPECT_TRUE(EditTracking::isEditable(QUrl::fromLocalFile(u"/w/main.cpp"_s)));
    EXPECT_FALSE(EditTracking::isEditable(QUrl::fromLocalFile(u"/w/photo.png"_s)));
    // A name without an extension is not editable, even if the file holds plain text.
    EXPECT_FALSE(EditTracking::isEditable(QUrl::fromLocalFile(u"/w/Makefile"_s)));
}

TEST(SaveOutcomeTest, Equality)
{
    EXPECT_EQ(SaveOutcome::saved(), SaveOutcome::saved());
    EXPECT_EQ(SaveOutcome::failed(u"disk full"_s), SaveOutcome::failed(u"disk full"_s));
    // The message takes part in the comparison, so two failures are equal only with the same
    // reason.
    EXPECT_NE(SaveOutcome::failed(u"disk full"_s), SaveOutcome::failed(u"denied"_s));
    EXPECT_NE(SaveOutcome::saved(), SaveOutcome::noChange());
    // An empty message does not make a failure equal to an outcome of another kind.
    EXPECT_NE(SaveOutcome::conflict(), SaveOutcome::failed(QString()));
}

} // namespace
