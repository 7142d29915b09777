#pragma once

#include "ModelKit/Backend.h"
#include "ModelKit/ChatMessage.h"
#include "ModelKit/ModelProvider.h"
#include "ModelKit/ProviderFactory.h"
#include "ModelKit/ReasoningEffort.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// Keeps a conversation inside the model's window. The instance side compacts
// the history carried into a turn by replacing its older part with a summary
// from a helper model; the static side trims a conversation before each
// request without asking any model. Sizes are characters (grapheme clusters)
// of message contents; only `content` is ever rewritten.
struct ContextCompactor {
    qint64 maxChars = 0;   // history size above which compact() summarises
    int keepRecent = 6;    // most recent messages that always stay verbatim
    std::shared_ptr<const ModelProvider> helper{}; // none when no helper is available
    QString helperModel{};
    // One summary request may take this long before its provider counts as
    // failed, so a helper that never answers cannot hold up the turn.
    std::chrono::milliseconds summaryTimeout = defaultSummaryTimeout;

    static constexpr std::chrono::milliseconds defaultSummaryTimeout = std::chrono::seconds(60);
    // The transcript sent for a summary is cut in the middle to this many characters.
    static constexpr qsizetype maxTranscriptChars = 48000;

    // The messages with their older part replaced by one user message
    // "[Summary of earlier conversation]\n…": by the helper, else by
    // `fallback`, else without a model. Unchanged when the total is within
    // maxChars or no split point exists. Never fails.
    QCoro::Task<QList<ChatMessage>> compact(QList<ChatMessage> messages,
                                            std::shared_ptr<const ModelProvider> fallback,
                                            QString fallbackModel) const;

    struct HelperChoice {
        std::shared_ptr<const ModelProvider> provider{}; // none when no helper is available
        QString model{};
    };
    // The helper for side tasks: the system model first when it is ready,
    // then the on-device model ("local"), else the back-end's cheapest basic
    // cloud model at minimal reasoning effort when there is a key. No system
    // model exists on Linux: callers pass none for it. `environment` says
    // where the cloud services are (the vendors' hosts unless given).
    static HelperChoice helperProvider(std::shared_ptr<const ModelProvider> mlx, Backend backend,
                                       const QString &apiKey,
                                       std::shared_ptr<const ModelProvider> appleIntelligence,
                                       const ProviderFactory::Environment &environment = {});

    // Without reasoning blocks (<think>, <thinking>; unclosed ones run to the end), trimmed.
    static QString stripThinking(const QString &text);
    // Thinking and code fences removed, trimmed; "" for a refusal.
    static QString sanitizeSummary(const QString &text);
    // "## User Intent" from the first user message and a note on what was omitted.
    static QString deterministicSummary(const QList<ChatMessage> &messages);
    // The instruction that precedes the transcript in a summary request.
    static const QString &summaryInstruction();

    // ---- Trimming before each model request (pure; any thread) ----

    // A trimming step's messages and how many contents it replaced (a
    // message changed in two phases counts twice).
    struct Trimmed {
        QList<ChatMessage> messages{};
        int count = 0;
        std::optional<qint64> total{}; // the messages' character total, where the step measured it
    };

    // The sum of the contents' character counts (counts are cached per text).
    static qint64 totalChars(const QList<ChatMessage> &messages);
    // Character counts and folded forms of long contents are remembered per
    // text (TextMemo), so a second trim of the same history costs far less
    // than the first; this forgets them (a benchmark's cold start).
    static void forgetRememberedTexts();
    // Replaces "read_file" results whose range a later read of the same range,
    // or whose path a later edit, write, delete or move, made stale.
    static Trimmed evictSupersededReads(QList<ChatMessage> messages, qsizetype minElide);
    // Compresses, then elides (all but the last keepRecent), then truncates
    // tool results until the total fits the budget. `knownTotal`, when the
    // caller keeps a running count, saves measuring the messages again.
    static Trimmed trimToolResults(QList<ChatMessage> messages, qint64 budget, int keepRecent,
                                   qsizetype minElide, std::optional<qint64> knownTotal = std::nullopt);
    // Cuts the longest non-system messages in the middle until the total fits.
    static Trimmed hardTrim(QList<ChatMessage> messages, qint64 budget, qsizetype minTruncate);

    // At most `limit` characters kept around the elision marker (70 % head).
    static QString truncateMiddle(const QString &text, qsizetype limit);
    // Search hits ("path:line:text") with runs of one file's hits folded; none
    // when that is not shorter.
    static std::optional<QString> compressSearchDump(const QString &text);
    // A JSON array of four or more elements as its first and last element.
    static std::optional<QString> compressJSONArray(const QString &text);
    // Lexical: repeated slashes, "." and resolvable ".." removed.
    static QString normalizePath(const QString &path);
};

} // namespace pellox
