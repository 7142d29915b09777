#include "AppModel/Sidebar/TrayBridge.h"

namespace pellox {

TrayBridge &TrayBridge::shared()
{
    // Lives for the whole process.
    static auto *bridge = new TrayBridge();
    return *bridge;
}

void TrayBridge::setPending(std::optional<Request> request)
{
    if (m_pending == request)
        return;
    m_pending = std::move(request);
    Q_EMIT pendingChanged();
}

} // namespace pellox
