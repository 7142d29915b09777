// Members of the session's skills that /skills calls, until the session
// skills' own definitions land; then this file goes.
#include "AppModel/Session/AgentViewModel.h"

#include <QPointer>

namespace pellox {

namespace {

QCoro::Task<> saveLater(QPointer<AgentViewModel> self)
{
    if (self)
        co_await self->persist(false);
}

} // namespace

bool AgentViewModel::isSkillAttached(const QString &name) const
{
    return std::any_of(m_sessionSkills.cbegin(), m_sessionSkills.cend(),
                       [&name](const QString &skill) { return skill.compare(name, Qt::CaseInsensitive) == 0; });
}

void AgentViewModel::toggleSkill(const QString &name)
{
    QStringList skills = m_sessionSkills;
    const auto attached = std::find_if(skills.begin(), skills.end(), [&name](const QString &skill) {
        return skill.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (attached != skills.end())
        skills.erase(attached);
    else
        skills.append(name);
    setSessionSkills(std::move(skills));
    saveLater(QPointer<AgentViewModel>(this)); // nobody waits for it
}

} // namespace pellox
