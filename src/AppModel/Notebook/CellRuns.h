#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>

namespace pellox {

class AgentViewModel;

// The notebook views' run buttons: main-thread tasks that await the view
// model's re-runs, which report through `rerunningCell` and `runErrored`.
// Neither task keeps a closed session alive.
namespace CellRuns {

// Re-runs a code cell with `source`, stored in the cell, saving the session after.
QCoro::Task<> rerun(QPointer<AgentViewModel> model, QUuid cellID, QString source);
// Re-runs every code cell from the top through this one.
QCoro::Task<> rerunAbove(QPointer<AgentViewModel> model, QUuid cellID);

} // namespace CellRuns

} // namespace pellox
