// The General pane's Storage and Diagnostics sections over a real workspace
// model: archived sessions of chosen ages in a real session store, bundles
// written by the sessions' own writer and shown through a stand-in file
// manager on the test bus.

#include "AppModel/Commands/FeedbackBundle.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Settings/GeneralPaneController.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "Orchestrator/WorktreeManager.h"
#include "Support/Paths.h"
#include "support/GitRepo.h"
#include "support/ScopedEnv.h"
#include "support/app/FakeFileManager.h"
#include "support/app/WorkspaceFixture.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::runTask;
using test::waitFor;

// Checks the texts and the state changes of GeneralPaneController for purging archived sessions
// and for building diagnostic bundles. The caption and outcome texts are tested as plain functions
// of their arguments; the two fixtures run the controller over a workspace. Purges and bundles
// finish later, so those tests start one, wait with waitFor until purging() or buildingBundle()
// turns false, and only then read the final status. This fixed moment dates the archived sessions
// and is also the storage controller's clock, so ages come out exact whenever the tests run.
const QDateTime kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0, 0), Qt::UTC);

// Fills in just a fresh id and the date, which is enough for the caption: it depends on how many
// rows there are and how old they are.
SessionSummary summaryAt(const QDateTime &updatedAt)
{
    SessionSummary row;
    row.id = QUuid::createUuid();
    row.updatedAt = updatedAt;
    return row;
}

TEST(StorageCaptionTest, CountsTheArchivedSessionsStrictlyOlderThanTheLimit)
{
    const QString tail = u" Sessions whose worktree still has unmerged work are skipped — their branch is kept."_s;
    struct Case {
        const char *name;
        QList<QDateTime> updated;
        int days;
        QString caption;
    };
    // Ninety days of 86,400 seconds before kNow, which is 3 March 2026, 12:00 UTC. The cases step
    // one second to either side of it.
    const QDateTime cutOff = kNow.addSecs(-90LL * 86'400);
    // An empty list has a line of its own, while a list with nothing old enough still gets the
    // full caption with 0. In the cut-off case the row exactly at the limit is not counted, but
    // those one second and 300 days older are, giving 2. With a limit of 30, the row of 31 days
    // counts and the one of 29 does not.
    const Case cases[] = {
        {"none archived", {}, 90, u"No archived sessions to clean up."_s},
        {"0 of many", {kNow, kNow.addDays(-10), cutOff.addSecs(1)}, 90,
         u"Removes up to 0 archived sessions last updated more than 90 days ago."_s + tail},
        {"exactly one", {cutOff.addSecs(-1), kNow}, 90,
         u"Removes up to 1 archived session last updated more than 90 days ago."_s + tail},
        {"one exactly at the cut-off", {cutOff, cutOff.addSecs(-1), cutOff.addDays(-300)}, 90,
         u"Removes up to 2 archived sessions last updated more than 90 days ago."_s + tail},
        {"a limit of 30", {kNow.addDays(-31), kNow.addDays(-29)}, 30,
         u"Removes up to 1 archived session last updated more than 30 days ago."_s + tail},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<SessionSummary> rows;
        for (const QDateTime &at : c.updated)
            rows.append(summaryAt(at));
        EXPECT_EQ(GeneralPaneController::storageCaption(rows, c.days, kNow), c.caption);
    }
}

TEST(StorageCaptionTest, EachOutcomeHasItsLine)
{
    struct Case {
        int deleted, skipped, days;
        QString line;
    };
    // The skipped sentence appears only when something was skipped, and it keeps "Deleted 0
    // sessions." in front of it. Only when both counts are zero does the line name the limit
    // instead.
    const Case cases[] = {
        {1, 0, 90, u"Deleted 1 session."_s},
        {3, 1, 90, u"Deleted 3 sessions. Skipped 1 with unmerged work."_s},
        {0, 2, 90, u"Deleted 0 sessions. Skipped 2 with unmerged work."_s},
        {0, 0, 90, u"No archived sessions older than 90 days."_s},
        {0, 0, 365, u"No archived sessions older than 365 days."_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GeneralPaneController::purgeOutcome(c.deleted, c.skipped, c.days), c.line);
    EXPECT_EQ(GeneralPaneController::purgeConfirmationMessage(90),
              u"This permanently deletes archived sessions last updated more than 90 days ago. Sessions with unmerged "
              "worktree work are skipped. This can't be undone."_s);
}

// Removes the stored age limit on both sides of a test, since the settings store outlives the
// fixture and a limit left behind would change the default that the next test expects.
class StorageSectionTest : public test::WorkspaceFixture {
protected:
    void SetUp() override { SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::purgeAgeDaysKey)); }
    void TearDown() override
    {
        SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::purgeAgeDaysKey));
    }
    PersistedSession archivedDaysAgo(const QString &title, int days)
    {
        return storeSession(title, m_home.root(), kNow.addDays(-days), true);
    }
    // Call it after make(), because it hands over the workspace pointer as it stands. The pane
    // gets kNow as its clock, matching the dates from archivedDaysAgo, and a new pane shows what
    // the settings hold at that point.
    std::unique_ptr<GeneralPaneController> controller()
    {
        return std::make_unique<GeneralPaneController>(nullptr, workspace.get(), [] { return kNow; });
    }
};

TEST_F(StorageSectionTest, TheLimitReadsNinetyWhenAbsentOrZeroAndThePickerWritesIt)
{
    make();
    const QString key = QString::fromLatin1(SessionDefaults::purgeAgeDaysKey);
    EXPECT_EQ(controller()->purgeAgeDays(), 90);
    // A stored 0 counts as no choice; taken literally, it would make every archived session dated
    // before now old enough to purge.
    SettingsStore::standard().setInt(key, 0);
    EXPECT_EQ(controller()->purgeAgeDays(), 90);
    // Back to an absent key, or the check below that showing the pane writes nothing would find
    // this test's own 0.
    SettingsStore::standard().remove(key);

    // Showing writes nothing.
    auto pane = controller();
    EXPECT_FALSE(SettingsStore::standard().intValue(key).has_value());
    EXPECT_FALSE(pane->canPurge());
    EXPECT_EQ(pane->storageCaption(), u"No archived sessions to clean up."_s);

    pane->runPurge();
    ASSERT_TRUE(waitFor([&] { return !pane->purging(); }));
    EXPECT_EQ(pane->purgeStatus(), u"No archived sessions older than 90 days."_s);
    // Choosing another limit stores it and clears the last outcome, whose text still spoke of 90
    // days.
    pane->setPurgeAgeDays(365);
    EXPECT_EQ(SettingsStore::standard().intValue(key), 365);
    EXPECT_TRUE(pane->purgeStatus().isEmpty());
    EXPECT_EQ(controller()->purgeAgeDays(), 365);
}

TEST_F(StorageSectionTest, APurgeDeletesTheOldSessionsKeepsUnmergedWorkAndReportsBoth)
{
    test::IsolatedGitConfig config;
    const QString repo = m_home.mkdir(u"repo"_s);
    test::initRepository(repo);
    const Worktree worktree = runTask(WorktreeManager(repo).create(u"s-000001"_s));
    {
        // A file that was never committed is the work that must keep this session from being
        // purged.
        QFile draft(worktree.path + u"/draft.txt"_s);
        ASSERT_TRUE(draft.open(QIODevice::WriteOnly));
        draft.write("draft\n");
    }
    // Stored first as a plain archived session, then saved again with its repository and worktree.
    // At 200 days it is past the limit, so only the draft can be what spares it.
    PersistedSession withWork = archivedDaysAgo(u"With work"_s, 200);
    withWork.workingDirectory = repo;
    withWork.worktreePath = worktree.path;
    files.save(withWork);
    const PersistedSession old = archivedDaysAgo(u"Old"_s, 120);
    const PersistedSession older = archivedDaysAgo(u"Older"_s, 400);
    const PersistedSession recent = archivedDaysAgo(u"Recent"_s, 10);
    // Built after the four sessions are stored, so that the model finds them in its archive.
    WorkspaceViewModel &ws = make();
    auto pane = controller();
    EXPECT_TRUE(pane->canPurge());
    // The sessions of 120, 200 and 400 days count and the one of 10 does not. The caption goes by
    // age alone, hence "up to 3" although one of them will be skipped.
    EXPECT_TRUE(pane->storageCaption().startsWith(u"Removes up to 3 archived sessions "_s));

    pane->runPurge();
    // Read before anything waits: the busy state must be set by the time runPurge() returns, so
    // that a second purge cannot be started meanwhile.
    EXPECT_TRUE(pane->purging());
    EXPECT_FALSE(pane->canPurge());
    EXPECT_EQ(pane->purgeStatus(), u"Deleting old archived sessions…"_s);
    ASSERT_TRUE(waitFor([&] { return !pane->purging(); }));
    EXPECT_EQ(pane->purgeStatus(), u"Deleted 2 sessions. Skipped 1 with unmerged work."_s);
    EXPECT_FALSE(storedFilesExist(old.id));
    EXPECT_FALSE(storedFilesExist(older.id));
    EXPECT_TRUE(storedFilesExist(withWork.id));
    EXPECT_TRUE(QFile::exists(worktree.path + u"/draft.txt"_s));
    // Newest first: 10 days, then 200.
    EXPECT_EQ(test::sessionIDs(ws.archived()), (std::vector<QUuid>{recent.id, withWork.id}));
    EXPECT_TRUE(pane->storageCaption().startsWith(u"Removes up to 1 archived session "_s));

    // Everything left is kept for unmerged work.
    pane->setPurgeAgeDays(30);
    // The recent session, 10 days old, is still inside the shorter limit, so the second purge
    // meets only the one with the draft.
    EXPECT_TRUE(pane->purgeStatus().isEmpty());
    pane->runPurge();
    ASSERT_TRUE(waitFor([&] { return !pane->purging(); }));
    EXPECT_EQ(pane->purgeStatus(), u"Deleted 0 sessions. Skipped 1 with unmerged work."_s);
}

// Gives each test a private TMPDIR and an empty bundle destination. The destination lies outside
// that temporary folder's control, so it is cleared before and after, and a test may count the
// archives in it.
class DiagnosticsSectionTest : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_privateTemp.isValid());
        m_tmpdir.emplace("TMPDIR", QFile::encodeName(m_privateTemp.path()));
        clearFolder();
    }
    void TearDown() override { clearFolder(); }
    // Two removals, because the path may hold either a folder of bundles or the plain file that
    // the failing-write test puts there, which removeRecursively() does not delete.
    static void clearFolder()
    {
        QDir(FeedbackBundle::destinationFolder()).removeRecursively();
        QFile::remove(FeedbackBundle::destinationFolder());
    }
    // A new session in a folder of its own (a blank one in the same folder is reused).
    AgentViewModel *openSession(const QString &folder)
    {
        // The session appears later, so the count from before tells when the list has grown; the
        // new one is then taken from its end.
        const qsizetype before = workspace->live().size();
        workspace->newSession(QUrl::fromLocalFile(m_home.mkdir(folder)));
        EXPECT_TRUE(waitFor([&] { return workspace->live().size() == before + 1; }));
        return workspace->live().last();
    }

    QTemporaryDir m_privateTemp;
    // Declared after m_privateTemp and therefore destroyed before it, so TMPDIR is restored while
    // the folder it names still exists.
    std::optional<test::ScopedEnv> m_tmpdir;
};

// The archive's "current-session.txt", read by Python's zipfile.
QString currentSessionReport(const QString &archive)
{
    // Matches the end of the entry name, so the folder inside the archive may have any name. If
    // Python cannot start, the result is an empty string and the caller's check for the title
    // fails.
    QProcess python;
    python.start(u"python3"_s, {u"-c"_s, u"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                          "print(''.join(z.read(n).decode() for n in z.namelist() "
                                          "if n.endswith('/current-session.txt')))"_s,
                                archive});
    python.waitForFinished(30'000);
    return QString::fromUtf8(python.readAllStandardOutput());
}

TEST_F(DiagnosticsSectionTest, ABundleOfTheSessionSelectedAtThePressIsWrittenAndShown)
{
    test::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isRegistered());
    WorkspaceViewModel &ws = make();
    // With no session selected, the press must only explain itself and not start a bundle.
    ws.setSelectedID(std::nullopt);
    GeneralPaneController pane(nullptr, &ws);
    EXPECT_FALSE(pane.canCreateBundle());
    pane.createDiagnosticBundle();
    EXPECT_EQ(pane.feedbackStatus(), u"Open a session first."_s);

    AgentViewModel *first = openSession(u"first"_s);
    first->setSessionTitle(u"First"_s);
    ws.setSelectedID(first->id());
    ASSERT_TRUE(pane.canCreateBundle());
    pane.createDiagnosticBundle();
    EXPECT_TRUE(pane.buildingBundle());
    EXPECT_FALSE(pane.canCreateBundle());
    EXPECT_EQ(pane.feedbackStatus(), u"Collecting diagnostics…"_s);
    // Neither the toggle nor the selection changes the bundle under way.
    pane.setFeedbackFull(true);
    // Selected while the first bundle is still being built; the report read further down must
    // nevertheless carry the title "First".
    AgentViewModel *second = openSession(u"second"_s);
    ws.setSelectedID(second->id());
    ASSERT_TRUE(waitFor([&] { return !pane.buildingBundle(); }, std::chrono::seconds(60)));

    const QStringList archives = QDir(FeedbackBundle::destinationFolder()).entryList({u"*.zip"_s});
    ASSERT_EQ(archives.size(), 1);
    const QString archive = QDir(FeedbackBundle::destinationFolder()).filePath(archives.at(0));
    EXPECT_EQ(pane.feedbackStatus(), u"Saved "_s + archives.at(0) + u" — shown in the file manager."_s);
    // Other test processes share the bus, and a reveal of theirs made without a
    // file manager of their own can reach this one: look for this archive's.
    const QStringList shown{QUrl::fromLocalFile(archive).toString()};
    EXPECT_TRUE(waitFor([&] {
        return std::any_of(fileManager.showItemsCalls().begin(), fileManager.showItemsCalls().end(),
                           [&](const auto &call) { return call.uris == shown; });
    }));
    const QString report = currentSessionReport(archive);
    EXPECT_TRUE(report.contains(u"title:    \"First\""_s)) << report.toStdString();

    // The toggle on at the press: a full bundle.
    clearFolder();
    // The full option was switched on during the first bundle and left on, so it takes effect from
    // this press.
    pane.createDiagnosticBundle();
    ASSERT_TRUE(waitFor([&] { return !pane.buildingBundle(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(pane.feedbackStatus().endsWith(u" (full — includes conversation content) — shown in the file manager."_s))
        << pane.feedbackStatus().toStdString();
}

TEST_F(DiagnosticsSectionTest, AFailingWriteSaysWhyAndReturnsToIdle)
{
    ASSERT_TRUE(QDir().mkpath(Paths::userDataDir()));
    // A plain file standing where the destination folder belongs makes the write fail. Its parent
    // has to exist first, or the file itself could not be created.
    QFile blocker(FeedbackBundle::destinationFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    WorkspaceViewModel &ws = make();
    AgentViewModel *session = openSession(u"only"_s);
    ws.setSelectedID(session->id());
    GeneralPaneController pane(nullptr, &ws);
    pane.createDiagnosticBundle();
    ASSERT_TRUE(waitFor([&] { return !pane.buildingBundle(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(pane.feedbackStatus().startsWith(u"Failed: "_s)) << pane.feedbackStatus().toStdString();
    // "Failed: " is 8 characters long, so anything longer carries a reason.
    EXPECT_GT(pane.feedbackStatus().size(), 8);
    // The session is still selected, so the button must be usable again for another try.
    EXPECT_TRUE(pane.canCreateBundle());
}

} // namespace
} // namespace pellox
