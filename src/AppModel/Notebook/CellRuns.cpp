/*
 * Passes re-run requests to the session's view model as awaitable tasks, which finish without
 * doing anything when that model is already gone.
 */
#include "AppModel/Notebook/CellRuns.h"

#include "AppModel/Session/AgentViewModel.h"

namespace pellox::CellRuns {

QCoro::Task<> rerun(QPointer<AgentViewModel> model, QUuid cellID, QString source)
{
    if (model)
        co_await model->rerunCodeCell(cellID, source, true);
}

QCoro::Task<> rerunAbove(QPointer<AgentViewModel> model, QUuid cellID)
{
    if (model)
        co_await model->rerunCellsAbove(cellID);
}

} // namespace pellox::CellRuns
