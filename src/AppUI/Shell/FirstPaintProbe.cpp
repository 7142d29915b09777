#include "AppUI/Shell/FirstPaintProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace pellox {

namespace {

constexpr auto probeVariable = "PELLOX_REPORT_FIRST_PAINT";

long long monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

QByteArray residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "unknown";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0);
    }
    return "unknown";
}

} // namespace

void FirstPaintProbe::installIfRequested(QWidget *window)
{
    if (!qEnvironmentVariableIsSet(probeVariable))
        return;
    bool isNumber = false;
    const int settle = qEnvironmentVariableIntValue(probeVariable, &isNumber);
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
    std::printf("first-paint %lld\n", monotonicNanoseconds());
    std::fflush(stdout);
    QCoreApplication::instance()->removeEventFilter(this);
    QTimer::singleShot(m_settleMilliseconds, this, &FirstPaintProbe::reportSettled);
    return false;
}

void FirstPaintProbe::reportSettled()
{
    std::printf("settled rss-kb %s\n", residentKilobytes().constData());
    std::fflush(stdout);
}

} // namespace pellox
