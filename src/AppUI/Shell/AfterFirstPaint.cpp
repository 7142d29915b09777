#include "AppUI/Shell/AfterFirstPaint.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <list>

namespace pellox::AfterFirstPaint {

namespace {

constexpr int fallbackMilliseconds = 1000;

// One filter for all the work asked for, so that the work of one paint runs
// in the order it was asked for (Qt asks the application's filters in the
// opposite order).
class Watcher : public QObject
{
public:
    static Watcher &shared()
    {
        // It goes with the application object.
        static QPointer<Watcher> watcher;
        if (!watcher)
            watcher = new Watcher(QCoreApplication::instance());
        return *watcher;
    }

    void add(QWidget *window, std::function<void()> work)
    {
        QCoreApplication::instance()->installEventFilter(this);
        const auto entry = m_waiting.insert(m_waiting.end(), Entry{window, window != nullptr, std::move(work), ++m_next});
        const quint64 id = entry->id;
        QTimer::singleShot(fallbackMilliseconds, this, [this, id] { fireWaiting(id); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        const QWidget *painted = static_cast<QWidget *>(watched)->window();
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            const bool matches = !it->hasWindow || (it->window && it->window == painted);
            if (matches) {
                m_painted.splice(m_painted.end(), m_waiting, it++);
            } else {
                ++it;
            }
        }
        if (!m_painted.empty() && !m_queued) {
            m_queued = true;
            // After the paint event is done and the frame has gone out.
            QTimer::singleShot(0, this, &Watcher::firePainted);
        }
        if (m_waiting.empty())
            QCoreApplication::instance()->removeEventFilter(this);
        return false;
    }

private:
    explicit Watcher(QObject *parent) : QObject(parent) {}

    struct Entry {
        QPointer<QWidget> window;
        bool hasWindow = false;
        std::function<void()> work;
        quint64 id = 0;
    };

    void firePainted()
    {
        m_queued = false;
        if (m_painted.empty())
            return;
        // The frame has been sent to the window system, which may not have
        // drawn it yet. Asking where the pointer is waits for the answer,
        // which the X server gives only after what was sent before it: the
        // work then no longer competes with the frame for the processor.
        QCursor::pos();
        std::list<Entry> due;
        due.swap(m_painted);
        for (Entry &entry : due)
            entry.work();
    }

    // A window that did not paint within the time gets its work all the same.
    void fireWaiting(quint64 id)
    {
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            if (it->id != id)
                continue;
            const std::function<void()> work = std::move(it->work);
            m_waiting.erase(it);
            if (m_waiting.empty())
                QCoreApplication::instance()->removeEventFilter(this);
            work();
            return;
        }
    }

    std::list<Entry> m_waiting;
    std::list<Entry> m_painted;
    quint64 m_next = 0;
    bool m_queued = false;
};

} // namespace

void run(QWidget *window, std::function<void()> work)
{
    Watcher::shared().add(window, std::move(work));
}

} // namespace pellox::AfterFirstPaint
