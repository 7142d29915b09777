#pragma once

#include "ExternalAgentKit/ExternalAgentID.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <variant>

namespace pellox {

// Reads one JSON event line of `claude --output-format stream-json`. Stateless:
// what spans lines is the runner's.
namespace ClaudeEventParser {

struct ParsedLine {
    // The agent's session began.
    struct Started {
        std::optional<QString> id{};
        bool operator==(const Started &) const = default;
    };
    // A message the agent wrote or a tool it used.
    struct Activity {
        ExternalAgentActivityKind kind = ExternalAgentActivityKind::other;
        QString text{};
        bool operator==(const Activity &) const = default;
    };
    // Token counts; this reader makes none, the runner adds any it gets.
    struct Usage {
        QMap<QString, qint64> counts{};
        bool operator==(const Usage &) const = default;
    };
    // The run's closing result line.
    struct Finished {
        bool success = false;
        QString finalMessage{};
        QMap<QString, qint64> usage{};
        bool operator==(const Finished &) const = default;
    };
    // A well-formed event of no interest.
    struct Ignored {
        bool operator==(const Ignored &) const = default;
    };

    std::variant<Started, Activity, Usage, Finished, Ignored> value{Ignored{}};

    bool operator==(const ParsedLine &) const = default;
};

// None for a line that is not an event (not a JSON object, no textual "type").
std::optional<ParsedLine> parse(const QString &line);
// The last tool use of an assistant message, else its last non-empty text, else ignored.
ParsedLine parseAssistantContent(const QList<QJsonObject> &blocks);
// One line naming a "tool_use" block's tool and what it works on.
QString toolUseSummary(const QJsonObject &block);
// Every numeric member of a usage object, fractions truncated.
QMap<QString, qint64> parseUsage(const QJsonValue &value);
// A "result" event as a Finished line.
ParsedLine parseResult(const QJsonObject &event);

} // namespace ClaudeEventParser
} // namespace pellox
