// Loading a stored session into a view model through the real store: a save
// and a load give back the same record, and an unreadable or missing file
// changes nothing; the listed row before a load, and the row of a live session.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "support/JsonText.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/PendingAnswers.h"
#include "support/app/SessionStoreFixture.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::jsonObject;
using pellox::test::runTask;
using pellox::test::transcriptRow;

namespace {

class AgentViewModelLoadTest : public pellox::test::SessionStoreFixture {
protected:
    // Everything a session saves, filled in.
    void fill(AgentViewModel &model)
    {
        // Backend, model and effort are set with the hydrating flag up, as when a stored session
        // is restored; it comes down again before the other fields are set.
        model.setIsHydratingModel(true);
        model.setBackend(Backend::openai);
        model.setModel(u"openai/gpt-test"_s);
        model.setReasoningEffort(ReasoningEffort::high);
        model.setIsHydratingModel(false);
        model.setSessionTitle(u"Fix the parser"_s);
        // The stored form has whole seconds, so a time with a fraction would come back cut and the
        // records would differ.
        model.setCreatedAt(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC));
        model.setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hi"_s}});
        model.setSessionTags({u"parser"_s, u"urgent"_s});
        model.setSessionSkills({u"pdf"_s});
        model.setShowNotebook(true);
        model.setPeakTierUsed(ModelTier::advanced);
        model.setPersistedPRStatus(u"merged"_s);
        model.setWorkspaceMovedFrom(QUrl::fromLocalFile(u"/old/place"_s));
        // The member is nested, an array inside an object, so the round trip has to keep its whole
        // value and not just its name.
        model.setUnknownStoredMembers(jsonObject(R"({"laterField": {"a": [1, 2]}})"));
        Notebook notebook = model.notebook();
        Cell cell;
        cell.id = QUuid::createUuid();
        cell.source = u"print(1)"_s;
        notebook.cells.append(cell);
        model.setNotebook(notebook);
        model.appendEditLog(pellox::test::createdFileEdit());

        model.transcript()->append(transcriptRow(TranscriptItem::Kind::user, u"hi"_s));
        TranscriptItem change = transcriptRow(TranscriptItem::Kind::diff, u"changed"_s);
        change.title = u"Edit"_s;
        change.isError = true;
        // A created file has no text before the change: the null string stands for that side and
        // "y\n" for the new content.
        change.preview = ChangePreview(u"src/a.c"_s, ChangePreview::Kind::create, QString(), u"y\n"_s);
        model.transcript()->append(std::move(change));
        TranscriptItem ran = transcriptRow(TranscriptItem::Kind::result, u"ran"_s);
        ran.outputs = {Output(Stream{.channel = Stream::Channel::standardOutput, .text = u"1\n"_s})};
        model.transcript()->append(std::move(ran));
        TranscriptItem later = transcriptRow(TranscriptItem::Kind::system, u"from a later version"_s);
        // The row is shown as a system row but keeps the role word it was stored with. Saving
        // writes that word back, so a session passed through this version does not lose it.
        later.storedRole = u"hologram"_s;
        model.transcript()->append(std::move(later));
    }
    // The record as saved, but for the time of the save.
    static PersistedSession comparable(PersistedSession record)
    {
        // The parameter is a copy, so the caller's record keeps its time. With a null time on both
        // sides, two records built at different moments can be equal.
        record.updatedAt = QDateTime();
        return record;
    }
};

TEST_F(AgentViewModelLoadTest, ASavedSessionLoadsBackToTheSameRecord)
{
    const auto saved = make(m_folder.root(), std::nullopt, u"main"_s);
    fill(*saved);
    runTask(saved->persist());
    const PersistedSession record = saved->persistedSession();

    SettingsStore &settings = SettingsStore::standard();
    // The three default keys are removed after the first session is filled and saved, so a key
    // found at the end of the test can only have been written by what follows.
    settings.remove(QString::fromLatin1(SessionDefaults::defaultModelKey));
    settings.remove(QString::fromLatin1(SessionDefaults::defaultBackendKey));
    settings.remove(QString::fromLatin1(SessionDefaults::defaultEffortKey));
    // This view model starts on another folder than the saved session, so the working directory
    // checked below must have come from the stored record.
    const auto loaded = make(m_sessions.root());
    runTask(loaded->load(saved->sessionID()));

    // The whole record is compared first, which covers tags, skills, title and unknown members;
    // the checks after it read the loaded view model itself.
    EXPECT_EQ(comparable(loaded->persistedSession()), comparable(record));
    EXPECT_EQ(loaded->sessionID(), saved->sessionID());
    // Two identities are in play: the session id is taken over from the file, while id() stays
    // with the view model object and differs between the two.
    EXPECT_NE(loaded->id(), saved->id());
    EXPECT_EQ(loaded->workingDirectory(), QUrl::fromLocalFile(m_folder.root()));
    EXPECT_EQ(loaded->backend(), Backend::openai);
    EXPECT_EQ(loaded->reasoningEffort(), ReasoningEffort::high);
    EXPECT_EQ(loaded->peakTierUsed(), ModelTier::advanced);
    EXPECT_EQ(loaded->editLog(), saved->editLog());
    EXPECT_EQ(loaded->notebook(), saved->notebook());
    EXPECT_EQ(loaded->workspaceMovedFrom(), QUrl::fromLocalFile(u"/old/place"_s));
    const QList<TranscriptItem> &rows = loaded->transcript()->items();
    // Stops the test if rows are missing, since rows 1 and 3 are read by index below. The four are
    // user, diff, result and system, in the order fill appended them.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(1).kind, TranscriptItem::Kind::diff);
    ASSERT_TRUE(rows.at(1).preview);
    EXPECT_EQ(rows.at(1).preview->kind, ChangePreview::Kind::create);
    EXPECT_EQ(rows.at(3).kind, TranscriptItem::Kind::system);
    EXPECT_EQ(rows.at(3).storedRole, u"hologram"_s);
    // The restored choice of model is this session's, not a new default.
    EXPECT_FALSE(settings.stringValue(QString::fromLatin1(SessionDefaults::defaultModelKey)));
    EXPECT_FALSE(settings.stringValue(QString::fromLatin1(SessionDefaults::defaultBackendKey)));
    EXPECT_FALSE(settings.stringValue(QString::fromLatin1(SessionDefaults::defaultEffortKey)));
    EXPECT_FALSE(loaded->isHydratingModel());
}

TEST_F(AgentViewModelLoadTest, AWorktreeSessionContinuesInItsWorktreeWhileItExists)
{
    const QString repository = m_folder.mkdir(u"repo"_s);
    // The worktree lies inside the repository, so removing it later leaves the repository folder
    // in place to fall back on.
    const QString worktree = m_folder.mkdir(u"repo/.pellox/worktrees/s-1A2B3C"_s);
    const auto saved = make(worktree, QUrl::fromLocalFile(repository), u"main"_s);
    // Saved dates keep whole seconds.
    saved->setCreatedAt(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC));
    saved->transcript()->append(transcriptRow(TranscriptItem::Kind::user, u"go"_s));
    runTask(saved->persist());
    const PersistedSession record = saved->persistedSession();

    const auto loaded = make(m_sessions.root());
    runTask(loaded->load(saved->sessionID()));
    EXPECT_EQ(comparable(loaded->persistedSession()), comparable(record));
    EXPECT_TRUE(loaded->isIsolated());
    EXPECT_EQ(loaded->repoHome(), QUrl::fromLocalFile(repository));
    EXPECT_EQ(loaded->workingDirectory(), QUrl::fromLocalFile(worktree));
    EXPECT_EQ(loaded->baseBranch(), u"main"_s);

    // Without its folder the session works in the repository.
    ASSERT_TRUE(QDir(worktree).removeRecursively());
    // A new view model reads the same file as before. Only the disk has changed, so the fallback
    // has to come from looking for the worktree folder at load time.
    const auto later = make(m_sessions.root());
    runTask(later->load(saved->sessionID()));
    EXPECT_FALSE(later->isIsolated());
    EXPECT_EQ(later->workingDirectory(), QUrl::fromLocalFile(repository));
}

// A missing file changes nothing; an unreadable one hydrates nothing and
// says why: the session stands for that stored id, so nothing else is
// saved under it, with the file and the reason.
TEST_F(AgentViewModelLoadTest, AMissingFileChangesNothingAndAnUnreadableOneSaysWhy)
{
    const auto model = make(m_folder.root());
    const QUuid before = model->sessionID();
    // A fresh id has no file in the store, so this load finds nothing and the view model must keep
    // the id it was made with.
    runTask(model->load(QUuid::createUuid()));
    EXPECT_EQ(model->sessionID(), before);
    EXPECT_EQ(model->loadFailure(), std::nullopt);

    const QUuid broken = QUuid::createUuid();
    QFile file(m_files.sessionPath(broken));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    runTask(model->load(broken));
    // The text cannot be parsed, so the id can only come from the load request itself. The title
    // shows that no other field was filled in.
    EXPECT_EQ(model->sessionID(), broken);
    EXPECT_EQ(model->sessionTitle(), u"New session"_s);
    ASSERT_TRUE(model->loadFailure());
    EXPECT_EQ(model->loadFailure()->path, m_files.sessionPath(broken));
    // Only the start of the reason is fixed, the path and the kind of error; whatever detail
    // follows is left open and printed if the check fails.
    EXPECT_TRUE(model->loadFailure()->reason.startsWith(m_files.sessionPath(broken) + u" is not valid JSON"_s))
        << model->loadFailure()->reason.toStdString();

    // A view model may be made with a null store. Nothing is asserted after the load: it only has
    // to finish without using the store.
    AgentViewModel storeless(QUrl::fromLocalFile(m_folder.root()), std::nullopt, std::nullopt, nullptr);
    runTask(storeless.load(broken));
}

TEST_F(AgentViewModelLoadTest, HydratingDeniesWhatWaitedAndTellsAMoveOnlyToASessionWithHistory)
{
    PersistedSession record;
    record.id = QUuid::createUuid();
    record.title = u"Moved"_s;
    record.model = u"auto"_s;
    record.workingDirectory = m_folder.root();
    // The record names an old place but has no history, so there is no conversation that needs to
    // hear of the move and the value is dropped.
    record.movedFrom = u"/old/place"_s;
    const auto model = make(m_folder.root());
    // A value left from before the hydration. Without it the check for nullopt below would not
    // show that an earlier move is cleared too.
    model->setWorkspaceMovedFrom(QUrl::fromLocalFile(u"/elsewhere"_s));
    ApprovalRequest request;
    request.id = QUuid::createUuid();
    // The approval is parked before the hydration and its answer read afterwards. Left unanswered,
    // whoever waits on it would belong to a session no longer shown.
    const OneShot<bool> approval = pellox::test::parkApproval(*model, request);
    runTask(model->hydrate(record));
    // What the session shown before waited for is denied.
    EXPECT_FALSE(pellox::test::answerOf(approval));
    EXPECT_FALSE(model->pendingApproval());
    EXPECT_EQ(model->workspaceMovedFrom(), std::nullopt);
    EXPECT_TRUE(model->sessionSkills().isEmpty());
    EXPECT_FALSE(model->peakTierUsed());
}

TEST_F(AgentViewModelLoadTest, PrefillShowsTheRowAndSummaryIsTheSavedRow)
{
    SessionSummary listed;
    listed.id = QUuid::createUuid();
    listed.title = u"Listed"_s;
    listed.workingDirectory = m_folder.root();
    listed.prBranch = u"feature/x"_s;
    listed.prBase = u"develop"_s;
    listed.prOpenURL = u"https://example.test/pr/7"_s;
    listed.prStatus = u"open"_s;
    listed.showNotebook = true;
    const auto model = make(m_sessions.root());
    // Nothing has been saved under this id yet, so all that is checked below comes from the listed
    // row alone.
    model->prefill(listed);
    EXPECT_EQ(model->sessionID(), listed.id);
    EXPECT_EQ(model->sessionTitle(), u"Listed"_s);
    EXPECT_EQ(model->workingDirectory(), QUrl::fromLocalFile(m_folder.root()));
    EXPECT_EQ(model->baseBranch(), u"develop"_s);
    EXPECT_TRUE(model->showNotebook());
    ASSERT_TRUE(model->prState());
    EXPECT_EQ(model->prState()->branch, u"feature/x"_s);
    EXPECT_EQ(model->prState()->openPRURL, u"https://example.test/pr/7"_s);
    // The row carries the status as text and the pull-request state as an enum value: "open"
    // becomes PRStatus::open.
    EXPECT_EQ(model->prState()->status, PRStatus::open);

    // A user row is needed before saving, since a session without a request is not written and
    // there would be no file to compare with.
    model->transcript()->append(transcriptRow(TranscriptItem::Kind::user, u"go"_s));
    runTask(model->persist());
    SessionSummary summary = model->summary();
    std::optional<PersistedSession> stored = m_files.load(listed.id);
    ASSERT_TRUE(stored);
    SessionSummary savedRow = SessionSummary::of(*stored);
    // Both times are cleared in one assignment, because the live session and the saved file need
    // not agree on when the session was last updated.
    summary.updatedAt = savedRow.updatedAt = QDateTime();
    EXPECT_EQ(summary, savedRow);
    // Checked by itself, since the comparison above would also hold if both sides had lost the
    // address.
    EXPECT_EQ(summary.prOpenURL, u"https://example.test/pr/7"_s);
}

} // namespace
