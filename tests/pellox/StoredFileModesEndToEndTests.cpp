// Who may read what the application keeps: after one turn in a fresh home,
// the sessions and the session logs, and their folders, are this user's
// alone, whatever the umask; what an older version left readable is narrowed
// at start; and the file the agent writes in the workspace gets the usual
// mode.
#include "AgentCore/ApprovalPolicy.h"
#include "AgentCore/FileSessionLog.h"
#include "AppModel/Session/AgentViewModel.h"
#include "ModelKit/Backend.h"
#include "Secrets/Keychain.h"
#include "Support/Paths.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/e2e/AppHarness.h"
#include "support/model/OpenRouterScript.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// Every entry under `folder` whose permission bits are not `fileMode` (files)
// or `folderMode` (folders), as "path mode" lines; empty when all are.
QStringList wrongModes(const QString &folder, int fileMode, int folderMode)
{
    QStringList wrong;
    const auto check = [&](const QString &path) {
        const QFileInfo info(path);
        const int expected = info.isDir() ? folderMode : fileMode;
        const int mode = test::modeOf(path);
        if (mode != expected)
            wrong.append(u"%1 %2"_s.arg(path).arg(mode, 4, 8, QChar(u'0')));
    };
    check(folder);
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        check(entries.next());
    return wrong;
}

class StoredFileModes : public test::AppHarness {
protected:
    void SetUp() override { ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter))); }
    void TearDown() override
    {
        Keychain::remove(keychainAccount(Backend::openRouter));
        ::umask(m_umaskBefore);
    }

    test::KeyringLock keyringLock;
    test::LoopbackHttpServer router;
    test::TempWorkspace m_cache;
    test::ScopedEnv m_cacheHome{"XDG_CACHE_HOME", m_cache.root().toUtf8()};
    mode_t m_umaskBefore = ::umask(022);
};

TEST_F(StoredFileModes, SessionsAndLogsAreTheUsersAloneAndTheWorkspaceKeepsTheUsualModes)
{
    // What an older version left: the data folder and a log readable by all.
    const QString data = Paths::userDataDir();
    const QString logs = FileSessionLog::logsDirectory();
    ASSERT_TRUE(QDir().mkpath(logs));
    QFile older(logs + u"/older.jsonl"_s);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("{}\n");
    older.close();
    for (const auto &[path, mode] : {std::pair{data, 0755}, std::pair{logs, 0755}, std::pair{older.fileName(), 0644}})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);

    start();
    AgentViewModel &session = openRouterSession(u"shop"_s, router.url());
    session.setApprovalPolicy(ApprovalPolicy::autoApproveAll);
    test::scriptTurn(router, {{.toolName = u"write_file"_s,
                               .toolArguments = {{u"path"_s, u"report.txt"_s}, {u"content"_s, u"three invoices\n"_s}}},
                              {.text = u"The report is written."_s}});
    auto *field = waitForVisible(u"composerField"_s, std::chrono::seconds(10), &mainWindow());
    ASSERT_TRUE(field);
    click(field);
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    type(field, u"Write the report."_s);
    key(field, Qt::Key_Return);
    const QString report = projects().path(u"shop/report.txt"_s);
    ASSERT_TRUE(waitFor([&] { return router.requests().size() >= 2 && !session.isRunning(); }, std::chrono::seconds(30)))
        << "requests: " << router.requests().size() << " running: " << session.isRunning();
    ASSERT_TRUE(QFileInfo::exists(report));
    const QString sessions = data + u"/sessions"_s;
    const QString sessionFile = sessions + u'/' + session.sessionID().toString(QUuid::WithoutBraces).toUpper() + u".json"_s;
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(sessionFile); })) << sessionFile.toStdString();
    ASSERT_TRUE(waitFor([&] { return QDir(logs).entryList({u"*.jsonl"_s}, QDir::Files).size() >= 2; }))
        << "the turn wrote no session log";

    // The older ones are narrowed off the GUI thread: waited for.
    for (const QString &folder : {sessions, logs}) {
        ASSERT_TRUE(waitFor([&] { return wrongModes(folder, 0600, 0700).isEmpty(); }))
            << wrongModes(folder, 0600, 0700).join(u'\n').toStdString();
    }
    EXPECT_EQ(test::modeOf(data), 0700);
    EXPECT_EQ(test::modeOf(report), 0644) << "the agent's file in the workspace follows the umask";
    EXPECT_EQ(test::modeOf(projects().path(u"shop"_s)), 0755);
}

} // namespace
} // namespace pellox
