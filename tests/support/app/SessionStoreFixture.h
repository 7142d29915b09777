#pragma once

#include "AppModel/Session/AgentViewModel.h"
#include "SessionStore/AsyncFileStore.h"
#include "SessionStore/FileStore.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/QuietWait.h"
#include "support/app/RankingBook.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThreadPool>

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace pellox::test {

// A transcript row of `kind` showing `body`, with text attachments of those names.
inline TranscriptItem transcriptRow(TranscriptItem::Kind kind, QString body, QStringList attachmentNames = {})
{
    TranscriptItem item;
    item.kind = kind;
    item.body = std::move(body);
    for (const QString &name : attachmentNames)
        item.attachments.append(Attachment{.name = name, .content = QStringLiteral("text"), .bytes = 4});
    return item;
}

// An edit that created "a.txt" with one line, as the write tool records it.
inline EditLogEntry createdFileEdit()
{
    EditLogEntry entry;
    entry.id = QUuid::createUuid();
    entry.file = QStringLiteral("a.txt");
    entry.timestamp = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    entry.kind = EditLogEntry::Kind::create;
    entry.hunks = {EditHunk{.before = QString(), .after = QStringLiteral("one\n"), .startLine = 1}};
    entry.note = QStringLiteral("write_file");
    return entry;
}

// Session view models over a real session store in a temporary folder, and
// a folder for them to work in. Their turns rank providers with the test's
// own book, whose listings come from a loopback server.
class SessionStoreFixture : public ::testing::Test {
protected:
    SessionStoreFixture() : m_startedWith(descendantsOf(QCoreApplication::applicationPid())) {}
    ~SessionStoreFixture() override
    {
        // What the sessions started in the background ends first: a loaded
        // session's pull-request refresh runs git, a save awaits the store, a
        // replaced session is freed on a worker.
        runTask(m_store->modificationDate(QUuid()));
        const QStringList still =
            waitUntilQuiet(m_startedWith, std::chrono::seconds(20), [this] { return !m_store->idle(); });
        EXPECT_TRUE(still.isEmpty()) << "still busy after the test:\n" << still.join(u'\n').toStdString();
    }

    std::unique_ptr<AgentViewModel> make(const QString &cwd, std::optional<QUrl> home = std::nullopt,
                                         std::optional<QString> base = std::nullopt)
    {
        auto model = std::make_unique<AgentViewModel>(QUrl::fromLocalFile(cwd), home, base, m_store);
        // The greeting a fresh session opens with is not what these tests
        // look at (the greeting's own tests make their sessions themselves):
        // the transcript starts empty.
        model->transcript()->reset();
        model->setProviderOrderBook(&m_ranking.book());
        // The lists the model reloads at its start are in before the test looks.
        runTask(model->refreshSessions());
        return model;
    }

    const QSet<qint64> m_startedWith;
    // Outlives the sessions of the test, and the refreshes they started.
    RankingBook m_ranking;
    TempWorkspace m_folder;
    TempWorkspace m_sessions;
    FileStore m_files{FileStore::Options{m_sessions.root()}};
    std::shared_ptr<AsyncFileStore> m_store =
        std::make_shared<AsyncFileStore>(FileStore(FileStore::Options{m_sessions.root()}));
};

} // namespace pellox::test
