#pragma once

#include "ModelKit/ModelProvider.h"
#include "Support/Error.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

// Judgement-based operations over many rows of data on a cheap helper model:
// a yes/no verdict per row (judge), a new value per row (transform), one answer
// from many items (reduce). Rows travel as one numbered list and must come back
// as one numbered line each; a reply that misses rows is asked for once more.
namespace pellox::SemanticBatch {

// How long each request may take before it fails with TimedOutError.
inline constexpr std::chrono::milliseconds requestTimeout = std::chrono::seconds(120);

class BatchError : public Error {
public:
    // The reply, also after the retry, did not give one line per row.
    static BatchError misaligned(int expected);
    // The reply was empty after cleaning.
    static BatchError emptyReply();

    // The row count a misaligned reply failed to cover; none for emptyReply.
    std::optional<int> expected() const { return m_expected; }

private:
    BatchError(QString description, std::optional<int> expected)
        : Error(std::move(description)), m_expected(expected) {}
    std::optional<int> m_expected;
};

// The prompts: fixed text, the instruction, fixed text, the numbered rows.
QString judgePrompt(const QStringList &rows, const QString &instruction);
QString transformPrompt(const QStringList &rows, const QString &instruction);
QString reducePrompt(const QStringList &chunks, const QString &instruction);
// Appended to a prompt whose reply did not cover all `expected` rows.
QString retrySuffix(int expected);

// "1. first\n2. second": one line per text, whatever the text holds. A line
// break inside a text is written as the two characters \n, so a row can never
// spill into a line of its own or pass for another row's number.
QString numbered(const QStringList &texts);
// Exactly `expected` items for the numbers 1 to expected, or none.
std::optional<QStringList> parseNumberedLines(const QString &reply, int expected);
// A yes-word, a no-word, or none.
std::optional<bool> parseBool(const QString &answer);
// The text without its <think>…</think> blocks (an unclosed one runs to the end).
QString stripThinking(const QString &text);

// One verdict per row; an unclear answer counts as false. No rows, no request.
QCoro::Task<QList<bool>> judge(QStringList rows, QString instruction, std::shared_ptr<const ModelProvider> provider,
                               QString model, std::chrono::milliseconds timeout = requestTimeout);
// One result per row. No rows, no request.
QCoro::Task<QStringList> transform(QStringList rows, QString instruction,
                                   std::shared_ptr<const ModelProvider> provider, QString model,
                                   std::chrono::milliseconds timeout = requestTimeout);
// The combined answer, unparsed.
QCoro::Task<QString> reduce(QStringList chunks, QString instruction, std::shared_ptr<const ModelProvider> provider,
                            QString model, std::chrono::milliseconds timeout = requestTimeout);
// One request without tools; its reply with reasoning blocks removed and
// trimmed. The output limit is the smaller of `maxTokens` and the model's
// default limit from the catalog.
QCoro::Task<QString> complete(QString prompt, std::shared_ptr<const ModelProvider> provider, QString model,
                              qint64 maxTokens, std::chrono::milliseconds timeout = requestTimeout);

} // namespace pellox::SemanticBatch
