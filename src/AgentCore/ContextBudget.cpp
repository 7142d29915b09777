/*
 * Keeps a conversation within a character budget by stubbing, eliding or cutting message contents.
 * applyStepBudget does the gentle routine trimming and remembers the resulting size, so that the
 * next call measures only the messages added since. The two recovery methods cut harder after a
 * request was turned down; each works once per object, and an empty result tells the caller that
 * there is nothing to retry with. Both clear the remembered size, because they rewrite the list it
 * described.
 */
#include "AgentCore/ContextBudget.h"

#include "AgentCore/ContextCompactor.h"
#include "ModelKit/ProviderError.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Results of read_file up to this long are never stubbed, however stale.
constexpr qsizetype evictMinElide = 2000;
// Results up to this long are left alone by every trim.
constexpr qsizetype trimMinElide = 400;
constexpr int stepKeepRecent = 4;
constexpr int recoveryKeepRecent = 2;
// The reserve is in tokens and the minimum below it in characters, although the numbers are equal.
constexpr qint64 promptLimitReserve = 4000;
constexpr qint64 minPromptLimitBudget = 4000;

bool namesOverflow(const QString &text)
{
    // The phrases must be lower case, because they are looked up in lower-cased text.
    static const QStringList phrases{
        u"context length"_s, u"context_length"_s, u"maximum context"_s, u"too many tokens"_s, u"reduce the length"_s,
    };
    const QString lower = text.toLower();
    return std::any_of(phrases.cbegin(), phrases.cend(), [&](const QString &phrase) { return lower.contains(phrase); });
}

// Tool results first, then whatever else is longest, down to `budget`.
struct HardTrim {
    ContextCompactor::Trimmed trimmed;
    int elided = 0;
};
HardTrim trimHard(QList<ChatMessage> messages, qint64 budget)
{
    auto elided = ContextCompactor::trimToolResults(std::move(messages), budget, recoveryKeepRecent, trimMinElide);
    // Works on the list the first pass has already shortened, so other messages are cut only as
    // far as the elided results did not suffice.
    auto truncated = ContextCompactor::hardTrim(std::move(elided.messages), budget, trimMinElide);
    return {.trimmed = std::move(truncated), .elided = elided.count};
}

} // namespace

qint64 ContextBudget::countedTotal(const QList<ChatMessage> &messages) const
{
    const RunningCount &counted = m_counted;
    // The list counts as the same one, possibly longer, when the first and last counted messages
    // still share their text buffers with it. Only these two are compared, so messages between
    // them must not be altered elsewhere between calls. With 10 messages counted and 12 in the
    // list, just the last 2 are measured. The size tests come first and keep first() from running
    // on an empty list.
    const bool sameList = counted.messages > 0 && counted.messages <= messages.size()
        && messages.first().content.constData() == counted.firstContent
        && messages.first().content.size() == counted.firstSize
        && messages[counted.messages - 1].content.constData() == counted.lastContent
        && messages[counted.messages - 1].content.size() == counted.lastSize;
    if (!sameList)
        return ContextCompactor::totalChars(messages);
    return counted.total + ContextCompactor::totalChars(messages.sliced(counted.messages));
}

void ContextBudget::remember(const QList<ChatMessage> &messages, qint64 total) const
{
    if (messages.isEmpty()) {
        m_counted = {};
        return;
    }
    m_counted = {.messages = messages.size(),
                 .total = total,
                 .firstContent = messages.first().content.constData(),
                 .firstSize = messages.first().content.size(),
                 .lastContent = messages.last().content.constData(),
                 .lastSize = messages.last().content.size()};
}

ContextBudget::Outcome ContextBudget::applyStepBudget(QList<ChatMessage> messages) const
{
    Outcome outcome;
    // A budget of zero or less means no limit: the list goes back untouched and without records.
    if (m_budgetChars <= 0) {
        outcome.messages = std::move(messages);
        return outcome;
    }
    qint64 total = countedTotal(messages);
    if (total > evictionThreshold()) {
        auto evicted = ContextCompactor::evictSupersededReads(messages, evictMinElide);
        if (evicted.count > 0) {
            messages = std::move(evicted.messages);
            // Eviction changes messages in the middle of the list, so the remembered count no
            // longer fits and everything is measured again.
            total = ContextCompactor::totalChars(messages);
            outcome.records.append({.kind = u"evicted"_s,
                                    .text = u"stubbed "_s + QString::number(evicted.count)
                                        + u" superseded read(s) at 70% context"_s});
        }
    }
    // Gets the known total, and a copy of the list, since the original is still needed when
    // nothing was trimmed.
    auto trimmed = ContextCompactor::trimToolResults(messages, m_budgetChars, stepKeepRecent, trimMinElide, total);
    if (trimmed.count > 0) {
        messages = std::move(trimmed.messages);
        outcome.records.append({.kind = u"trimmed"_s,
                                .text = u"elided "_s + QString::number(trimmed.count)
                                    + u" old tool result(s) to fit context"_s});
    }
    // Has to come after the last change and before the move, which would leave an empty list to
    // describe. Moving the list keeps the text buffers in place, so the noted pointers still match
    // on the next call.
    remember(messages, trimmed.total.value_or(total));
    outcome.messages = std::move(messages);
    return outcome;
}

std::optional<ContextBudget::Outcome> ContextBudget::recoverFromOverflow(QList<ChatMessage> messages,
                                                                         const std::exception_ptr &error)
{
    // The checks come before the flag is set, so an unrelated error does not use up the single
    // attempt. The cut then aims at half the budget: 200,000 characters become 100,000, since the
    // service refused a list the full budget may have allowed.
    if (m_overflowRecoveryUsed || m_budgetChars < 1 || !isContextOverflow(error))
        return std::nullopt;
    m_overflowRecoveryUsed = true;
    m_counted = {};
    // Recorded and retried even when nothing could be cut: a second overflow
    // then ends the turn.
    auto [trimmed, elided] = trimHard(std::move(messages), m_budgetChars / 2);
    return Outcome{.messages = std::move(trimmed.messages),
                   .records = {{.kind = u"trimmed"_s,
                                .text = u"context overflow — trimmed "_s + QString::number(elided)
                                    + u" tool result(s), hard-truncated "_s + QString::number(trimmed.count)
                                    + u" message(s), retrying"_s}}};
}

std::optional<ContextBudget::Outcome> ContextBudget::recoverFromPromptLimit(QList<ChatMessage> messages,
                                                                            std::optional<qint64> promptTokenLimit)
{
    // Has its own flag, so an earlier overflow recovery does not rule this one out.
    if (m_promptLimitRecoveryUsed || !promptTokenLimit || m_budgetChars < 1)
        return std::nullopt;
    m_promptLimitRecoveryUsed = true;
    m_counted = {};
    // May exceed the turn's own budget: the service's limit decides.
    auto [trimmed, elided] = trimHard(std::move(messages), promptLimitBudget(*promptTokenLimit));
    return Outcome{.messages = std::move(trimmed.messages),
                   .records = {{.kind = u"trimmed"_s,
                                .text = u"402 prompt-token limit ("_s + QString::number(*promptTokenLimit)
                                    + u") — trimmed "_s + QString::number(elided) + u" result(s), "_s
                                    + QString::number(trimmed.count) + u" message(s), retrying"_s}}};
}

bool ContextBudget::isContextOverflow(const std::exception &error)
{
    if (const auto *provider = dynamic_cast<const ProviderError *>(&error)) {
        if (provider->kind() == ProviderError::Kind::http) {
            const int status = provider->status();
            // The status must fit as well as the wording: a 429 whose body says "too many tokens"
            // is a rate limit, not an overflow. Errors of other kinds have no status to go by and
            // are judged by their text alone.
            return (status == 400 || status == 413) && namesOverflow(provider->body());
        }
        return namesOverflow(provider->description());
    }
    if (const auto *ours = dynamic_cast<const Error *>(&error))
        return namesOverflow(ours->description());
    return namesOverflow(QString::fromUtf8(error.what()));
}

bool ContextBudget::isContextOverflow(const std::exception_ptr &error)
{
    if (!error)
        return false;
    // Rethrowing is the way to look inside an exception_ptr. Anything not derived from
    // std::exception has no text to search and counts as no overflow.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isContextOverflow(e);
    } catch (...) {
        return false;
    }
}

qint64 ContextBudget::promptLimitBudget(qint64 promptTokenLimit)
{
    // A limit too large to multiply leaves the budget at its largest value
    // rather than wrapping round.
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    // Past this check the limit less the reserve is at most a quarter of the largest value, so
    // multiplying by 4 cannot overflow.
    if (promptTokenLimit > largest / 4 + promptLimitReserve)
        return largest;
    // Also catches zero and negative limits before the subtraction below.
    if (promptTokenLimit <= promptLimitReserve)
        return minPromptLimitBudget;
    // Counts four characters to a token: a limit of 10,000 gives (10,000 - 4,000) * 4 = 24,000
    // characters. A limit of 4,500 gives only 2,000, which is raised to the minimum of 4,000.
    const qint64 budget = (promptTokenLimit - promptLimitReserve) * 4;
    return budget > minPromptLimitBudget ? budget : minPromptLimitBudget;
}

} // namespace pellox
