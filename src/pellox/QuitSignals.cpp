/*
 * Turns a process signal into an ordinary event-loop quit by way of a pipe. install() makes the
 * pipe and the single instance before it registers the handler, which needs writeEnd to be valid.
 * onSignal() sends the signal number as one byte, and readPipe(), woken by the notifier, emits it
 * and quits.
 */
#include "pellox/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pellox {

namespace {

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int writeEnd = -1;
QuitSignals *installed = nullptr;

void onSignal(int signalNumber)
{
    // Only async-signal-safe calls here.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

void QuitSignals::install()
{
    if (installed)
        return;
    int ends[2];
    // Non-blocking at both ends: a full pipe makes the handler's write fail rather than stall, and
    // readPipe() can read until nothing is left.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    writeEnd = ends[1];
    installed = new QuitSignals(ends[0], QCoreApplication::instance());
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : quitSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

QuitSignals *QuitSignals::instance()
{
    return installed;
}

QuitSignals::QuitSignals(int readEnd, QObject *parent)
    : QObject(parent), m_readEnd(readEnd), m_notifier(new QSocketNotifier(readEnd, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
}

QuitSignals::~QuitSignals()
{
    // With no event loop left to quit, the signals end the process again.
    for (const int signalNumber : quitSignals)
        ::signal(signalNumber, SIG_DFL);
    installed = nullptr;
}

void QuitSignals::readPipe()
{
    unsigned char byte = 0;
    int last = 0;
    // Of several signals waiting, the last one read is reported: bytes 15 then 2 give received(2),
    // and one quit.
    while (::read(m_readEnd, &byte, 1) == 1)
        last = byte;
    if (last == 0)
        return;
    Q_EMIT received(last);
    QCoreApplication::quit();
}

} // namespace pellox
