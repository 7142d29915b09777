// An approval answered from its desktop notification.
#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

void AgentViewModel::resolveApprovalFromNotification(const QUuid &requestID, bool approved, bool allowAll)
{
    Q_UNUSED(requestID) Q_UNUSED(approved) Q_UNUSED(allowAll)
}

} // namespace pellox
