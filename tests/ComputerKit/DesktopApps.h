#pragma once

#include "Support/ChildProcess.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace pellox::test {

// True when the desktop the tests drive is there: an X display and the
// accessibility bus (scripts/test-env.sh provides both).
inline bool desktopAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

// A real application on the test display, in a process group of its own that
// is killed (with everything it started) when the guard goes.
class DesktopApp {
public:
    struct Options {
        QString standardOutputFile{};                   // none: the null device
        QList<std::pair<QString, QString>> environment{}; // set over the test's own
    };

    DesktopApp(const QString &program, const QStringList &arguments) : DesktopApp(program, arguments, Options{}) {}
    DesktopApp(const QString &program, const QStringList &arguments, const Options &options)
    {
        m_process = std::make_unique<QProcess>();
        ChildProcess::useOwnProcessGroup(*m_process);
        m_process->setProgram(program);
        m_process->setArguments(arguments);
        if (!options.environment.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const auto &[name, value] : options.environment)
                environment.insert(name, value);
            m_process->setProcessEnvironment(environment);
        }
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->setStandardOutputFile(options.standardOutputFile.isEmpty() ? QProcess::nullDevice()
                                                                               : options.standardOutputFile);
        m_process->setStandardErrorFile(QProcess::nullDevice());
        m_process->start();
        m_process->waitForStarted(10'000);
    }
    ~DesktopApp()
    {
        const qint64 pid = m_process->processId();
        if (pid > 0 && m_process->state() != QProcess::NotRunning) {
            ::kill(-pid_t(pid), SIGKILL);
            m_process->waitForFinished(10'000);
        }
    }
    DesktopApp(const DesktopApp &) = delete;
    DesktopApp &operator=(const DesktopApp &) = delete;

    qint32 pid() const { return qint32(m_process->processId()); }
    // Waits for the application to end by itself; false when it still runs.
    bool finished(int milliseconds = 20'000) { return m_process->waitForFinished(milliseconds); }
    bool running() const { return m_process->state() == QProcess::Running; }

private:
    std::unique_ptr<QProcess> m_process;
};

// Why a test of the desktop cannot run here (no display, no session bus, a
// program missing), or none when it can.
inline std::optional<QString> missingDesktop(std::initializer_list<QString> programs = {})
{
    if (!desktopAvailable())
        return QStringLiteral("needs an X display and a D-Bus session (run under scripts/test-env.sh)");
    for (const QString &program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return program + QStringLiteral(" is not installed (scripts/install-deps.sh)");
    }
    return std::nullopt;
}

} // namespace pellox::test

