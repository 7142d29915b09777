// The artifact index over a real session store: the scan of stored sessions
// with its modification-time and decoded-session caches, the live sessions'
// half, the debounce, an overtaken scan, and opening an entry.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "WorkspaceScansPeer.h"
#include "support/Printers.h"
#include "support/app/WorkspaceFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace pellox;
using pellox::test::runTask;

namespace {

Cell imageCell(std::optional<QDateTime> createdAt = std::nullopt)
{
    MimeBundle bundle;
    bundle.setRepresentation(u"image/png"_s, JSONValue::string(u"iVBOR"_s));
    return Cell{QUuid::createUuid(), CellKind::code(), u"plot()"_s, std::nullopt, {Output(bundle)}, {},
                std::move(createdAt)};
}

Notebook notebookOf(QList<Cell> cells)
{
    return Notebook{.id = QUuid::createUuid(), .metadata = {}, .cells = std::move(cells)};
}

QDateTime wholeSeconds(const QDateTime &at)
{
    return QDateTime::fromSecsSinceEpoch(at.toSecsSinceEpoch(), Qt::UTC);
}

class WorkspaceArtifactsTest : public pellox::test::WorkspaceFixture {
protected:
    PersistedSession storeWithNotebook(const QString &title, std::optional<Notebook> notebook,
                                       const QDateTime &updatedAt = wholeSeconds(QDateTime::currentDateTimeUtc()),
                                       bool archived = false)
    {
        PersistedSession session = storeSession(title, std::nullopt, updatedAt, archived);
        session.notebook = std::move(notebook);
        files.save(session);
        return session;
    }
    QString sessionFile(const QUuid &id) const { return files.sessionPath(id); }
    void setModified(const QUuid &id, const QDateTime &at) const
    {
        QFile file(sessionFile(id));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(at, QFileDevice::FileModificationTime));
    }
    QDateTime modified(const QUuid &id) const { return *files.modificationDate(id); }
    void refresh() { runTask(workspace->refresh()); }

    QSet<QUuid> cachedIDs() const
    {
        const auto keys = workspace->sessionCache().keys();
        return QSet<QUuid>(keys.cbegin(), keys.cend());
    }
    QList<QUuid> artifactSessions() const
    {
        QList<QUuid> ids;
        for (const ArtifactRef &ref : workspace->artifacts())
            ids << ref.sessionID;
        return ids;
    }
};

TEST_F(WorkspaceArtifactsTest, AFileIsDecodedAgainOnlyWhenItsModificationTimeChanges)
{
    // No notebook: an empty entry is cached all the same.
    const PersistedSession plain = storeWithNotebook(u"Plain"_s, std::nullopt);
    WorkspaceViewModel &ws = make();
    EXPECT_TRUE(ws.artifacts().isEmpty());
    EXPECT_TRUE(ws.sessionCache().contains(plain.id));

    // New content under the old modification time is not read.
    const QDateTime before = modified(plain.id);
    PersistedSession changed = plain;
    changed.notebook = notebookOf({imageCell()});
    files.save(changed);
    setModified(plain.id, before);
    refresh();
    EXPECT_TRUE(ws.artifacts().isEmpty());

    // A new modification time, however the content stands, is.
    setModified(plain.id, before.addSecs(-30));
    refresh();
    ASSERT_EQ(ws.artifacts().size(), 1);
    const ArtifactRef &ref = ws.artifacts().first();
    EXPECT_EQ(ref.sessionID, plain.id);
    EXPECT_EQ(ref.sessionTitle, u"Plain"_s);
    // A saved session's undated cell takes its last update; no folder, no directory.
    EXPECT_EQ(ref.createdAt, plain.updatedAt);
    EXPECT_EQ(ref.directory, std::nullopt);
    EXPECT_EQ(ws.artifactCounts(), (QHash<QUuid, int>{{plain.id, 1}}));
}

TEST_F(WorkspaceArtifactsTest, ACorruptFileIsSkippedSilentlyAndTriedAgainAtTheNextScan)
{
    const PersistedSession good = storeWithNotebook(u"Good"_s, notebookOf({imageCell()}));
    const PersistedSession broken = storeWithNotebook(u"Broken"_s, notebookOf({imageCell()}));
    const QByteArray valid = [&] {
        QFile file(sessionFile(broken.id));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Older than its summary, so the list still names it.
    const QDateTime old = modified(broken.id).addSecs(-60);
    const auto writeFile = [&](const QByteArray &content) {
        QFile file(sessionFile(broken.id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        setModified(broken.id, old);
    };
    writeFile("{\"id\": \"not a session\"");
    WorkspaceViewModel &ws = make();
    ASSERT_EQ(ws.saved().size(), 2);
    EXPECT_EQ(artifactSessions(), QList<QUuid>{good.id});
    EXPECT_FALSE(ws.sessionCache().contains(broken.id));
    EXPECT_FALSE(ws.notice());

    // Repaired under the same modification time: no cache entry stood in the way.
    writeFile(valid);
    refresh();
    EXPECT_EQ(ws.artifactCounts().value(broken.id), 1);
    EXPECT_TRUE(ws.sessionCache().contains(broken.id));
}

TEST_F(WorkspaceArtifactsTest, TheDecodedSessionsKeptAreTheScannedOnesFirstThenTheNewestOfTheOldCache)
{
    const QDateTime base = wholeSeconds(QDateTime::currentDateTimeUtc()).addDays(-1);
    for (int i = 0; i < 20; ++i) // saved, older; two share a date at the cut
        storeWithNotebook(u"Saved "_s + QString::number(i), std::nullopt, base.addSecs(-60 * (i == 18 ? 17 : i)));
    for (int i = 0; i < 10; ++i) // archived, newer
        storeWithNotebook(u"Archived "_s + QString::number(i), std::nullopt, base.addSecs(3600 - 60 * i), true);
    WorkspaceViewModel &ws = make();
    ASSERT_EQ(ws.saved().size(), 20);
    ASSERT_EQ(ws.archived().size(), 10);

    // Thirty changed files: the first 24 in candidate order, saved before archived.
    QSet<QUuid> expected;
    for (const SessionSummary &row : ws.saved())
        expected << row.id;
    for (int i = 0; i < 4; ++i)
        expected << ws.archived()[i].id;
    EXPECT_EQ(cachedIDs(), expected);

    // Nothing changed: the same sessions.
    refresh();
    EXPECT_EQ(cachedIDs(), expected);

    // Two archived sessions decoded again come first; the old cache tops up
    // newest first (its archived ones before the saved), so the two oldest
    // saved sessions (one of two with the date at the cut, the later listed) drop out.
    const QUuid eighth = ws.archived()[8].id;
    const QUuid ninth = ws.archived()[9].id;
    setModified(eighth, modified(eighth).addSecs(-5));
    setModified(ninth, modified(ninth).addSecs(-5));
    refresh();
    expected = {eighth, ninth};
    for (int i = 0; i < 4; ++i)
        expected << ws.archived()[i].id;
    for (int i = 0; i < 18; ++i)
        expected << ws.saved()[i].id;
    EXPECT_EQ(ws.saved()[17].updatedAt, ws.saved()[18].updatedAt);
    EXPECT_EQ(cachedIDs(), expected);
}

TEST_F(WorkspaceArtifactsTest, LongSessionsAreIndexedButNotKeptDecodedBeyondTheCachesBytes)
{
    // Newest first in the list, so scanned in this order: a long session, two
    // of a little over half the cap each, and a short one.
    const QDateTime base = wholeSeconds(QDateTime::currentDateTimeUtc()).addDays(-1);
    const qint64 cap = WorkspaceViewModel::sessionCacheByteLimit;
    const auto store = [&](const QString &title, qint64 padding, int age) {
        PersistedSession session = storeSession(title, std::nullopt, base.addSecs(-60 * age));
        session.notebook = notebookOf({imageCell(base), imageCell(base.addSecs(-age))});
        session.history = {ChatMessage{.role = ChatMessage::Role::user, .content = QString(padding, u'x')}};
        files.save(session);
        return session;
    };
    const PersistedSession longOne = store(u"Long"_s, 2 * cap, 0);
    const PersistedSession firstHalf = store(u"First half"_s, cap * 6 / 10, 1);
    const PersistedSession secondHalf = store(u"Second half"_s, cap * 6 / 10, 2);
    const PersistedSession shortOne = store(u"Short"_s, 100, 3);
    WorkspaceViewModel &ws = make();
    ASSERT_EQ(ws.saved().size(), 4);
    ASSERT_EQ(ws.saved().first().id, longOne.id);

    // Every session's cells are indexed, whether it is kept or not.
    EXPECT_EQ(ws.artifactCounts(), (QHash<QUuid, int>{{longOne.id, 2}, {firstHalf.id, 2}, {secondHalf.id, 2},
                                                      {shortOne.id, 2}}));
    QSet<QUuid> indexed;
    for (const ArtifactRef &ref : ws.artifacts())
        indexed << ref.id;
    QSet<QUuid> stored;
    for (const PersistedSession &session : {longOne, firstHalf, secondHalf, shortOne})
        for (const Cell &cell : session.notebook->cells)
            stored << cell.id;
    EXPECT_EQ(indexed, stored);

    // What stays decoded fits the cap, and the cache counts its files' bytes.
    EXPECT_EQ(cachedIDs(), (QSet<QUuid>{firstHalf.id, shortOne.id}));
    const qint64 fileBytes = QFileInfo(sessionFile(firstHalf.id)).size() + QFileInfo(sessionFile(shortOne.id)).size();
    EXPECT_EQ(ws.sessionCacheBytes(), fileBytes);
    EXPECT_LE(ws.sessionCacheBytes(), cap);

    // Another scan keeps the same, and the long session still opens from its file.
    refresh();
    EXPECT_EQ(cachedIDs(), (QSet<QUuid>{firstHalf.id, shortOne.id}));
    EXPECT_EQ(ws.artifactCounts().value(longOne.id), 2);
    runTask(ws.open(longOne.id));
    AgentViewModel *opened = ws.liveSession(longOne.id);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->notebook().cells.size(), 2);
}

TEST_F(WorkspaceArtifactsTest, ABurstOfNotebookChangesRecomputesOnceWithLiveCellsDatedByTheirSession)
{
    const QDateTime stored = wholeSeconds(QDateTime::currentDateTimeUtc()).addDays(-2);
    const PersistedSession saved = storeWithNotebook(u"Saved"_s, notebookOf({imageCell(stored)}));
    WorkspaceViewModel &ws = make();
    ASSERT_EQ(ws.artifacts().size(), 1);
    AgentViewModel *live = ws.live().first();
    const Cell first = imageCell();
    const Cell second = imageCell();
    live->setSessionTitle(u"Live"_s);
    live->setNotebook(notebookOf({first, second}));
    QSignalSpy recomputed(&ws, &WorkspaceViewModel::artifactsChanged);

    live->onArtifactsChange()();
    clock.advance(100ms);
    live->onArtifactsChange()();
    clock.advance(199ms);
    EXPECT_EQ(recomputed.count(), 0);
    clock.advance(1ms);
    EXPECT_EQ(recomputed.count(), 1);
    clock.advance(1s);
    EXPECT_EQ(recomputed.count(), 1);

    ASSERT_EQ(ws.artifacts().size(), 3);
    // The live cells take the session's creation time and keep their order.
    EXPECT_EQ(ws.artifacts()[0].id, first.id);
    EXPECT_EQ(ws.artifacts()[1].id, second.id);
    EXPECT_EQ(ws.artifacts()[0].createdAt, live->createdAt());
    EXPECT_EQ(ws.artifacts()[0].sessionID, live->sessionID());
    EXPECT_EQ(ws.artifacts()[0].sessionTitle, u"Live"_s);
    EXPECT_EQ(ws.artifacts()[0].directory, m_home.root());
    EXPECT_EQ(ws.artifacts()[2].sessionID, saved.id);
    EXPECT_EQ(ws.artifactCounts(), (QHash<QUuid, int>{{live->sessionID(), 2}, {saved.id, 1}}));
}

TEST_F(WorkspaceArtifactsTest, AScanOvertakenByANewerOnePublishesNothing)
{
    const PersistedSession kept = storeWithNotebook(u"Kept"_s, notebookOf({imageCell()}));
    const PersistedSession deleted = storeWithNotebook(u"Deleted"_s, notebookOf({imageCell()}));
    WorkspaceViewModel &ws = make();
    ASSERT_EQ(ws.artifacts().size(), 2);

    // The older scan still lists the deleted session; the newer one does not.
    QCoro::Task<> older = WorkspaceScansPeer::loadDiskArtifacts(ws);
    WorkspaceScansPeer::dropFromLists(ws, deleted.id);
    QCoro::Task<> newer = WorkspaceScansPeer::loadDiskArtifacts(ws);
    runTask(std::move(newer));
    runTask(std::move(older));

    EXPECT_EQ(artifactSessions(), QList<QUuid>{kept.id});
    ASSERT_EQ(ws.diskArtifacts().size(), 1);
    EXPECT_EQ(ws.diskArtifacts().first().sessionID, kept.id);
    EXPECT_FALSE(ws.artifactCounts().contains(deleted.id));
}

TEST_F(WorkspaceArtifactsTest, OpeningAnEntryShowsItsSessionsArtifacts)
{
    WorkspaceViewModel &ws = make();
    AgentViewModel *live = ws.live().first();

    // A session that does not become live: the panels stay as they were.
    runTask(ws.openArtifact(ArtifactRef{.id = QUuid::createUuid(), .sessionID = QUuid::createUuid()}));
    EXPECT_FALSE(live->showArtifacts());

    runTask(ws.openArtifact(ArtifactRef{.id = QUuid::createUuid(), .sessionID = live->sessionID()}));
    EXPECT_TRUE(live->showArtifacts());
    runTask(ws.openArtifact(ArtifactRef{.id = QUuid::createUuid(), .sessionID = live->sessionID()}));
    EXPECT_TRUE(live->showArtifacts());
}

} // namespace
