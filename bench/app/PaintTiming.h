#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

// What the window benchmarks share: a probe of a widget's next paint, showing
// a window and letting it settle, and the one line each variant prints.
namespace bench {

// Notes a widget's paint once armed (`painted` is cleared by the caller).
class PaintProbe : public QObject
{
public:
    bool armed = true;
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (armed && event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop until the window is on screen, then `settleMs` more.
inline bool showAndSettle(QWidget &window, int settleMs)
{
    window.show();
    QElapsedTimer timer;
    timer.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const qint64 until = timer.elapsed() + settleMs;
    while (timer.elapsed() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return window.windowHandle() && window.windowHandle()->isExposed();
}

// Milliseconds from one key press sent to `field` to the end of the next
// paint `probe` notes (it is cleared first).
inline double keyToPaint(QWidget *field, PaintProbe &probe, int key, const QString &text)
{
    probe.painted = false;
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
    while (!probe.painted && timer.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return timer.nsecsElapsed() / 1e6;
}

// Milliseconds from each of `keys` letter key presses sent to `field` to the
// next paint of `painted`.
inline std::vector<double> typeKeys(QWidget *field, QWidget *painted, int keys)
{
    PaintProbe probe;
    painted->installEventFilter(&probe);
    field->setFocus();
    QCoreApplication::processEvents();
    std::vector<double> samples;
    for (int i = 0; i < keys; ++i) {
        probe.armed = true;
        samples.push_back(keyToPaint(field, probe, Qt::Key_A + i % 26, QString(QChar(u'a' + i % 26))));
        probe.armed = false;
    }
    painted->removeEventFilter(&probe);
    return samples;
}

// "<variant> <what> <n> median-ms <m> p95-ms <p> max-ms <x>".
inline void report(const char *variant, const char *what, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    std::printf("%s %s %zu median-ms %.3f p95-ms %.3f max-ms %.3f\n", variant, what, samples.size(),
                samples[samples.size() / 2], samples[samples.size() * 95 / 100], samples.back());
}

} // namespace bench
