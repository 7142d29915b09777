#include "AppUI/Shell/AfterFirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace pellox::AfterFirstPaint {

namespace {

constexpr int fallbackMilliseconds = 1000;

class Watcher : public QObject
{
public:
    Watcher(QWidget *window, std::function<void()> work) : m_window(window), m_work(std::move(work))
    {
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(fallbackMilliseconds, this, &Watcher::fire);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && (!m_window || static_cast<QWidget *>(watched)->window() == m_window)) {
            QCoreApplication::instance()->removeEventFilter(this);
            // After the paint event is done and the frame has gone out.
            QTimer::singleShot(0, this, &Watcher::fire);
        }
        return false;
    }

private:
    void fire()
    {
        if (!m_work)
            return;
        const std::function<void()> work = std::exchange(m_work, {});
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
        work();
    }

    QPointer<QWidget> m_window;
    std::function<void()> m_work;
};

} // namespace

void run(QWidget *window, std::function<void()> work)
{
    new Watcher(window, std::move(work));
}

} // namespace pellox::AfterFirstPaint
