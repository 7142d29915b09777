#pragma once

#include "ModelKit/ChatMessage.h"

#include <QList>
#include <QString>
#include <exception>
#include <optional>

namespace pellox {

// Keeps a turn's message list within its character budget
// (`turnContextBudgetChars`): the trimming at the head of every step, and the
// two one-shot recoveries of a model call refused for the prompt's length.
// Only contents change; no message is added, removed or reordered. One value
// per turn: it holds the turn's flags of the recoveries already used.
class ContextBudget {
public:
    // One activity-log record the caller writes, in order, with the
    // two-argument SessionLog::record.
    struct LogRecord {
        QString kind{};
        QString text{};
        friend bool operator==(const LogRecord &, const LogRecord &) = default;
    };
    // The list that replaces the turn's message list, and what to log.
    struct Outcome {
        QList<ChatMessage> messages{};
        QList<LogRecord> records{};
    };

    // 0 or less switches every piece off.
    explicit ContextBudget(qint64 budgetChars) : m_budgetChars(budgetChars) {}

    qint64 budgetChars() const { return m_budgetChars; }
    // budgetChars × 7 / 10, the remainder dropped.
    qint64 evictionThreshold() const { return m_budgetChars * 7 / 10; }

    // The per-step budget: superseded reads stubbed once the list passes 70 %
    // of the budget, then old tool results trimmed to fit. Records only what
    // changed something. The turn hands in the list the previous step gave
    // back with messages appended: only those are counted (a running count),
    // so a step's cost does not grow with the history. Any other list is
    // counted whole.
    Outcome applyStepBudget(QList<ChatMessage> messages) const;

    // The context-overflow recovery: the list trimmed hard to half the budget,
    // once per turn. None when it does not apply (already used, not an
    // overflow, or no budget); the caller then tries its next recovery.
    std::optional<Outcome> recoverFromOverflow(QList<ChatMessage> messages, const std::exception_ptr &error);
    // The prompt-limit recovery for a 402 naming a prompt-token limit (the
    // limit as read from the refusal, none when it named none), once per turn.
    std::optional<Outcome> recoverFromPromptLimit(QList<ChatMessage> messages, std::optional<qint64> promptTokenLimit);

    bool overflowRecoveryUsed() const { return m_overflowRecoveryUsed; }
    bool promptLimitRecoveryUsed() const { return m_promptLimitRecoveryUsed; }

    // Whether a failed model call says that the prompt was too long: the body
    // of an HTTP 400 or 413, or the description of an error that is not an
    // HTTP failure, names one of the overflow phrases (any case).
    static bool isContextOverflow(const std::exception_ptr &error);
    static bool isContextOverflow(const std::exception &error);
    // The character budget for a prompt-token limit L: (L − 4000) × 4, at
    // least 4000.
    static qint64 promptLimitBudget(qint64 promptTokenLimit);

private:
    // The character total of the list the last step gave back, and how that
    // list began and ended (its length, its first and last contents' buffers),
    // to tell the same list with messages appended from any other.
    struct RunningCount {
        qsizetype messages = 0;
        qint64 total = 0;
        const QChar *firstContent = nullptr;
        qsizetype firstSize = 0;
        const QChar *lastContent = nullptr;
        qsizetype lastSize = 0;
    };

    qint64 countedTotal(const QList<ChatMessage> &messages) const;
    void remember(const QList<ChatMessage> &messages, qint64 total) const;

    mutable RunningCount m_counted{};
    qint64 m_budgetChars = 0;
    bool m_overflowRecoveryUsed = false;
    bool m_promptLimitRecoveryUsed = false;
};

} // namespace pellox
