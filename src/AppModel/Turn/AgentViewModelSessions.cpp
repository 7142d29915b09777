// The session lists, which the session's turn execution keeps up to date.
#include "AppModel/Session/AgentViewModel.h"

#include "SessionStore/AsyncFileStore.h"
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

} // namespace pellox
