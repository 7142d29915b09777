#pragma once

#include <QLoggingCategory>

namespace pellox {

// "pellox.seed": the starter agents and skills being written and their seed
// records read.
Q_DECLARE_LOGGING_CATEGORY(lcSeed)

} // namespace pellox
