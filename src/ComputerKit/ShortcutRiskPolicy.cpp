#include "ComputerKit/ShortcutRiskPolicy.h"

#include "ComputerKit/ShortcutRiskHeuristic.h"

namespace pellox::ShortcutRiskPolicy {

ShortcutRisk risk(const QString &name, const ShortcutRiskCache &cache)
{
    if (ShortcutRiskHeuristic::classify(name) == ShortcutRisk::sensitive)
        return ShortcutRisk::sensitive;
    return cache.risk(name).value_or(ShortcutRisk::sensitive);
}

} // namespace pellox::ShortcutRiskPolicy
