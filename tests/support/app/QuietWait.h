#pragma once

#include "support/Deadlines.h"
#include "support/Processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <functional>

namespace pellox::test {

// The program Qt's web engine starts its helpers from, as the engine finds it:
// the variable that overrides it, else Qt's own helper folder, else the
// application's folder. Canonical; empty when there is none.
inline const QString &webEngineProcessPath()
{
    static const QString path = [] {
        const QString name = QStringLiteral("QtWebEngineProcess");
        QString found = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
        if (found.isEmpty()) {
            found = QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)).filePath(name);
            if (!QFileInfo(found).isExecutable())
                found = QDir(QCoreApplication::applicationDirPath()).filePath(name);
        }
        return QFileInfo(found).canonicalFilePath();
    }();
    return path;
}

// Whether `pid` runs Qt's web engine helper (its zygotes, renderers, GPU and
// utility processes): those live as long as the process's web engine context,
// which is the process's, not work of the application's.
inline bool isWebEngineHelper(qint64 pid)
{
    const QString &helper = webEngineProcessPath();
    return !helper.isEmpty()
        && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == helper;
}

// The child processes of the test below the application that are its work:
// not those in `startedWith` and not the web engine's helpers.
inline QList<qint64> busyChildren(const QSet<qint64> &startedWith)
{
    QList<qint64> busy;
    for (const qint64 pid : descendantsOf(QCoreApplication::applicationPid()) - startedWith) {
        if (!isWebEngineHelper(pid))
            busy.append(pid);
    }
    std::sort(busy.begin(), busy.end());
    return busy;
}

// Runs the event loop until the application's background work has been still
// for half a second (or the scaled `limit` has passed): no pool thread busy
// and no child process beyond those in `startedWith` (the test environment's
// own, such as its window manager) and the web engine's helpers.
// Each finished step can start the next (a save, then a refresh that runs git
// one command after another), so a single look is not enough.
// `busy`, when given, names work of the test's own that runs on a thread of
// its own (a session store's worker).
// Gives what was still busy when the limit passed, one line each (a child's
// pid and command line, the pool's busy threads, the test's own work); empty
// when it went quiet.
inline QStringList waitUntilQuiet(const QSet<qint64> &startedWith,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20),
                                  const std::function<bool()> &busy = {})
{
    const QDeadlineTimer deadline(scaled(limit));
    QElapsedTimer quiet;
    quiet.start();
    QList<qint64> children;
    int pooled = 0;
    bool own = false;
    while (quiet.elapsed() < 500) {
        if (deadline.hasExpired()) {
            QStringList still;
            for (const qint64 pid : children) {
                const QByteArray command = commandLine(pid);
                if (!command.isEmpty())
                    still.append(QStringLiteral("process %1: %2").arg(pid).arg(QString::fromLocal8Bit(command)));
            }
            if (pooled != 0)
                still.append(QStringLiteral("%1 busy thread(s) of the global thread pool").arg(pooled));
            if (own)
                still.append(QStringLiteral("the test's own background work"));
            return still;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pooled = QThreadPool::globalInstance()->activeThreadCount();
        own = busy && busy();
        children = busyChildren(startedWith);
        if (pooled != 0 || own || !children.isEmpty())
            quiet.restart();
    }
    return {};
}

} // namespace pellox::test
