#include "AppModel/Shell/StartupGate.h"

#include <QList>
#include <QPointer>

#include <utility>

namespace pellox::StartupGate {

namespace {

struct WaitingWork {
    QPointer<QObject> context;
    std::function<void()> work;
};

// GUI thread only, as every caller is.
bool gateHeld = false;
QList<WaitingWork> &waitingWork()
{
    static QList<WaitingWork> list;
    return list;
}

} // namespace

void hold()
{
    gateHeld = true;
}

void open()
{
    gateHeld = false;
    // Work queued by the work that runs here runs at once: the gate is open.
    const QList<WaitingWork> due = std::exchange(waitingWork(), {});
    for (const WaitingWork &entry : due) {
        if (entry.context)
            entry.work();
    }
}

bool isHeld()
{
    return gateHeld;
}

void whenOpen(QObject *context, std::function<void()> work)
{
    if (!gateHeld) {
        work();
        return;
    }
    waitingWork().append(WaitingWork{QPointer(context), std::move(work)});
}

} // namespace pellox::StartupGate
