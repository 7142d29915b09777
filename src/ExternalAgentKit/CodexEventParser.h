#pragma once

#include "ExternalAgentKit/ExternalAgentID.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <optional>
#include <variant>

namespace pellox {

// Reads one JSON event line of `codex exec --json`. Stateless: what spans
// lines is the runner's.
namespace CodexEventParser {

struct ParsedLine {
    // The agent's conversation thread began.
    struct ThreadStarted {
        std::optional<QString> id{};
        bool operator==(const ThreadStarted &) const = default;
    };
    // One completed item of the agent's work.
    struct Activity {
        ExternalAgentActivityKind kind = ExternalAgentActivityKind::other;
        QString text{};
        bool operator==(const Activity &) const = default;
    };
    // The token counts of a completed turn.
    struct Usage {
        QMap<QString, qint64> counts{};
        bool operator==(const Usage &) const = default;
    };
    // The turn failed, or the agent reported an error.
    struct TurnFailed {
        QString message{};
        bool operator==(const TurnFailed &) const = default;
    };
    // A well-formed event of no interest.
    struct Ignored {
        bool operator==(const Ignored &) const = default;
    };

    std::variant<ThreadStarted, Activity, Usage, TurnFailed, Ignored> value{Ignored{}};

    bool operator==(const ParsedLine &) const = default;
};

// None for a line that is not an event (not a JSON object, no textual "type").
// An "error" event that only says the agent is reconnecting ("Reconnecting...
// 2/5") is an activity: the agent retries by itself and the turn goes on.
std::optional<ParsedLine> parse(const QString &line);
// The "item" of an "item.completed" event, always as an Activity.
ParsedLine parseItem(const QJsonObject &item);
// An integer as it is, a fraction truncated toward zero, anything else none.
std::optional<qint64> intValue(const QJsonValue &value);
// Whether an error message is the agent's notice of a reconnect attempt.
bool isReconnectNotice(const QString &message);

} // namespace CodexEventParser
} // namespace pellox
