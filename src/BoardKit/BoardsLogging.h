#pragma once

#include <QLoggingCategory>

namespace pellox {

// "pellox.boards": the board store's and the board model's failures to read
// or write boards.
Q_DECLARE_LOGGING_CATEGORY(lcBoards)

} // namespace pellox
