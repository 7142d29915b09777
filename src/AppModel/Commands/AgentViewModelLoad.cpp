// Loading a stored session into the view model, and its summary row.
#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

QCoro::Task<> AgentViewModel::load(QUuid id) { Q_UNUSED(id) co_return; }
QCoro::Task<> AgentViewModel::hydrate(PersistedSession session) { Q_UNUSED(session) co_return; }
void AgentViewModel::prefill(const SessionSummary &row) { Q_UNUSED(row) }
SessionSummary AgentViewModel::summary() const { return {}; }

} // namespace pellox
