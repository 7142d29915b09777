/*
 * Answers questions about processes by reading /proc afresh on each call, keeping no state between
 * calls. Liveness and the process tree both rest on the parsed stat fields, where an empty list
 * means the process could not be read.
 */
#include "support/Processes.h"

#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::test {

namespace {

// The fields after "pid (name) " of /proc/<pid>/stat: the name may hold
// spaces and parentheses, so the last ')' ends it.
QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    // Skipping ") " puts the state first and the parent pid second: "7 (a b) S 1" gives "S", "1".
    return close < 0 ? QList<QByteArray>{} : text.mid(close + 2).split(' ');
}

} // namespace

bool processAlive(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields.first() != "Z";
}

QSet<qint64> descendantsOf(qint64 root)
{
    // The whole parent-to-children map comes first, since /proc may list a child before its
    // parent.
    QHash<qint64, QList<qint64>> children;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 1 && fields.first() != "Z")
            children[fields.at(1).toLongLong()].append(pid);
    }
    QSet<qint64> found;
    QList<qint64> todo{root};
    while (!todo.isEmpty()) {
        for (const qint64 child : children.value(todo.takeLast())) {
            // Queueing each pid once ends the walk even if pids reused during the scan form a
            // loop.
            if (!found.contains(child)) {
                found.insert(child);
                todo.append(child);
            }
        }
    }
    return found;
}

QByteArray commandLine(qint64 pid)
{
    QFile file(u"/proc/%1/cmdline"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Arguments are NUL-terminated, so "ls\0-l\0" becomes "ls -l"; trimming drops the last space.
    return file.readAll().replace('\0', ' ').trimmed();
}

bool waitUntilGone(const QList<qint64> &pids, std::chrono::milliseconds timeout)
{
    return eventually([&pids] { return std::none_of(pids.begin(), pids.end(), processAlive); }, timeout);
}

bool processWithEnvironment(const QByteArray &entry)
{
    for (const QString &name : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile environ(u"/proc/"_s + name + u"/environ"_s);
        // Entries must match whole: "A=1" does not find "A=12". Unreadable environments are
        // skipped.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(entry))
            return true;
    }
    return false;
}

} // namespace pellox::test
