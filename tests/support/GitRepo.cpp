/*
 * Runs git as a child process and builds test repositories, scripts and a private configuration.
 * git() wraps runGit() and reports a nonzero status as a test failure, and initRepository() makes
 * its git steps through git(). Those failures don't stop the caller, so later steps still run.
 */
#include "support/GitRepo.h"


#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox::test {

GitOutput runGit(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // A command that reads standard input gets end of file at once instead of waiting for someone
    // to type.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(u"git"_s, arguments);
    // This is also false when git cannot be started, so that case returns the same -1 and message
    // as a run longer than 60 seconds.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return {.status = -1, .out = {}, .err = u"git did not finish"_s};
    }
    return {
        .status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        .out = QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
        .err = QString::fromUtf8(process.readAllStandardError()),
    };
}

QString git(const QString &folder, const QStringList &arguments)
{
    const GitOutput output = runGit(folder, arguments);
    EXPECT_EQ(output.status, 0) << "git " << arguments.join(u' ').toStdString() << " in " << folder.toStdString()
                                << ": " << output.err.toStdString();
    return output.out;
}

// m_home is declared first, so its folder exists when the variables are set from its paths, and it
// is destroyed after them.
IsolatedGitConfig::IsolatedGitConfig()
    : m_homeEnv("HOME", QFile::encodeName(m_home.root()))
    , m_noSystem("GIT_CONFIG_NOSYSTEM", "1")
    , m_noGlobal("GIT_CONFIG_GLOBAL", QFile::encodeName(m_home.path(u".gitconfig"_s)))
{
}

void initRepository(const QString &folder)
{
    QDir().mkpath(folder);
    git(folder, {u"init"_s, u"-q"_s, u"-b"_s, u"main"_s});
    git(folder, {u"config"_s, u"user.name"_s, u"Pellox Test"_s});
    git(folder, {u"config"_s, u"user.email"_s, u"test@pellox.invalid"_s});
    QFile readme(folder + u"/README"_s);
    EXPECT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("hello\n");
    readme.close();
    git(folder, {u"add"_s, u"README"_s});
    git(folder, {u"commit"_s, u"-q"_s, u"-m"_s, u"first"_s});
}

QString writeScript(const TempWorkspace &ws, const QString &relative, const QByteArray &body)
{
    const QString path = ws.write(relative, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

int openDescriptorCount()
{
    // Less the one QDir holds while listing.
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size()) - 1;
}

} // namespace pellox::test
