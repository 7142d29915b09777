// The session lists, the sub-agent and skill lists and the greeting, which the
// session's turn execution keeps up to date.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SubagentCatalog.h"
#include "Support/Error.h"

#include <QPointer>

namespace pellox {

QCoro::Task<> AgentViewModel::refreshSessions()
{
    if (!m_store)
        co_return;
    // The store outlives this call even when the view model does not.
    const std::shared_ptr<AsyncFileStore> store = m_store;
    QPointer<AgentViewModel> self(this);
    FileStore::Listing active;
    FileStore::Listing archived;
    try {
        active = co_await store->list(FileStore::Shelf::notArchived);
        archived = co_await store->list(FileStore::Shelf::archived);
    } catch (const Error &) {
        co_return;
    }
    if (!self)
        co_return;
    setSessions(active.summaries);
    setArchivedSessions(archived.summaries);
}

void AgentViewModel::refreshSubagents()
{
    const QString root = m_workingDirectory.toLocalFile();
    setAvailableSubagents(SubagentCatalog::load(root, SubagentCatalog::globalAgentsDirectory()));
    setAvailableSkills(SkillCatalog::load(root, SkillCatalog::globalSkillsDirectory()));
}

void AgentViewModel::greet()
{
    // The first rows of a new session belong to the turn execution's setup
    // checks; a session starts with an empty transcript until they are in.
}

} // namespace pellox
