/*
 * Checks how ContextBudget keeps a turn's messages within a character budget and how it recovers
 * when a provider still rejects them. applyStepBudget runs before a request: above 70% of the
 * budget it stubs superseded reads, then it trims old tool results to fit. recoverFromOverflow and
 * recoverFromPromptLimit run after a rejection and work once per turn, a state kept in the
 * ContextBudget object, so one object stands for one turn. Outcomes carry the new messages and the
 * log records, and expectSameShape checks that trimming changes content but not structure.
 */
#include "AgentCore/ContextBudget.h"
#include "AgentCore/ContextCompactor.h"
#include "ModelKit/ProviderError.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace pellox;
using Role = ChatMessage::Role;
using LogRecord = ContextBudget::LogRecord;

namespace {

ChatMessage message(Role role, const QString &content)
{
    return ChatMessage{.role = role, .content = content};
}

// An assistant message with empty content and one call. The id must be repeated in resultMessage,
// since that is what pairs a result with the call that holds its path.
ChatMessage callMessage(const QString &id, const QString &tool, const QString &arguments)
{
    return ChatMessage{.role = Role::assistant,
                       .content = {},
                       .toolCalls = QList<ToolCallRequest>{{.id = id, .name = tool, .argumentsJSON = arguments}}};
}

ChatMessage resultMessage(const QString &id, const QString &content)
{
    return ChatMessage{.role = Role::tool, .content = content, .toolCallID = id};
}

// A 3000-character read of a.txt that a later read of the same file made
// stale, padded by the user message to `total` characters in all.
QList<ChatMessage> staleReadHistory(qint64 total)
{
    const QString args = uR"({"path":"a.txt"})"_s;
    // The user message stays empty until the others are counted, so the difference to `total` is
    // its length. Both reads use identical arguments, which makes the result at index 3 stale.
    QList<ChatMessage> messages{
        message(Role::system, u"sys"_s),
        message(Role::user, {}),
        callMessage(u"c1"_s, u"read_file"_s, args),
        resultMessage(u"c1"_s, QString(3000, u'r')),
        callMessage(u"c2"_s, u"read_file"_s, args),
        resultMessage(u"c2"_s, u"fresh"_s),
    };
    messages[1].content = QString(total - ContextCompactor::totalChars(messages), u'u');
    return messages;
}

// Ten tool results of 1000 characters after a short system message.
QList<ChatMessage> toolHeavyHistory()
{
    // Gives 22 messages, with the results at the odd indices 3 to 21. Each call has its own
    // pattern and each result its own letter, so no call repeats another and a mix-up between
    // results would be visible.
    QList<ChatMessage> messages{message(Role::system, u"system prompt"_s), message(Role::user, u"go"_s)};
    for (int i = 0; i < 10; ++i) {
        const QString id = u"c"_s + QString::number(i);
        messages.append(callMessage(id, u"search"_s, uR"({"pattern":"x)"_s + QString::number(i) + u"\"}"_s));
        messages.append(resultMessage(id, QString(1000, QChar(u'a' + i))));
    }
    return messages;
}

// Same messages in the same order with the same roles, ids, calls and images.
void expectSameShape(const QList<ChatMessage> &before, const QList<ChatMessage> &after)
{
    // The size is asserted first because the loop indexes both lists. A fatal failure leaves this
    // helper but not the test that called it. Content is compared for system messages alone, as
    // the others may be stubbed or cut.
    ASSERT_EQ(before.size(), after.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].role, after[i].role) << i;
        EXPECT_EQ(before[i].toolCallID, after[i].toolCallID) << i;
        EXPECT_EQ(before[i].toolCalls, after[i].toolCalls) << i;
        EXPECT_EQ(before[i].imageDataURLs, after[i].imageDataURLs) << i;
        if (before[i].role == Role::system) {
            EXPECT_EQ(before[i].content, after[i].content);
        }
    }
}

// Wrapped as an exception_ptr, the form in which the budget receives a caught error.
std::exception_ptr http(int status, const QString &body)
{
    return std::make_exception_ptr(ProviderError::http(status, body));
}

} // namespace

TEST(ContextBudgetTests, StubsSupersededReadsOnlyAboveSeventyPercent)
{
    struct Case {
        qint64 budget;
        qint64 total;
        bool evicted;
    };
    // For a budget of 200000 the threshold is 200000 × 7 / 10 = 140000, and one character more
    // tips it. With a budget of 1 the integer division gives 0. Zero and negative budgets mean no
    // limit, not an empty one.
    const Case cases[] = {
        {200000, 140000, false}, // at the threshold is not above it
        {200000, 140001, true},
        {1, 3020, true},         // threshold 0: any content at all
        {0, 1000000, false},     // no budget, no eviction
        {-5, 1000000, false},
    };
    for (const Case &c : cases) {
        const QList<ChatMessage> before = staleReadHistory(c.total);
        const auto outcome = ContextBudget(c.budget).applyStepBudget(before);
        SCOPED_TRACE(c.total);
        expectSameShape(before, outcome.messages);
        EXPECT_EQ(outcome.messages[3].content.startsWith(u"[stale read of a.txt evicted"_s), c.evicted);
        // The eviction record has to be the first, but others may follow: with a budget of 1 the
        // later trimming also has work to do.
        const bool recorded = !outcome.records.isEmpty()
            && outcome.records.first() == LogRecord{u"evicted"_s, u"stubbed 1 superseded read(s) at 70% context"_s};
        EXPECT_EQ(recorded, c.evicted);
        if (c.budget <= 0) {
            EXPECT_EQ(outcome.messages, before);
        }
    }
}

TEST(ContextBudgetTests, TrimsOldToolResultsToFitAndRecordsOnlyChanges)
{
    const QList<ChatMessage> before = toolHeavyHistory();
    const qint64 total = ContextCompactor::totalChars(before);

    // The budget equals the total, so the 70% threshold is passed, yet there are no superseded
    // reads to stub and the list already fits. Both steps then have to leave the list and the
    // records alone.
    const auto fits = ContextBudget(total).applyStepBudget(before);
    EXPECT_EQ(fits.messages, before);
    EXPECT_TRUE(fits.records.isEmpty());

    // Ten results of 1000 characters cannot fit into 6000, so the oldest must go. With 22 messages
    // the loop at the end starts at index 15 and visits 15, 17, 19 and 21, the four newest
    // results.
    const auto trimmed = ContextBudget(6000).applyStepBudget(before);
    expectSameShape(before, trimmed.messages);
    EXPECT_LE(ContextCompactor::totalChars(trimmed.messages), 6000);
    ASSERT_EQ(trimmed.records.size(), 1);
    EXPECT_EQ(trimmed.records[0].kind, u"trimmed"_s);
    EXPECT_TRUE(trimmed.records[0].text.startsWith(u"elided "_s));
    EXPECT_TRUE(trimmed.records[0].text.endsWith(u" old tool result(s) to fit context"_s));
    // The four most recent results are spared from whole elision.
    for (qsizetype i = before.size() - 7; i < before.size(); i += 2)
        EXPECT_FALSE(trimmed.messages[i].content.startsWith(u"[earlier tool result elided"_s)) << i;
}

TEST(ContextBudgetTests, RecognisesContextOverflow)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        bool overflow;
    };
    // For HTTP errors both the status and the text must match: 400 or 413 with a known phrase in
    // any letter case. A 413 with an empty body is not enough, and a 429 about tokens per minute
    // is a rate limit that a shorter prompt is not the answer to. Errors without a status are
    // judged by their text, and a thrown int or a null pointer must simply give false.
    const Case cases[] = {
        {"400 max context", http(400, u"This model's maximum context length is 8192 tokens"_s), true},
        {"413 reduce", http(413, u"Please REDUCE THE LENGTH of the messages"_s), true},
        {"400 code", http(400, uR"({"error":{"code":"context_length_exceeded"}})"_s), true},
        {"413 empty", http(413, {}), false},
        {"400 other", http(400, u"invalid model"_s), false},
        {"500 mentions it", http(500, u"maximum context"_s), false},
        {"429 mentions it", http(429, u"too many tokens per minute"_s), false},
        {"bad response", std::make_exception_ptr(ProviderError::badResponse()), false},
        {"our error", std::make_exception_ptr(Error(u"local model: Too Many Tokens in prompt"_s)), true},
        {"std error", std::make_exception_ptr(std::runtime_error("context length exceeded")), true},
        {"unrelated", std::make_exception_ptr(std::runtime_error("connection reset")), false},
        {"not an exception", std::make_exception_ptr(42), false},
        {"none", std::exception_ptr{}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ContextBudget::isContextOverflow(c.error), c.overflow) << c.name;
}

TEST(ContextBudgetTests, OverflowRecoveryTrimsToHalfOncePerTurn)
{
    const QList<ChatMessage> before = toolHeavyHistory();
    const auto overflow = http(400, u"exceeds the maximum context length"_s);

    ContextBudget budget(8000);
    // An error that is not an overflow must leave the one recovery of the turn available, as the
    // flag below confirms.
    EXPECT_FALSE(budget.recoverFromOverflow(before, http(500, u"maximum context"_s)));
    EXPECT_FALSE(budget.overflowRecoveryUsed());

    // The target is half of the budget, 8000 / 2 = 4000 characters, not the budget itself: the
    // provider has already rejected a prompt that the budget allowed.
    const auto first = budget.recoverFromOverflow(before, overflow);
    ASSERT_TRUE(first);
    expectSameShape(before, first->messages);
    EXPECT_LE(ContextCompactor::totalChars(first->messages), 4000);
    ASSERT_EQ(first->records.size(), 1);
    EXPECT_EQ(first->records[0].kind, u"trimmed"_s);
    EXPECT_TRUE(first->records[0].text.startsWith(u"context overflow — trimmed "_s)) << first->records[0].text.toStdString();
    EXPECT_TRUE(first->records[0].text.endsWith(u" message(s), retrying"_s));
    // The flag lives in `budget`, so the next call on the same object gets nothing even though the
    // error is again an overflow.
    EXPECT_TRUE(budget.overflowRecoveryUsed());

    // The second overflow of the turn goes on to the next recovery.
    EXPECT_FALSE(budget.recoverFromOverflow(first->messages, overflow));
    // A turn without a budget has no recovery at all.
    ContextBudget none(0);
    // A fresh object whose recovery is unused, so the refusal here comes from the zero budget
    // alone.
    EXPECT_FALSE(none.recoverFromOverflow(before, overflow));
}

TEST(ContextBudgetTests, OverflowRecoveryRecordsEvenWhenNothingWasCut)
{
    // Three characters are far below half of 100000, so there is nothing to cut. The result must
    // still hold a value, with both counts zero in its record, because an empty optional would
    // mean that no recovery took place.
    const QList<ChatMessage> small{message(Role::system, u"s"_s), message(Role::user, u"hi"_s)};
    ContextBudget budget(100000);
    const auto outcome = budget.recoverFromOverflow(small, http(413, u"too many tokens"_s));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->messages, small);
    EXPECT_EQ(outcome->records,
              (QList<LogRecord>{{u"trimmed"_s, u"context overflow — trimmed 0 tool result(s), hard-truncated 0 message(s), retrying"_s}}));
}

TEST(ContextBudgetTests, PromptLimitBudget)
{
    // The pairs follow (limit − 4000) × 4 with a floor of 4000: 6000 gives 2000 × 4 = 8000, 5001
    // gives 4004, and 4000 gives 0, which is raised to 4000. The two extreme limits would overflow
    // in plain 64-bit arithmetic, so they must end at the floor and at the largest value.
    const std::pair<qint64, qint64> cases[] = {
        {40000, 144000}, {6000, 8000}, {5001, 4004}, {5000, 4000}, {4000, 4000}, {0, 4000}, {-3, 4000},
        {std::numeric_limits<qint64>::min(), 4000},
        {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
    };
    for (const auto &[limit, budget] : cases)
        EXPECT_EQ(ContextBudget::promptLimitBudget(limit), budget) << limit;
}

TEST(ContextBudgetTests, PromptLimitRecoveryTrimsToTheNamedLimitOncePerTurn)
{
    const QList<ChatMessage> before = toolHeavyHistory();
    ContextBudget budget(1000000);
    // Without a limit named by the provider there is nothing to trim to, and the attempt must not
    // use up the recovery.
    EXPECT_FALSE(budget.recoverFromPromptLimit(before, std::nullopt));
    EXPECT_FALSE(budget.promptLimitRecoveryUsed());

    // A limit of 5000 tokens gives 4000 characters, far below the turn's budget.
    const auto outcome = budget.recoverFromPromptLimit(before, 5000);
    ASSERT_TRUE(outcome);
    expectSameShape(before, outcome->messages);
    EXPECT_LE(ContextCompactor::totalChars(outcome->messages), 4000);
    ASSERT_EQ(outcome->records.size(), 1);
    EXPECT_EQ(outcome->records[0].kind, u"trimmed"_s);
    EXPECT_TRUE(outcome->records[0].text.startsWith(u"402 prompt-token limit (5000) — trimmed "_s));
    EXPECT_TRUE(outcome->records[0].text.endsWith(u" message(s), retrying"_s));

    // The same limit again gets no second trim in this turn, and a budget of 0 rules the recovery
    // out even on its first use.
    EXPECT_FALSE(budget.recoverFromPromptLimit(outcome->messages, 5000));
    ContextBudget none(0);
    EXPECT_FALSE(none.recoverFromPromptLimit(before, 5000));
}

TEST(ContextBudget, RunningCountAcrossStepsMatchesCountingTheWholeList)
{
    // A turn's steps: each appends a call, its result (accented, so counts
    // are not code units) and sometimes a reread that supersedes an earlier
    // one; the running count must decide exactly as a count of the whole list.
    ContextBudget turn(30000);
    QList<ChatMessage> messages{message(Role::system, u"sys"_s), message(Role::user, u"go"_s)};
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(step);
        const QString id = u"c"_s + QString::number(step);
        // Steps 0, 3, 6 and so on reread a.txt and make the previous read of it stale; the other
        // steps read a file of their own.
        const QString path = step % 3 == 0 ? u"a.txt"_s : u"f"_s + QString::number(step) + u".txt"_s;
        messages.append(callMessage(id, u"read_file"_s, u"{\"path\":\""_s + path + u"\"}"_s));
        // Results grow from 500 characters at step 0 to 500 + 97 × 39 = 4283 at step 39. Together
        // they come to 95660, so the turn passes from no trimming, through eviction, to trimming
        // at most steps.
        messages.append(resultMessage(id, QString(u"é"_s).repeated(500 + 97 * step)));
        // A new object has no earlier count to build on, so it serves as the reference for `turn`,
        // which has seen all the previous steps.
        const auto fresh = ContextBudget(30000).applyStepBudget(messages);
        const auto running = turn.applyStepBudget(messages);
        EXPECT_EQ(running.records, fresh.records);
        ASSERT_EQ(running.messages.size(), fresh.messages.size());
        for (qsizetype i = 0; i < fresh.messages.size(); ++i)
            ASSERT_EQ(running.messages[i].content, fresh.messages[i].content) << i;
        // The trimmed list is the start of the next step, as in a real turn. The running count
        // therefore has to follow the cuts as well as the two messages appended.
        messages = running.messages;
    }
    EXPECT_LE(ContextCompactor::totalChars(messages), 30000);

    // Another list of the same length is counted whole, not taken for the last one.
    QList<ChatMessage> other = messages;
    // Roles, ids, calls and the number of messages stay the same and only the text is replaced, so
    // neither the list's length nor its structure gives the change away.
    for (ChatMessage &m : other)
        m.content = QString(m.content.size(), u'x');
    const auto fresh = ContextBudget(30000).applyStepBudget(other);
    const auto running = turn.applyStepBudget(other);
    EXPECT_EQ(running.records, fresh.records);
}
