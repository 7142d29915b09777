/*
 * Represents one step of an agent's run as a variant with three cases: the start, a progress line
 * or the final result. Producers use the static builders, and consumers test the case with
 * std::get_if on value.
 */
#pragma once

#include "ExternalAgentKit/ExternalAgentID.h"
#include "ExternalAgentKit/ExternalAgentResult.h"

#include <QString>
#include <optional>
#include <variant>

namespace pellox {

// One event of an external agent's run.
struct ExternalAgentEvent {
    struct Started {
        std::optional<QString> sessionID{};
        bool operator==(const Started &) const = default;
    };
    struct Activity {
        ExternalAgentActivityKind kind = ExternalAgentActivityKind::other;
        QString text{};
        bool operator==(const Activity &) const = default;
    };
    struct Finished {
        ExternalAgentResult result{};
        bool operator==(const Finished &) const = default;
    };

    // Started comes first, so a default-constructed event is a start without a session id.
    std::variant<Started, Activity, Finished> value{Started{}};

    static ExternalAgentEvent started(std::optional<QString> sessionID = std::nullopt)
    {
        return {Started{.sessionID = std::move(sessionID)}};
    }
    static ExternalAgentEvent activity(ExternalAgentActivityKind kind, QString text)
    {
        return {Activity{.kind = kind, .text = std::move(text)}};
    }
    static ExternalAgentEvent finished(ExternalAgentResult result) { return {Finished{.result = std::move(result)}}; }

    // Equal only when both hold the same case with equal contents, which relies on each case's own
    // operator==.
    bool operator==(const ExternalAgentEvent &) const = default;
};

} // namespace pellox
