#pragma once

#include "support/Deadlines.h"

#include <QPoint>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

namespace pellox::test {

// A system tray host on the test display: trayer, an XEmbed tray.
class TrayHost {
public:
    TrayHost()
    {
        m_process.setProgram(QStringLiteral("trayer"));
        m_process.setArguments({QStringLiteral("--edge"), QStringLiteral("top")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~TrayHost()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
        // Qt learns of the tray going away through the display's events.
        (void)eventually([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(5));
    }
    // Qt answers from the display's tray selection, which it learns of by events.
    bool waitUntilAvailable()
    {
        return m_process.waitForStarted(10000)
               && eventually([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(20));
    }

private:
    QProcess m_process;
};

// Clicks the display at a point in screen coordinates as a pointer would,
// through xdotool (the tray's icon is another program's window, out of
// QTest's reach); whether xdotool did it. The event loop runs meanwhile.
inline bool clickOnDisplay(const QPoint &at)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"),
                                           QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                                           QStringLiteral("1")});
    if (!eventually([&] { return tool.state() == QProcess::NotRunning; }, std::chrono::seconds(10)))
        return false;
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace pellox::test
