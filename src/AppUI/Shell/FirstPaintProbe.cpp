/*
 * Prints timing and memory lines to standard output when an environment variable is set. mark()
 * works on its own, while installIfRequested() creates a probe that filters the application's
 * events until the window's first paint. That paint is reported, the filter is removed and a timer
 * leads to the memory report.
 */
#include "AppUI/Shell/FirstPaintProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace pellox {

namespace {

constexpr auto probeVariable = "PELLOX_REPORT_FIRST_PAINT";

long long nanoseconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    // 2 s and 5 ns become 2000000005; the long long factor keeps the product from being computed
    // in a narrower type.
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

long long monotonicNanoseconds()
{
    return nanoseconds(CLOCK_MONOTONIC);
}

QByteArray residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "unknown";
    // Read whole, since files under /proc report a size of zero. "VmRSS:   51234 kB" loses its
    // six-character label, is trimmed, and yields "51234".
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0);
    }
    return "unknown";
}

} // namespace

void FirstPaintProbe::mark(const char *name)
{
    // std::getenv: Qt's environment functions want no QCoreApplication, but
    // this is called before anything else in main.
    if (!std::getenv(probeVariable))
        return;
    std::printf("mark %s %lld %lld\n", name, monotonicNanoseconds(), nanoseconds(CLOCK_THREAD_CPUTIME_ID));
    std::fflush(stdout);
}

void FirstPaintProbe::installIfRequested(QWidget *window)
{
    if (!qEnvironmentVariableIsSet(probeVariable))
        return;
    bool isNumber = false;
    const int settle = qEnvironmentVariableIntValue(probeVariable, &isNumber);
    // A value of 500 settles for 500 ms, "yes" for 2000. The window owns the probe as its child.
    auto *probe = new FirstPaintProbe(window, isNumber ? settle : 2000);
    // Paint events go to the widgets that paint, which need not be the window
    // itself: watch them all until the first one inside it.
    QCoreApplication::instance()->installEventFilter(probe);
}

FirstPaintProbe::FirstPaintProbe(QWidget *window, int settleMilliseconds)
    : QObject(window), m_window(window), m_settleMilliseconds(settleMilliseconds)
{
}

bool FirstPaintProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || !watched->isWidgetType() || !m_window)
        return false;
    if (static_cast<QWidget *>(watched)->window() != m_window)
        return false;
    // The filter runs before the widget handles the event, so this is the time painting starts.
    std::printf("first-paint %lld\n", monotonicNanoseconds());
    std::fflush(stdout);
    QCoreApplication::instance()->removeEventFilter(this);
    // With the probe as context, a window destroyed before the delay ends cancels the report.
    QTimer::singleShot(m_settleMilliseconds, this, &FirstPaintProbe::reportSettled);
    return false;
}

void FirstPaintProbe::reportSettled()
{
    std::printf("settled rss-kb %s\n", residentKilobytes().constData());
    std::fflush(stdout);
}

} // namespace pellox
