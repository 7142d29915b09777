/*
 * Filters each Qt message through entryFor and sends what passes to the current sink, or to syslog
 * when that sink is empty. While start-up keeping is on, warnings and worse, fatal ones aside, are
 * also buffered, and a fatal message prints them ahead of itself. Qt may call the handler from
 * several threads, so one mutex guards the sink, the flag and the buffer.
 */
#include "AppModel/Shell/SystemLog.h"

#include <QMutex>
#include <QList>
#include <QMutexLocker>

#include <cstdio>
#include <syslog.h>

namespace pellox::SystemLog {

namespace {

QMutex sinkMutex;
bool keepingStartup = false;
QList<QByteArray> startupMessages;
constexpr qsizetype startupMessagesKept = 40;

Sink &currentSink()
{
    static Sink sink;
    return sink;
}

int priorityOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LOG_DEBUG;
    case QtInfoMsg:
        return LOG_INFO;
    case QtWarningMsg:
        return LOG_WARNING;
    case QtCriticalMsg:
        return LOG_ERR;
    case QtFatalMsg:
        return LOG_CRIT;
    }
    return LOG_WARNING;
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const std::optional<Entry> entry = entryFor(type, context.category, message);
    if (entry) {
        Sink sink;
        {
            const QMutexLocker lock(&sinkMutex);
            // Copied so that the sink runs with the mutex free: it can call setSink itself without
            // deadlocking.
            sink = currentSink();
        }
        if (sink)
            sink(*entry);
        else
            ::syslog(entry->priority, "%s", entry->text.constData());
        // A fatal message is printed below, after the kept ones.
        if (entry->priority <= LOG_WARNING && type != QtFatalMsg) {
            const QMutexLocker lock(&sinkMutex);
            // Once 40 are kept, later messages are dropped, not the oldest.
            if (keepingStartup && startupMessages.size() < startupMessagesKept)
                startupMessages.append(entry->text);
        }
    }
    // Qt aborts after a fatal message: leave its reason where a terminal or a
    // crash report sees it too.
    if (type == QtFatalMsg) {
        // The mutex must be free here, because printStartupMessages locks it again.
        printStartupMessages(stderr);
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    }
}

} // namespace

std::optional<Entry> entryFor(QtMsgType type, const char *category, const QString &message)
{
    const QByteArray name = category ? QByteArray(category) : QByteArrayLiteral("default");
    const bool ours = name.startsWith("pellox.");
    if (!ours && (type == QtDebugMsg || type == QtInfoMsg))
        return std::nullopt;
    // A warning "no screen" in category "qt.qpa" becomes LOG_WARNING with "qt.qpa: no screen"; as
    // an info message it is dropped above.
    return Entry{priorityOf(type), name + ": " + message.toUtf8()};
}

QtMessageHandler install()
{
    // openlog keeps the pointer: the identifier must live as long as the process.
    static const char identifier[] = "pellox";
    ::openlog(identifier, LOG_PID, LOG_USER);
    return qInstallMessageHandler(&handle);
}

void keepStartupMessages(bool keep)
{
    const QMutexLocker lock(&sinkMutex);
    keepingStartup = keep;
    if (!keep)
        startupMessages.clear();
}

void printStartupMessages(std::FILE *out)
{
    QList<QByteArray> messages;
    {
        const QMutexLocker lock(&sinkMutex);
        // The swap empties the buffer and lets the writing happen unlocked; keeping stays on if it
        // was.
        messages.swap(startupMessages);
    }
    for (const QByteArray &message : std::as_const(messages))
        std::fprintf(out, "%s\n", message.constData());
    std::fflush(out);
}

void setSink(Sink sink)
{
    const QMutexLocker lock(&sinkMutex);
    currentSink() = std::move(sink);
}

} // namespace pellox::SystemLog
