#include "AppModel/Shell/SystemLog.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <syslog.h>

namespace pellox::SystemLog {

namespace {

QMutex sinkMutex;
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
            sink = currentSink();
        }
        if (sink)
            sink(*entry);
        else
            ::syslog(entry->priority, "%s", entry->text.constData());
    }
    // Qt aborts after a fatal message: leave its reason where a terminal or a
    // crash report sees it too.
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

} // namespace

std::optional<Entry> entryFor(QtMsgType type, const char *category, const QString &message)
{
    const QByteArray name = category ? QByteArray(category) : QByteArrayLiteral("default");
    const bool ours = name.startsWith("pellox.");
    if (!ours && (type == QtDebugMsg || type == QtInfoMsg))
        return std::nullopt;
    return Entry{priorityOf(type), name + ": " + message.toUtf8()};
}

QtMessageHandler install()
{
    // openlog keeps the pointer: the identifier must live as long as the process.
    static const char identifier[] = "pellox";
    ::openlog(identifier, LOG_PID, LOG_USER);
    return qInstallMessageHandler(&handle);
}

void setSink(Sink sink)
{
    const QMutexLocker lock(&sinkMutex);
    currentSink() = std::move(sink);
}

} // namespace pellox::SystemLog
