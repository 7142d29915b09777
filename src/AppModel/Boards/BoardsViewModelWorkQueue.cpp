// The card work queue: instructions taken one at a time into the card's session.
#include "AppModel/Boards/BoardsViewModel.h"

namespace pellox {

QCoro::Task<> BoardsViewModel::dispatchNext(QUuid cardID)
{
    // Queued instructions wait until card sessions can take them.
    Q_UNUSED(cardID)
    co_return;
}

QCoro::Task<> BoardsViewModel::triggerAggregateRun(QUuid boardID, QUuid columnID)
{
    // Batch actions wait until column action sessions can run them.
    Q_UNUSED(boardID)
    Q_UNUSED(columnID)
    co_return;
}

} // namespace pellox
