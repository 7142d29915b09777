// Saving a session through the real store in a temporary folder, read back as
// the stored JSON and through FileStore; the status line through the view model.
#include "AppModel/Session/AgentViewModel.h"

#include "SessionStore/AsyncFileStore.h"
#include "Support/Dates.h"
#include "Support/Ids.h"
#include "ToolKit/UndoEditsTool.h"
#include "support/CapturedMessages.h"
#include "support/GitRepo.h"
#include "support/JsonText.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/SmallDisk.h"
#include "support/TempWorkspace.h"
#include "support/app/SessionStoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::jsonObject;
using pellox::test::jsonValue;
using pellox::test::runTask;
using pellox::test::TempWorkspace;
using pellox::test::transcriptRow;

namespace {

// Adds to the shared fixture a raw view of a session's file, so tests can check which members are
// written and which are left out, and a second stored session that makes a list reload visible.
class AgentViewModelPersistTest : public pellox::test::SessionStoreFixture {
protected:
    QJsonObject storedJson(const QUuid &id) const
    {
        QFile file(m_files.sessionPath(id));
        // A file that does not open fails the test but does not stop it; the result is then an
        // empty object, and the caller's own checks fail as well.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // Another session already on disk, so that a list refresh shows.
    QUuid storeOtherSession() const
    {
        PersistedSession other;
        other.id = QUuid::createUuid();
        other.title = u"Earlier work"_s;
        // Both times lie a minute back, so this session is older than the one a test saves after
        // it.
        other.createdAt = other.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
        other.model = u"auto"_s;
        other.workingDirectory = m_folder.root();
        m_files.save(other);
        return other.id;
    }
};

TEST_F(AgentViewModelPersistTest, WritesTheFieldTableInTheStoredForm)
{
    const auto model = make(m_folder.root(), std::nullopt, u"main"_s);
    model->setIsHydratingModel(true);
    model->setModel(u"openai/gpt-test"_s);
    model->setBackend(Backend::openai);
    // No effort is chosen, and the expected object below has no reasoningEffort member: an unset
    // value is left out, not written as null.
    model->setReasoningEffort(std::nullopt);
    model->setIsHydratingModel(false);
    model->setSessionTitle(u"Fix the parser"_s);
    model->setCreatedAt(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC));
    model->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hi"_s}});
    model->setPersistedPRBranch(u"feature/x"_s);
    model->setPersistedPRStatus(u"merged"_s);
    model->setWorkspaceMovedFrom(QUrl::fromLocalFile(u"/old/place"_s));
    // One member is unknown and one clashes with a field the session writes itself. The unknown
    // one must be stored as it is, while the session's own title wins over the kept one.
    model->setUnknownStoredMembers(jsonObject(R"({"laterField": {"a": [1, 2]}, "title": "not this one"})"));

    // Attachments are stored as part of the body. With text they follow after a blank line, their
    // names joined by commas; without text, as in the next row, the body is the attachment line
    // alone.
    model->transcript()->append(transcriptRow(TranscriptItem::Kind::user, u"hi"_s, {u"a.txt"_s, u"b.png"_s}));
    model->transcript()->append(transcriptRow(TranscriptItem::Kind::user, QString(), {u"c.txt"_s}));
    TranscriptItem change = transcriptRow(TranscriptItem::Kind::diff, u"changed"_s);
    change.title = u"Edit"_s;
    change.isError = true;
    // Both sides of a modified file are kept: "x\n" and "y\n" become the before and after members
    // of the row's diff.
    change.preview = ChangePreview(u"src/a.c"_s, ChangePreview::Kind::modify, u"x\n"_s, u"y\n"_s);
    change.steps.append(ActivityStep{}); // not saved
    model->transcript()->append(std::move(change));
    TranscriptItem later = transcriptRow(TranscriptItem::Kind::system, u"from a later version"_s);
    later.storedRole = u"hologram"_s;
    model->transcript()->append(std::move(later));

    // The two moments around the save bound the stored time, each with a second to spare.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    runTask(model->persist());
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    QJsonObject stored = storedJson(model->sessionID());
    // The time of the save cannot be known in advance, so it is taken out of the object and
    // checked apart; the rest can then be compared with a fixed text.
    const std::optional<QDateTime> updatedAt = Dates::fromIso8601(stored.take(u"updatedAt"_s).toString());
    ASSERT_TRUE(updatedAt);
    // Stored times have whole seconds and can lie before the save itself: one at 05.700 is written
    // as 05. The lower bound is then 04.700 cut to 04.000.
    EXPECT_GE(*updatedAt, before.addMSecs(-before.time().msec()));
    EXPECT_LE(*updatedAt, after);
    // This is the complete object, so a member too many fails as well. False flags and the empty
    // tag list are written, while unset skills, effort, edits, worktree path and pull-request
    // address are absent. The base branch "main" comes from how the session was made.
    const QJsonObject expected = jsonObject(QStringLiteral(R"({
        "laterField": {"a": [1, 2]},
        "id": "%1",
        "title": "Fix the parser",
        "createdAt": "2025-03-04T05:06:07Z",
        "model": "openai/gpt-test",
        "backend": "openai",
        "history": [{"role": "user", "content": "hi"}],
        "transcript": [
            {"role": "user", "title": "", "body": "hi\n\n📎 a.txt, b.png", "isError": false},
            {"role": "user", "title": "", "body": "📎 c.txt", "isError": false},
            {"role": "diff", "title": "Edit", "body": "changed", "isError": true,
             "diff": {"path": "src/a.c", "kind": "modify", "before": "x\n", "after": "y\n"}},
            {"role": "hologram", "title": "", "body": "from a later version", "isError": false}
        ],
        "workingDirectory": "%2",
        "archived": false,
        "tags": [],
        "prBranch": "feature/x",
        "prBase": "main",
        "prStatus": "merged",
        "movedFrom": "/old/place",
        "showNotebook": false
    })")
                                                  .arg(Ids::uuidText(model->sessionID()), m_folder.root()));
    EXPECT_EQ(stored, expected);

    // The store reads it back as it was written.
    const std::optional<PersistedSession> loaded = m_files.load(model->sessionID());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->transcript.size(), 4);
    EXPECT_EQ(loaded->transcript.at(3).role, u"hologram"_s);
    EXPECT_EQ(loaded->unknownMembers.value(u"laterField"_s), jsonObject(R"({"a": [1, 2]})"));
    // The clashing title is read as the known field only; it does not turn up a second time among
    // the unknown members.
    EXPECT_FALSE(loaded->unknownMembers.contains(u"title"_s));
    EXPECT_EQ(loaded->title, u"Fix the parser"_s);
    // The lists were reloaded after the save.
    ASSERT_EQ(model->sessions().size(), 1);
    EXPECT_EQ(model->sessions().first().id, model->sessionID());
}

TEST_F(AgentViewModelPersistTest, AnIsolatedSessionStoresItsRepositoryAndItsWorktree)
{
    // A plain folder is enough here: no git repository is set up, and the session counts as
    // isolated from the two folders it is given.
    TempWorkspace repository;
    const QString worktree = m_folder.mkdir(u"s-1234"_s);
    const auto model = make(worktree, QUrl::fromLocalFile(repository.root()), u"main"_s);
    ASSERT_TRUE(model->isIsolated());
    model->setIsHydratingModel(true);
    model->setReasoningEffort(ReasoningEffort::high);
    model->setIsHydratingModel(false);
    model->setSessionTags({u"parser"_s});
    model->setSessionSkills({u"pdf"_s});
    model->setShowNotebook(true);
    model->setPeakTierUsed(ModelTier::advanced);
    // The entry is kept for the comparisons below. Its time has whole seconds, so it comes back
    // from the store equal to what was logged.
    const EditLogEntry entry = pellox::test::createdFileEdit();
    model->appendEditLog(entry);
    model->transcript()->append(transcriptRow(TranscriptItem::Kind::user, u"go"_s));
    runTask(model->persist());

    const QJsonObject stored = storedJson(model->sessionID());
    // The repository is stored as the working directory and the worktree apart from it, so a later
    // load still has a folder to work in when the worktree is gone.
    EXPECT_EQ(stored.value(u"workingDirectory"_s).toString(), repository.root());
    EXPECT_EQ(stored.value(u"worktreePath"_s).toString(), worktree);
    // No branch was set: the stored one is made from the last part of the worktree's path, s-1234
    // giving pellox/s-1234.
    EXPECT_EQ(stored.value(u"prBranch"_s).toString(), u"pellox/s-1234"_s);
    EXPECT_EQ(stored.value(u"reasoningEffort"_s).toString(), u"high"_s);
    EXPECT_EQ(stored.value(u"tags"_s), jsonValue(R"(["parser"])"));
    EXPECT_EQ(stored.value(u"skills"_s), jsonValue(R"(["pdf"])"));
    EXPECT_EQ(stored.value(u"showNotebook"_s), QJsonValue(true));
    EXPECT_EQ(stored.value(u"peakTier"_s).toString(), u"advanced"_s);
    EXPECT_EQ(stored.value(u"edits"_s), jsonValue(QStringLiteral(R"([{"id": "%1", "file": "a.txt", "author": "agent",
        "timestamp": "2025-01-02T03:04:05Z", "kind": "create",
        "hunks": [{"before": "", "after": "one\n", "startLine": 1}], "baseVersion": 0, "note": "write_file"}])")
                                                          .arg(Ids::uuidText(entry.id))));
    const std::optional<PersistedSession> loaded = m_files.load(model->sessionID());
    // Both the record and its list of edits are optional, and the next line reads through both.
    ASSERT_TRUE(loaded && loaded->edits);
    EXPECT_EQ(*loaded->edits, QList<EditLogEntry>{entry});
}

TEST_F(AgentViewModelPersistTest, PullRequestFieldsFallBackToTheRestoredCopies)
{
    struct Case {
        const char *name;
        std::optional<PRState> state;
        QJsonObject expected; // the four pull-request members; an absent one is not written
    };
    const PRState open{.branch = u"feature/y"_s, .base = u"develop"_s, .openPRURL = u"https://example.test/pr/7"_s,
                       .status = PRStatus::open};
    // The status and address are unset, so the restored copies are used for them. The base is an
    // empty string and not absent: it is written as "" and does not give way to "main".
    const PRState unknownStatus{.branch = u"feature/y"_s, .base = QString()};
    // Branch and base come from the state as soon as there is one; status and address fall back
    // one by one. In the second case the branch is the state's feature/y but the status is the
    // restored "closed".
    const Case cases[] = {
        {"no state known", std::nullopt,
         jsonObject(R"({"prBranch": "feature/x", "prBase": "main", "prStatus": "closed"})")},
        {"state without status or address", unknownStatus,
         jsonObject(R"({"prBranch": "feature/y", "prBase": "", "prStatus": "closed"})")},
        {"state with status and address", open,
         jsonObject(R"({"prBranch": "feature/y", "prBase": "develop", "prOpenURL": "https://example.test/pr/7",
                        "prStatus": "open"})")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = make(m_folder.root(), std::nullopt, u"main"_s);
        model->setPersistedPRBranch(u"feature/x"_s);
        // The restored address is empty as well, so in the first two cases there is nothing to
        // fall back on and prOpenURL must be missing.
        model->setPersistedPROpenURL(std::nullopt);
        model->setPersistedPRStatus(u"closed"_s);
        model->setPrState(c.state);
        model->transcript()->append(transcriptRow(TranscriptItem::Kind::user, u"go"_s));
        runTask(model->persist(true));
        const QJsonObject stored = storedJson(model->sessionID());
        QJsonObject pullRequest;
        for (const QString &key : {u"prBranch"_s, u"prBase"_s, u"prOpenURL"_s, u"prStatus"_s}) {
            // An absent key stays absent in the collected object, which keeps "not written" apart
            // from "written empty" in the comparison.
            if (stored.contains(key))
                pullRequest.insert(key, stored.value(key));
        }
        EXPECT_EQ(pullRequest, c.expected);
    }
}

TEST_F(AgentViewModelPersistTest, NothingIsWrittenBeforeTheFirstRequest)
{
    storeOtherSession();
    const auto model = make(m_folder.root());
    model->setSessions({}); // a refresh would bring the other session back
    // Setup and assistant rows do not count as a request, so a session that has only these must
    // leave no file behind.
    model->transcript()->append(transcriptRow(TranscriptItem::Kind::setup, u"Add an API key"_s));
    model->transcript()->append(transcriptRow(TranscriptItem::Kind::assistant, u"Hello"_s));
    runTask(model->persist());
    EXPECT_FALSE(QFile::exists(m_files.sessionPath(model->sessionID())));
    // The list is still empty although another session is on disk, so the skipped save did not
    // reload the lists either.
    EXPECT_TRUE(model->sessions().isEmpty());

    // The first request is saved even though no history came back.
    model->transcript()->append(transcriptRow(TranscriptItem::Kind::user, u"hi"_s));
    runTask(model->persist());
    EXPECT_TRUE(QFile::exists(m_files.sessionPath(model->sessionID())));
    // The reload after the save brings in both the session stored earlier and this one.
    EXPECT_EQ(model->sessions().size(), 2);
}

TEST_F(AgentViewModelPersistTest, AFailedSaveIsLoggedAndTheListsAreStillReloaded)
{
    const QUuid other = storeOtherSession();
    const auto model = make(m_folder.root());
    // The list is emptied so that the other session's row can only come back through a reload
    // after the failed save.
    model->setSessions({});
    // A folder where the session's file belongs stops the write, also for root.
    ASSERT_TRUE(QDir().mkpath(m_files.sessionPath(model->sessionID())));
    model->transcript()->append(transcriptRow(TranscriptItem::Kind::user, u"hi"_s));
    // Capturing has to start before the save, or the logged failure would be missed.
    const pellox::test::CapturedMessages messages;
    runTask(model->persist());
    EXPECT_TRUE(messages.mention(u"pellox.session saving the session failed"_s)) << messages.messages().join(u'\n').toStdString();
    // The folder in the way is still a folder: the failed save neither removed nor replaced it.
    EXPECT_TRUE(QFileInfo(m_files.sessionPath(model->sessionID())).isDir());
    // Only the other session is listed. The one that could not be saved gets no row from the
    // reload.
    ASSERT_EQ(model->sessions().size(), 1);
    EXPECT_EQ(model->sessions().first().id, other);
}

// A full disk: the save says so with the system's reason, the session keeps
// what it holds, and once there is room again the change is saved by each
// way of trying again (the timer, "Try Again", the next change).
TEST_F(AgentViewModelPersistTest, AFailedSaveIsShownWithItsReasonAndTheChangeSurvivesARetry)
{
    pellox::test::SmallDisk disk(256 * 1024);
    // Where such a disk cannot be set up the test is skipped with the reason, not failed.
    if (disk.unavailable())
        GTEST_SKIP() << *disk.unavailable();
    // The store on the small disk is shared by the three cases, while each case has its own view
    // model and so its own session id.
    const auto store = std::make_shared<AsyncFileStore>(FileStore({.directory = disk.path(u"sessions"_s)}));
    const struct {
        const char *name;
        bool byTimer;
        // What a case does once there is room again. For the timer this is nothing at all, so the
        // save must come from the view model itself.
        std::function<void(AgentViewModel &)> retry;
    } cases[] = {
        {"the timer", true, [](AgentViewModel &) {}},
        {"Try Again", false, [](AgentViewModel &model) { runTask(model.retrySave()); }},
        {"the next change", false,
         [](AgentViewModel &model) {
             model.setSessionTitle(u"Renamed once there is room"_s);
             runTask(model.persist());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AgentViewModel model(QUrl::fromLocalFile(m_folder.root()), std::nullopt, std::nullopt, store);
        model.transcript()->reset();
        model.setProviderOrderBook(&m_ranking.book());
        // The timer case retries after 50 ms. The others wait an hour, so the timer cannot do the
        // save in place of the retry being tested.
        model.setSaveRetryInterval(c.byTimer ? std::chrono::milliseconds(50) : std::chrono::hours(1));
        model.setSessionTitle(u"On a full disk"_s);
        model.transcript()->append(transcriptRow(TranscriptItem::Kind::user, u"hi"_s));
        const QString path = store->sessionPath(model.sessionID());

        disk.fill();
        // The spy is set up before the save, so it counts the one notice of the failure and would
        // show a second one.
        QSignalSpy shown(&model, &AgentViewModel::saveFailureChanged);
        runTask(model.persist(true));
        // Stops here when no failure is reported, since the next line reads its text.
        ASSERT_TRUE(model.saveFailure()) << "the failed save was silent";
        // The system's own text for a full disk is looked up at run time, because its wording
        // differs between platforms and languages.
        EXPECT_TRUE(model.saveFailure()->contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
            << model.saveFailure()->toStdString();
        EXPECT_EQ(shown.count(), 1);
        // A failed first save leaves no file under the session's name, not even a partial one.
        EXPECT_FALSE(QFile::exists(path));

        // This row is added after the failed save and exists only in memory. A retry that wrote
        // the state of the first attempt again would not contain it.
        model.transcript()->append(transcriptRow(TranscriptItem::Kind::user, u"the change that must survive"_s));
        disk.free();
        c.retry(model);
        // Retries through "Try Again" or the next change have finished by now; the timer's comes
        // later, so the test waits for the failure to clear before it reads the file.
        ASSERT_TRUE(pellox::test::eventually([&] { return !model.saveFailure(); }));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("the change that must survive"));
        // Removes this case's file from the shared disk before the next case fills it.
        runTask(store->remove(model.sessionID()));
    }
}

TEST_F(AgentViewModelPersistTest, ArchivingSavesWithoutReloadingTheLists)
{
    storeOtherSession();
    const auto model = make(m_folder.root());
    // A copy of the list as it was before the save, to compare with afterwards. It holds the one
    // session stored above.
    const QList<SessionSummary> sessions = model->sessions();
    ASSERT_EQ(sessions.size(), 1);
    model->transcript()->append(transcriptRow(TranscriptItem::Kind::user, u"hi"_s));
    model->setArchived(true);
    runTask(model->persist(true));
    EXPECT_EQ(storedJson(model->sessionID()).value(u"archived"_s), QJsonValue(true));
    // The session is now on disk, yet neither list has changed: a reload would have put it among
    // the archived ones.
    EXPECT_EQ(model->sessions(), sessions);
    EXPECT_TRUE(model->archivedSessions().isEmpty());
    // The store does list it as archived.
    EXPECT_EQ(m_files.list(FileStore::Shelf::archived).summaries.size(), 1);
}

TEST_F(AgentViewModelPersistTest, TheStatusLineAndItsHelpFollowTheCounters)
{
    const auto model = make(m_folder.root());
    // Nothing reported yet: the line keeps its text; the help has its two lines.
    model->refreshUsageStatus();
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(model->statusHelp().count(u'\n'), 1);

    model->setTurnPromptTokens(12'400);
    model->setTurnCompletionTokens(806);
    model->setTurnSteps(1);
    model->setTurnCostUSD(0.0031);
    // With a single request the last usage and the turn's total are the same 12,400 prompt tokens,
    // and the line shows no ctx part.
    model->setLastUsage(Usage{.promptTokens = 12'400, .completionTokens = 806});
    model->refreshUsageStatus();
    // Counts from a thousand up are shortened to one decimal, 12,400 giving 12.4k, while 806 stays
    // as it is. One step is singular, and a small cost keeps four decimals.
    EXPECT_EQ(model->status(), u"12.4k↑ 806↓ · 1 step · $0.0031"_s);

    model->setTurnPromptTokens(48'200);
    model->setTurnCompletionTokens(2'100);
    model->setTurnSteps(3);
    // The cached share is taken from the turn's prompt tokens: 29,884 of 48,200 is 62%.
    model->setTurnCachedTokens(29'884);
    model->setTurnHasCacheInfo(true);
    // Tokens of subagents are shown in a part of their own with a plus sign; the turn's 48.2k and
    // 2.1k stay without them.
    model->setTurnSubagentPromptTokens(8'000);
    model->setTurnSubagentCompletionTokens(1'200);
    model->setTurnCostUSD(0.12);
    // The ctx part comes from the last request's prompt, 16.9k, and not from the turn's sum over
    // its three steps, 48.2k.
    model->setLastUsage(Usage{.promptTokens = 16'900, .completionTokens = 700});
    model->refreshUsageStatus();
    EXPECT_EQ(model->status(), u"48.2k↑ 2.1k↓ · ctx 16.9k · 3 steps · 62% cached · +8.0k↑ 1.2k↓ sub · $0.12"_s);
    const QStringList help = model->statusHelp().split(u'\n');
    // The two lines of the empty status are followed by one for each of the five parts after the
    // token counts: ctx, steps, cached, sub and cost. That puts ctx at index 2 and cost at index
    // 6.
    ASSERT_EQ(help.size(), 7);
    EXPECT_TRUE(help.at(2).startsWith(u"ctx 16.9k — "_s));
    EXPECT_EQ(help.at(3), u"3 steps — the number of model requests made this turn."_s);
    EXPECT_TRUE(help.at(6).startsWith(u"$0.12 — "_s));
}

// What the turn does when a tool wrote a file.
void agentWrites(AgentViewModel &model, const QString &root, const QString &path, const QString &after)
{
    QFile file(QDir(root).filePath(path));
    // Has to be asked before the file is opened for writing, which would create it and make a new
    // file look like a changed one.
    const bool existed = file.exists();
    QString before;
    if (existed) {
        // A failed assertion leaves only this helper, not the test that called it; the edit is
        // then neither written nor recorded.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        before = QString::fromUtf8(file.readAll());
        file.close();
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(after.toUtf8());
    file.close();
    const ChangePreview preview(path, existed ? ChangePreview::Kind::modify : ChangePreview::Kind::create, before,
                                after);
    // One diff serves both calls, its lines for tracking and its hunks for the log, so the two
    // describe the same change.
    const LineDiff::CachedDiff diff(before, after);
    model.trackEdit(preview, diff.lines);
    model.recordEdit(preview, EditLogEntry::Author::agent, u"write_file"_s, diff.hunks);
}

TEST_F(AgentViewModelPersistTest, ASessionOnAGitRepositorySavesItselfAndUndoesItsLastEdit)
{
    // Kept for the whole test, so that the git commands below do not depend on the configuration
    // of the machine's user.
    const pellox::test::IsolatedGitConfig gitConfig;
    TempWorkspace repository;
    pellox::test::initRepository(repository.root());
    const QString readme = QString::fromUtf8(repository.read(u"README"_s));

    // Working folder and repository are the same, so the session is not isolated, and no worktree
    // path may be stored further down.
    const auto model = make(repository.root(), QUrl::fromLocalFile(repository.root()), u"main"_s);
    int artifactNotices = 0;
    model->setOnArtifactsChange([&artifactNotices] { ++artifactNotices; });
    model->transcript()->append(transcriptRow(TranscriptItem::Kind::user, u"Add a greeting"_s));
    model->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"Add a greeting"_s},
                       ChatMessage{.role = ChatMessage::Role::assistant, .content = u"Added hello.txt."_s}});
    QSignalSpy touched(model.get(), &AgentViewModel::touchedFilesChanged);
    QSignalSpy logged(model.get(), &AgentViewModel::editLogChanged);
    // The order matters: hello.txt is written last, which makes it the current file and the edit
    // that an undo of one step takes back.
    agentWrites(*model, repository.root(), u"README"_s, readme + u"More.\n"_s);
    agentWrites(*model, repository.root(), u"hello.txt"_s, u"hello\n"_s);
    model->transcript()->append(transcriptRow(TranscriptItem::Kind::assistant, u"Added hello.txt."_s));
    EXPECT_EQ(logged.count(), 2);
    // Each write logs exactly one edit, but may announce the touched files more than once, so this
    // count is only a lower bound.
    EXPECT_GE(touched.count(), 2);
    const QString hello = QDir(repository.root()).filePath(u"hello.txt"_s);
    // The edits were reported with paths relative to the repository; the touched files and the
    // versions are keyed by the absolute path.
    EXPECT_EQ(model->touchedFiles().value(hello), FileTouch::edited);
    EXPECT_EQ(model->currentFile(), hello);
    // One write gives the new file version 1.
    EXPECT_EQ(model->fileVersions().value(hello), 1);

    runTask(model->persist());
    const QJsonObject stored = storedJson(model->sessionID());
    // The rows appended by the test are all that is stored: recording an edit adds no row to the
    // transcript.
    EXPECT_EQ(stored.value(u"transcript"_s), jsonValue(R"([
        {"role": "user", "title": "", "body": "Add a greeting", "isError": false},
        {"role": "assistant", "title": "", "body": "Added hello.txt.", "isError": false}])"));
    EXPECT_EQ(stored.value(u"history"_s), jsonValue(R"([
        {"role": "user", "content": "Add a greeting"}, {"role": "assistant", "content": "Added hello.txt."}])"));
    EXPECT_EQ(stored.value(u"workingDirectory"_s).toString(), repository.root());
    EXPECT_FALSE(stored.contains(u"worktreePath"_s));
    // The log as stored (times to the second), and as the store reads it back.
    QJsonArray edits;
    for (const EditLogEntry &entry : model->editLog())
        edits.append(entry.toJson());
    // Both sides are in the stored form. Live entries can have times with fractions, which would
    // not match what is read back from the file.
    EXPECT_EQ(stored.value(u"edits"_s), edits);
    std::optional<PersistedSession> loaded = m_files.load(model->sessionID());
    ASSERT_TRUE(loaded && loaded->edits);
    ASSERT_EQ(loaded->edits->size(), 2);
    EXPECT_EQ(loaded->edits->at(1).file, u"hello.txt"_s);
    EXPECT_EQ(loaded->edits->at(1).kind, EditLogEntry::Kind::create);
    // Only the hunks are compared with the live log, since the loaded entry's time has lost any
    // fraction of a second.
    EXPECT_EQ(loaded->edits->at(0).hunks, model->editLog().at(0).hunks);
    EXPECT_EQ(model->sessions().size(), 1);

    // The last edit, the new file, is undone on disk; the one before stays.
    const QString report = runTask(model->performUndo(UndoRequest{1, u"agent"_s}));
    // The undo asked for one edit of the agent's two. Its report must say something, and it is
    // printed below if the file is still there.
    EXPECT_FALSE(report.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(hello)) << report.toStdString();
    EXPECT_EQ(QString::fromUtf8(repository.read(u"README"_s)), readme + u"More.\n"_s);
    // The untracked hello.txt would add a line of its own to the status if it were still there;
    // only the changed README is left.
    EXPECT_EQ(pellox::test::git(repository.root(), {u"status"_s, u"--porcelain"_s}), u"M README"_s);
    EXPECT_GE(artifactNotices, 1);
    // An undo does not shorten the log. It is added as a third entry, and taking back a creation
    // is recorded as a deletion.
    ASSERT_EQ(model->editLog().size(), 3);
    EXPECT_EQ(model->editLog().last().kind, EditLogEntry::Kind::delete_);
    EXPECT_EQ(model->editLog().last().note, u"undo of create"_s);
    // The undo saves the session itself.
    EXPECT_TRUE(pellox::test::eventually([&] {
        // The test makes no save of its own after the undo, so the file is read again until the
        // third entry shows. The record loaded earlier still has two.
        loaded = m_files.load(model->sessionID());
        return loaded && loaded->edits && loaded->edits->size() == 3;
    }));
}

} // namespace
