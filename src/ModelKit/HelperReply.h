#pragma once

#include "ModelKit/ModelProvider.h"
#include "ModelKit/ModelRequest.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace pellox {

// The text of a helper model's reply to a side task (tier rating, status
// answers, image analysis, batch judgements), and how reading it ended.
struct HelperReply {
    // The text deltas joined, exactly as received.
    QString text;
    // The stream's failure, or TimedOutError when the time ran out first; null
    // when the stream ended normally or reading stopped early by choice.
    std::exception_ptr error;

    bool failed() const { return error != nullptr; }

    // Starts `provider` on `request` and reads the text deltas (all other events
    // are ignored) until the stream ends or fails, `timeout` passes, or, when
    // `stopAfterChars` is given, the text holds more than that many characters.
    // The stream is then dropped, so the provider stops and a late answer is
    // never seen. Never throws.
    static QCoro::Task<HelperReply> read(std::shared_ptr<const ModelProvider> provider, ModelRequest request,
                                         std::chrono::milliseconds timeout,
                                         std::optional<qsizetype> stopAfterChars = std::nullopt);

    // "the model did not answer within 20 s" (or "... 250 ms" for a time-out
    // that is not whole seconds).
    static QString timeoutDescription(std::chrono::milliseconds timeout);
};

} // namespace pellox
