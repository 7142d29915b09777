#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <chrono>

// What /proc says of processes: whether one still runs, what a test started
// below itself, and how it was started.
namespace pellox::test {

// Alive and not a zombie waiting for a reaper (a container's init may never reap).
bool processAlive(qint64 pid);

// Every live process below `root`, however deep.
QSet<qint64> descendantsOf(qint64 root);

// The process's arguments joined by single spaces; empty when it is gone.
QByteArray commandLine(qint64 pid);

// Runs the event loop until none of `pids` is alive; false when some still
// are after `timeout`.
bool waitUntilGone(const QList<qint64> &pids, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Whether a live process of this machine has `entry` ("NAME=value") among
// its environment: how a test finds the server it configured.
bool processWithEnvironment(const QByteArray &entry);

} // namespace pellox::test
