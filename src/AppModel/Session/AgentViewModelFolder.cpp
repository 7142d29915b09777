// The session's folder, worktree and pull-request state.
#include "AppModel/Session/AgentViewModel.h"

#include <QFileInfo>

namespace pellox {

using namespace Qt::StringLiterals;

QUrl AgentViewModel::homeDirectory() const
{
    return m_repoHome.value_or(m_workingDirectory);
}

bool AgentViewModel::isIsolated() const
{
    return m_repoHome.has_value();
}

std::optional<QString> AgentViewModel::worktreeBranch() const
{
    if (!isIsolated())
        return std::nullopt;
    // The worktree layout names the branch after the folder.
    const QString path = m_workingDirectory.adjusted(QUrl::StripTrailingSlash).path();
    return u"pellox/"_s + path.section(u'/', -1);
}

std::optional<QString> AgentViewModel::worktreeBase() const
{
    return m_baseBranch;
}

std::optional<QString> AgentViewModel::sessionBranch() const
{
    return isIsolated() ? worktreeBranch() : m_persistedPRBranch;
}

} // namespace pellox
