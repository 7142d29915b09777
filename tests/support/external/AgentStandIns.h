#pragma once

#include "ExternalAgentKit/ExternalAgentEnv.h"
#include "ExternalAgentKit/ExternalAgentEvent.h"
#include "ExternalAgentKit/ExternalAgentID.h"
#include "Support/EventStream.h"
#include "support/GitRepo.h"
#include "support/NextEvent.h"
#include "support/TempWorkspace.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace pellox::test {

// Stand-ins for the agents' programs: shell scripts in a folder that is the
// runners' only search path. A script records what it was given in files of
// `recorded()` for the test to read back.
class AgentStandIns {
public:
    AgentStandIns() { m_ws.mkdir(QStringLiteral("bin")); m_ws.mkdir(QStringLiteral("recorded")); }

    ExternalAgentEnv env() const { return ExternalAgentEnv{.searchPaths = {m_ws.path(QStringLiteral("bin"))}}; }
    // Writes the program `name`: a shell script with `body` (its `#!/bin/sh` added).
    void write(const QString &name, const QByteArray &body) const { writeScript(m_ws, QStringLiteral("bin/") + name, body); }
    // Writes `agent`'s program signed in: it answers the sign-in check and
    // runs `body` for anything else.
    void writeSignedIn(ExternalAgentID agent, const QByteArray &body) const
    {
        const QByteArray check = agent == ExternalAgentID::codex
                                     ? "if [ \"$1 $2\" = 'login status' ]; then echo 'Logged in using ChatGPT'; exit 0; fi\n"
                                     : "if [ \"$1 $2\" = 'auth status' ]; then echo '{\"loggedIn\":true}'; exit 0; fi\n";
        write(toString(agent), check + body);
    }
    // The folder the scripts record into, as shell text.
    QByteArray recorded() const { return m_ws.path(QStringLiteral("recorded")).toUtf8(); }
    QString recordedPath(const QString &name) const { return m_ws.path(QStringLiteral("recorded/") + name); }
    QByteArray read(const QString &name) const { return m_ws.read(QStringLiteral("recorded/") + name).trimmed(); }
    // What a script wrote with `printf '%s\0' "$@" > <recorded>/args`.
    QStringList arguments() const
    {
        QStringList arguments;
        for (const QByteArray &argument : m_ws.read(QStringLiteral("recorded/args")).split('\0'))
            arguments << QString::fromUtf8(argument);
        arguments.removeLast(); // after the last terminator
        return arguments;
    }
    // A fresh folder for the agent to work in.
    QString folder(const QString &name) const { return m_ws.mkdir(name); }

private:
    TempWorkspace m_ws;
};

} // namespace pellox::test
