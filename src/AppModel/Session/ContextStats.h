#pragma once

#include <QString>

namespace pellox {

// The context-window figures that the context command shows.
struct ContextStats {
    QString model{}; // as shown
    qint64 contextWindow = 0;
    qint64 compactionTokens = 0; // three quarters of the window, truncated
    qint64 inputTokens = 0;      // of the last request, or the estimate (history characters / 4)
    qint64 cachedTokens = 0;
    qint64 outputTokens = 0;
    qint64 reasoningTokens = 0;
    bool estimated = false; // inputTokens is the estimate

    friend bool operator==(const ContextStats &, const ContextStats &) = default;
};

} // namespace pellox
