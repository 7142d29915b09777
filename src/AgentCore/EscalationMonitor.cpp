#include "AgentCore/EscalationMonitor.h"

namespace pellox {

bool EscalationMonitor::record(int toolCount, int toolErrors, const QStringList &failedCallSignatures,
                               int recoverableErrors)
{
    // A step whose failures were all recoverable breaks the run: the model
    // is correcting itself.
    if (toolCount >= 1 && toolErrors == toolCount && recoverableErrors < toolErrors)
        ++consecutiveErrorSteps;
    else
        consecutiveErrorSteps = 0;

    bool loopFound = false;
    for (const QString &signature : failedCallSignatures) {
        if (++callCounts[signature] >= loopThreshold)
            loopFound = true;
    }
    return loopFound || consecutiveErrorSteps >= errorThreshold;
}

} // namespace pellox
