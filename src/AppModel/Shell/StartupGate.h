#pragma once

#include <QObject>

#include <functional>

namespace pellox::StartupGate {

// Work that a window does not need in order to show (child processes such as
// the git and gh checks, servers to connect) waits while the application's
// start holds the gate, and runs, in the order it came, once the start opens
// it. With no start holding it (a model made on its own, as in a test) the
// work runs at once.
void hold();
void open();
bool isHeld();

// Runs `work` now if the gate is open, else when it opens, unless `context`
// is gone by then.
void whenOpen(QObject *context, std::function<void()> work);

} // namespace pellox::StartupGate
