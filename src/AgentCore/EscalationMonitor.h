#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace pellox {

// What the tool calls of one step came to, gathered while they run.
struct StepTallies {
    int toolCount = 0;                  // calls in the reply
    int toolErrors = 0;                 // calls that failed, denials included
    QStringList failedCallSignatures{}; // "name|arguments" of failed calls in call order, denials excepted
    int recoverableErrors = 0;          // failures the model can correct by itself
};

// Trips when a turn is stuck: several steps in a row in which every call
// failed for real, or one call signature failing again and again. One per
// turn; a model switch clears its counts.
struct EscalationMonitor {
    int errorThreshold = 2;
    int loopThreshold = 3;
    int consecutiveErrorSteps = 0;
    QHash<QString, int> callCounts{};

    // Feeds one step's tallies; true when the turn should escalate now.
    bool record(int toolCount, int toolErrors, const QStringList &failedCallSignatures, int recoverableErrors);
    bool record(const StepTallies &tallies)
    {
        return record(tallies.toolCount, tallies.toolErrors, tallies.failedCallSignatures, tallies.recoverableErrors);
    }
    // The counts start afresh; the thresholds stay.
    void reset()
    {
        consecutiveErrorSteps = 0;
        callCounts.clear();
    }
};

} // namespace pellox
