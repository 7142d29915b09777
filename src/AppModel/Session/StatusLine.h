#pragma once

#include "ModelKit/Usage.h"

#include <QString>
#include <optional>

namespace pellox {

// The figures of the running (or last) turn that the status line shows, fed
// by the turn's usage reports and its finished sub-agents.
struct TurnCounters {
    qint64 turnPromptTokens = 0;     // input tokens of all the turn's model calls
    qint64 turnCompletionTokens = 0; // output tokens of all of them
    qint64 turnSteps = 0;            // model calls made
    qint64 turnCachedTokens = 0;     // input served from the prompt cache
    bool turnHasCacheInfo = false;   // some report carried cache figures
    double turnCostUSD = 0.0;        // sub-agents included
    qint64 turnSubagentPromptTokens = 0;
    qint64 turnSubagentCompletionTokens = 0;
    // The main agent's latest report; its promptTokens is the prompt's size now.
    std::optional<Usage> lastUsage{};

    // A new turn: the eight counters start again; lastUsage stays until the
    // turn's first report replaces it.
    void startTurn();
};

// The status line for `counters`, e.g. "48.2k↑ 2.1k↓ · ctx 16.9k · 3 steps ·
// 62% cached · +8.0k↑ 1.2k↓ sub · $0.12"; none when the line should keep its
// text (no report of the main agent and no sub-agent usage yet).
std::optional<QString> usageStatusLine(const TurnCounters &counters);

// What each figure of the line means, one line per figure shown.
QString statusHelp(const TurnCounters &counters);

} // namespace pellox
