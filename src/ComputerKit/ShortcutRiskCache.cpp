#include "ComputerKit/ShortcutRiskCache.h"

namespace pellox {

QString ShortcutRiskCache::normalised(const QString &name)
{
    return name.trimmed().toLower();
}

std::optional<ShortcutRisk> ShortcutRiskCache::risk(const QString &name) const
{
    const std::lock_guard guard(m_lock);
    const auto found = m_verdicts.constFind(normalised(name));
    if (found == m_verdicts.cend())
        return std::nullopt;
    return *found;
}

void ShortcutRiskCache::record(const QString &name, ShortcutRisk risk)
{
    const std::lock_guard guard(m_lock);
    m_verdicts.insert(normalised(name), risk);
}

} // namespace pellox
