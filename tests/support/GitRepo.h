#pragma once

#include "support/Processes.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace pellox::test {

struct GitOutput {
    int status = -1;
    QString out{}; // trimmed
    QString err{};
};

// Runs git synchronously in `folder`; for setting up and inspecting fixtures.
GitOutput runGit(const QString &folder, const QStringList &arguments);

// Runs git and fails the current test when it does not exit 0; its trimmed output.
QString git(const QString &folder, const QStringList &arguments);

// git sees no configuration but the repositories' own for as long as this
// lives (HOME is an empty folder, no system file), as on a clean CI machine.
class IsolatedGitConfig {
public:
    IsolatedGitConfig();

private:
    TempWorkspace m_home;
    ScopedEnv m_homeEnv;
    ScopedEnv m_noSystem;
    ScopedEnv m_noGlobal;
};

// A repository at `folder` (created) on branch "main" with a committer
// identity and one commit of "README".
void initRepository(const QString &folder);

// Writes an executable shell script `relative` into `ws`; returns its path.
QString writeScript(const TempWorkspace &ws, const QString &relative, const QByteArray &body);

// How many descriptors this process holds open now.
int openDescriptorCount();

} // namespace pellox::test
