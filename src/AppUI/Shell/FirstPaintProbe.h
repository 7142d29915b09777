#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace pellox {

// How the start-up benchmark sees a window's first paint, the same way in the
// application and in a bare Qt window. With PELLOX_REPORT_FIRST_PAINT set it
// prints "first-paint <CLOCK_MONOTONIC in ns>" on standard output when the
// window or a widget in it first paints, and "settled rss-kb <resident memory>"
// once start-up has settled (the variable's value in milliseconds after the
// first paint; 2000 when it is no number). Without the variable it does nothing.
class FirstPaintProbe : public QObject
{
public:
    // A point of the start the benchmark times the phases between: prints
    // "mark <name> <CLOCK_MONOTONIC in ns> <the calling thread's CPU time in
    // ns>" when the benchmark asks for it. Cheap enough to call before the
    // QApplication exists.
    static void mark(const char *name);
    // Watches `window` when the benchmark asks for it; the probe lives as
    // long as the window.
    static void installIfRequested(QWidget *window);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FirstPaintProbe(QWidget *window, int settleMilliseconds);
    void reportSettled();

    QPointer<QWidget> m_window;
    int m_settleMilliseconds;
};

} // namespace pellox
