#pragma once

#include "BoardKit/BoardOp.h"

#include <QDateTime>
#include <QString>
#include <chrono>

namespace pellox::BoardOpTiming {

using Clock = std::chrono::steady_clock;

// "<UTC time> <operation> wait=<ms>ms work=<ms>ms": how long a board tool's
// operation waited for the GUI thread and how long it then took. The line is
// appended to logFile() on a worker; a failure to write loses it quietly.
void log(const BoardOp &op, Clock::time_point requestedAt, Clock::time_point startedAt);

// "board_list", "card_move", … by the operation's case.
QString name(const BoardOp &op);
// The line log() writes, without its line feed.
QString line(const BoardOp &op, const QDateTime &at, Clock::duration wait, Clock::duration work);
// "logs/board-ops.log" in the per-user data folder.
QString logFile();

} // namespace pellox::BoardOpTiming
