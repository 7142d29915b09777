#pragma once

#include "ModelKit/ChatMessage.h"
#include "ModelKit/ToolCallRequest.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The turn's guards against unusable tool calls: normalising a reply's calls
// through the model layer's sanitizer, the corrective text for a call that
// arrives with empty arguments, and the note on a call that failed the same
// way before. Pure functions; every parse failure has a fixed fallback.
namespace pellox::ToolCallRepair {

// The tool name, "|" and the arguments text exactly as the call stands: two
// calls share one only when their texts are identical character for character.
QString callSignature(const QString &toolName, const QString &argumentsJSON);
QString callSignature(const ToolCallRequest &call);

// The calls with names and arguments as the sanitizer repairs them (ids
// kept). A call the sanitizer cannot place stays as it is, and so does one
// whose repair changed nothing of substance: the model's own argument text
// survives, key order and spacing included.
QList<ToolCallRequest> normalizeCalls(const QList<ToolCallRequest> &calls, const QSet<QString> &availableTools);

// Both texts are JSON objects equal as values (key order, spacing and the
// spelling of numbers aside).
bool jsonArgsEqual(const QString &a, const QString &b);
// Blank, "{}", or an object without keys. Text that does not parse is not empty.
bool argumentsAreEmpty(const QString &argumentsJSON);
// The schema has a non-empty "required" list or a positive "minProperties".
bool schemaRequiresInput(const QString &schema);
// A one-line example object of the parameters, {"path": "…", "limit": 123};
// empty when the schema names none.
QString schemaExampleSkeleton(const QString &schema);
// "path (string), limit (integer)"; empty when the schema names none.
QString schemaRequiredParameterHint(const QString &schema);
// 1st, 2nd, 3rd, 4th, 11th, 21st, 111th.
QString ordinal(int n);
// The corrective text for the `attempt`th empty call of a tool in one turn,
// sterner each time; none when the schema asks for no input.
std::optional<QString> emptyArgumentsRepair(const QString &toolName, const QString &schema, int attempt);
// Appended after two line breaks to the text of a call that failed the same way before.
const QString &repeatedFailureNote();
// What the empty-reply narrator is told: the user's request and the last
// progress the model reported, one line each; empty when neither is known.
QString blankNoteContext(const QList<ChatMessage> &messages, const QString &userMessage);

// What one turn remembers of failed and repaired calls; made empty when the
// turn starts and dropped with it.
struct TurnState {
    QSet<QString> turnFailedSignatures{};
    QHash<QString, int> emptyArgumentAttempts{}; // repairs given per tool name

    // The empty-arguments guard for a call of a known tool (before approval):
    // the text that answers the call in place of running it, the
    // repeated-failure note included; none when the call is to run. A repair
    // counts against the tool and enters the call's signature. The caller
    // counts it as one failed and one recoverable call.
    std::optional<QString> repairEmptyArguments(const ToolCallRequest &call, const QString &schema);
    // The text of a failed call with the note appended when the identical call
    // already failed this turn; the call's signature is remembered either way.
    // Not for denials or unknown tools, which never enter the set.
    QString noteFailure(const QString &signature, const QString &text);
};

} // namespace pellox::ToolCallRepair
