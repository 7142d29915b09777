#pragma once

// What the application tells a screen reader while one listens: the
// accessibility bus is started (as a desktop with a reader running has it),
// the application's bridge comes up on it, and each event of the kinds asked
// for is recorded with what its object is heard as at that moment.
#include "support/Deadlines.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

namespace pellox::test {

class HeardEvents
{
public:
    struct Heard {
        QAccessible::Event type;
        QString objectName; // of the object the event is about (a list's, for its item)
        QString name;
        QString description;
    };

    // The bridge hears nothing meanwhile: the events come here instead.
    explicit HeardEvents(QList<QAccessible::Event> types) : m_previous(QAccessible::installUpdateHandler(&record))
    {
        s_types = std::move(types);
        s_heard.clear();
        // Asking the bus for its address starts it; the application's
        // bridge sees it come and turns on.
        QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                           QDBusConnection::sessionBus());
        bus.call(QStringLiteral("GetAddress"));
        m_listening = eventually([] { return QAccessible::isActive(); }, std::chrono::seconds(20));
    }
    ~HeardEvents() { QAccessible::installUpdateHandler(m_previous); }
    HeardEvents(const HeardEvents &) = delete;
    HeardEvents &operator=(const HeardEvents &) = delete;

    // Whether the application's accessibility came on.
    bool listening() const { return m_listening; }
    const QList<Heard> &heard() const { return s_heard; }
    void clear() { s_heard.clear(); }

private:
    static void record(QAccessibleEvent *event)
    {
        if (!s_types.contains(event->type()) || !event->object())
            return;
        QAccessibleInterface *node = event->accessibleInterface();
        s_heard.append({event->type(), event->object()->objectName(),
                        node ? node->text(QAccessible::Name) : QString(),
                        node ? node->text(QAccessible::Description) : QString()});
    }

    static inline QList<QAccessible::Event> s_types;
    static inline QList<Heard> s_heard;
    QAccessible::UpdateHandler m_previous;
    bool m_listening = false;
};

} // namespace pellox::test
