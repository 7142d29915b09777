#pragma once

#include "ModelKit/ToolCallRequest.h"
#include "ModelKit/Usage.h"

#include <QString>
#include <optional>
#include <variant>

namespace pellox {

// One element of a provider's reply stream. The order of the alternatives is
// meaningful: text (0) and tool calls (2) are substantive output, the others
// incidental. Never stored; no equality.
struct ModelEvent {
    struct TextDelta {
        QString text;
    };
    struct ReasoningDelta {
        QString text;
        // The seal of a finished block of thinking, from services that want
        // their thinking sent back verbatim; such an event carries no text.
        std::optional<QString> signature{};
    };
    struct Done {
        // The back-end's stop reason as received; absent when it gave none.
        std::optional<QString> stopReason;
    };
    using Value = std::variant<TextDelta, ReasoningDelta, ToolCallRequest, Usage, Done>;

    Value value;

    static ModelEvent textDelta(QString text) { return {TextDelta{std::move(text)}}; }
    static ModelEvent reasoningDelta(QString text) { return {ReasoningDelta{std::move(text)}}; }
    static ModelEvent reasoningSignature(QString signature) { return {ReasoningDelta{QString(), std::move(signature)}}; }
    static ModelEvent toolCall(ToolCallRequest call) { return {std::move(call)}; }
    static ModelEvent usage(Usage usage) { return {std::move(usage)}; }
    static ModelEvent done(std::optional<QString> stopReason = std::nullopt) { return {Done{std::move(stopReason)}}; }

    // The case's data, or nullptr for another case: `if (auto *t = e.as<ModelEvent::TextDelta>())`.
    template<typename T>
    const T *as() const { return std::get_if<T>(&value); }

    // Text deltas and tool calls, as opposed to reasoning, usage and done.
    bool isSubstantive() const
    {
        return std::holds_alternative<TextDelta>(value) || std::holds_alternative<ToolCallRequest>(value);
    }
};

} // namespace pellox
