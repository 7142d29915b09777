#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace pellox::test {

// Set in a child that runs on a bus without a Secret Service.
inline constexpr auto withoutSecretServiceVariable = "PELLOX_TEST_NO_SECRET_SERVICE";

inline bool runningWithoutSecretService()
{
    return !qEnvironmentVariableIsEmpty(withoutSecretServiceVariable);
}

// Runs the tests of this binary that `filter` names again, in a child on a
// private session bus that can start no service, so no keyring answers:
// the child's exit code, none when it could not be run or did not end.
inline std::optional<int> runWithoutSecretService(const QString &filter)
{
    const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("session.conf")));
    if (busDaemon.isEmpty() || !config.open(QIODevice::WriteOnly))
        return std::nullopt;
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(withoutSecretServiceVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(busDaemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--"),
                            QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return child.exitCode();
}

} // namespace pellox::test
