#pragma once

#include "ModelKit/HeuristicClassifier.h"
#include "ModelKit/ModelProvider.h"
#include "ModelKit/ModelTier.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace pellox {

// Asks a small helper model for the tier a request needs, in one word, and
// falls back to the keyword heuristic whenever the request is trivial, there is
// no helper, the helper fails or is too slow, or its answer names no tier.
struct LLMTaskClassifier {
    // How long the helper may take before the heuristic answers instead.
    static constexpr std::chrono::milliseconds answerTimeout = std::chrono::seconds(15);
    // Only the start of a long request is sent; the heuristic sees all of it.
    static constexpr qsizetype maxTaskChars = 2000;
    // Reading stops once the reply holds more than this many characters.
    static constexpr qsizetype maxReplyChars = 200;

    // Absent (null) when no helper model is ready; the heuristic alone decides.
    std::shared_ptr<const ModelProvider> helper;
    QString helperModel;
    HeuristicClassifier heuristic;
    std::chrono::milliseconds timeout = answerTimeout;

    static QString systemPrompt();

    // Never fails.
    QCoro::Task<ModelTier> tier(QString task) const;

    // The tier whose name occurs first in the reply (case-insensitive, plain
    // substring), else none.
    static std::optional<ModelTier> parseTier(const QString &reply);
};

} // namespace pellox
