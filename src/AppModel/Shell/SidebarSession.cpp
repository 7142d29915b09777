/*
 * Copies an open session's id into its row when made, so id() never has to dereference the model.
 */
#include "AppModel/Shell/SidebarSession.h"

#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

SidebarSession SidebarSession::live(AgentViewModel *model)
{
    return {Live{model, model->id()}};
}

QUuid SidebarSession::id() const
{
    if (const auto *live = std::get_if<Live>(&value))
        return live->id;
    return std::get<SessionSummary>(value).id;
}

} // namespace pellox
