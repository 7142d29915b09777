#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace pellox::test {

// Records every Qt log message while it lives (our own categories' debug and
// info messages too, which are filtered out by default) and passes them on.
// For checks that a secret never reaches a log.
class CapturedMessages {
public:
    CapturedMessages()
    {
        const QMutexLocker lock(&mutex());
        current() = this;
        // Debug and info messages are dropped before a handler sees them unless enabled.
        QLoggingCategory::setFilterRules(QStringLiteral("pellox.*.debug=true\npellox.*.info=true"));
        m_previous = qInstallMessageHandler(&CapturedMessages::handle);
    }
    ~CapturedMessages()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        const QMutexLocker lock(&mutex());
        current() = nullptr;
    }
    CapturedMessages(const CapturedMessages &) = delete;
    CapturedMessages &operator=(const CapturedMessages &) = delete;

    QStringList messages() const
    {
        const QMutexLocker lock(&mutex());
        return m_messages;
    }
    // Whether any message (or its category) holds `text`.
    bool mention(const QString &text) const
    {
        const QMutexLocker lock(&mutex());
        for (const QString &message : m_messages) {
            if (message.contains(text))
                return true;
        }
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtMessageHandler previous = nullptr;
        {
            const QMutexLocker lock(&mutex());
            if (CapturedMessages *self = current()) {
                self->m_messages.append(QString::fromUtf8(context.category ? context.category : "") + u' ' + message);
                previous = self->m_previous;
            }
        }
        if (previous)
            previous(type, context, message);
    }
    static QMutex &mutex()
    {
        static QMutex lock;
        return lock;
    }
    static CapturedMessages *&current()
    {
        static CapturedMessages *instance = nullptr;
        return instance;
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

} // namespace pellox::test
