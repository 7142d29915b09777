#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <functional>
#include <optional>

// The application's log: Qt's messages go to the system log (syslog(3) under
// the identifier "pellox"), and nothing is printed to a console.
namespace pellox::SystemLog {

// One line for the system log, at a syslog priority (LOG_DEBUG … LOG_CRIT).
struct Entry {
    int priority = 0;
    QByteArray text;
    bool operator==(const Entry &) const = default;
};

// What the system log receives for one Qt message, or none when it is dropped:
// every message of the "pellox.*" categories at its own level, and of any
// other category (Qt's own, libraries') the warnings and worse only. The text
// is "<category>: <message>".
std::optional<Entry> entryFor(QtMsgType type, const char *category, const QString &message);

// Opens the system log under "pellox" and routes every Qt message through
// entryFor. Nothing is printed, except a fatal message, which also goes to
// standard error since the process aborts right after it. Returns the handler
// it replaced.
QtMessageHandler install();

// Where entries go: syslog(3), unless a test gives another sink (an empty one
// puts syslog back).
using Sink = std::function<void(const Entry &)>;
void setSink(Sink sink);

// While the application starts, the warnings and worse are also kept, so that
// a start that fails tells a terminal why (a fatal message prints them before
// itself); a start that succeeds stops keeping and prints nothing.
void keepStartupMessages(bool keep);
// Writes the kept messages to `out` (standard error by default) and forgets them.
void printStartupMessages(std::FILE *out = stderr);

} // namespace pellox::SystemLog
