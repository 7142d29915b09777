#include "Orchestrator/PRState.h"

namespace pellox {

std::optional<PRStatus> prStatusFromRawValue(QStringView raw)
{
    return RawValue::find<PRStatus>(raw);
}

bool PRState::needsPR() const
{
    if (status == PRStatus::merged || status == PRStatus::closed)
        return isDirty; // only new local work asks for another pull request
    if (status == PRStatus::open)
        return false;
    if (openPRURL)
        return false;
    return aheadCount > 0 || isDirty;
}

} // namespace pellox
