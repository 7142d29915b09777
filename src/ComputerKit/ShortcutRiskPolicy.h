#pragma once

#include "ComputerKit/ShortcutRisk.h"
#include "ComputerKit/ShortcutRiskCache.h"

#include <QString>

// Combines the keyword heuristic, the recorded verdicts and the default.
namespace pellox::ShortcutRiskPolicy {

// `sensitive` when a keyword says so (no recorded verdict clears it), else the
// recorded verdict, else `sensitive`: a name is benign only when cleared.
ShortcutRisk risk(const QString &name, const ShortcutRiskCache &cache);

} // namespace pellox::ShortcutRiskPolicy
