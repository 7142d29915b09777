/*
 * Repairs tool calls that a model got wrong and words the messages that tell it how to go on.
 * normalizeCalls() rewrites calls through the sanitizer, while the schema helpers turn a tool's
 * JSON schema into hints that emptyArgumentsRepair() builds into its messages. The free functions
 * keep no changing state; TurnState holds the attempts counted per tool and the signatures of
 * failed calls, and repairEmptyArguments() passes its text through noteFailure() so that an exact
 * repeat is pointed out.
 */
#include "AgentCore/ToolCallRepair.h"

#include "ModelKit/ToolSanitizer.h"
#include "Support/JsonParse.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox::ToolCallRepair {

namespace {

// The parameters the schema asks for: "required" when it is a non-empty list
// of names (in its order), else every property in sorted order; none without
// a "properties" object.
QStringList parameterNames(const QJsonObject &schema)
{
    // Checked first, so even a filled "required" list yields nothing when "properties" is missing
    // or is not an object.
    if (!schema.value(u"properties"_s).isObject())
        return {};
    const QJsonValue required = schema.value(u"required"_s);
    if (required.isArray() && !required.toArray().isEmpty()) {
        const QJsonArray list = required.toArray();
        // One entry that is not text discards the whole list: ["path", 3] falls through to all the
        // property names below.
        const bool allNames = std::all_of(list.begin(), list.end(), [](const QJsonValue &v) { return v.isString(); });
        if (allNames) {
            QStringList names;
            for (const QJsonValue &name : list)
                names.append(name.toString());
            return names;
        }
    }
    QStringList names = schema.value(u"properties"_s).toObject().keys();
    std::sort(names.begin(), names.end());
    return names;
}

// The parameter's "type" when its schema has one as text.
std::optional<QString> parameterType(const QJsonObject &schema, const QString &name)
{
    // Reading a missing key or a value of the wrong kind gives an empty result in Qt, so the chain
    // needs no checks on the way. A type given as a list, such as ["string", "null"], counts as no
    // type.
    const QJsonValue property = schema.value(u"properties"_s).toObject().value(name);
    const QJsonValue type = property.toObject().value(u"type"_s);
    if (!property.isObject() || !type.isString())
        return std::nullopt;
    return type.toString();
}

// An absent type equals none of the names, so it falls through to the bare "…", as an unknown type
// does.
QString placeholder(const std::optional<QString> &type)
{
    if (type == u"string"_s)
        return u"\"…\""_s;
    if (type == u"integer"_s || type == u"number"_s)
        return u"123"_s;
    if (type == u"boolean"_s)
        return u"true"_s;
    if (type == u"array"_s)
        return u"[…]"_s;
    if (type == u"object"_s)
        return u"{…}"_s;
    return u"…"_s;
}

// Trimmed, and cut to `limit` characters plus "…" when longer.
QString clipped(const QString &text, qsizetype limit)
{
    const QString trimmed = text.trimmed();
    // Length is measured in graphemes, so the cut does not split a combined character. The "…"
    // comes on top of the limit: 201 characters with a limit of 200 become 200 plus the mark.
    if (Text::graphemeCount(trimmed) <= limit)
        return trimmed;
    return Text::leftGraphemes(trimmed, limit) + u"…"_s;
}

} // namespace

// Compares as plain text, so the same arguments with different spacing give different signatures.
QString callSignature(const QString &toolName, const QString &argumentsJSON)
{
    return toolName + u'|' + argumentsJSON;
}

QString callSignature(const ToolCallRequest &call)
{
    return callSignature(call.name, call.argumentsJSON);
}

// Keeps the number, order and ids of the calls; just the name and the arguments can change.
QList<ToolCallRequest> normalizeCalls(const QList<ToolCallRequest> &calls, const QSet<QString> &availableTools)
{
    QList<ToolCallRequest> normalized;
    normalized.reserve(calls.size());
    for (const ToolCallRequest &call : calls) {
        const auto repaired = ToolSanitizer::sanitize(call.name, call.argumentsJSON, availableTools);
        // A repair that alters nothing but JSON formatting is dropped in favour of the original
        // call, which keeps its exact text. Arguments that do not parse never compare equal, so
        // their repaired form is taken.
        if (!repaired || (repaired->name == call.name && jsonArgsEqual(repaired->arguments, call.argumentsJSON))) {
            normalized.append(call);
            continue;
        }
        normalized.append({.id = call.id, .name = repaired->name, .argumentsJSON = repaired->arguments});
    }
    return normalized;
}

// Text that is not a JSON object equals nothing, not even itself.
bool jsonArgsEqual(const QString &a, const QString &b)
{
    const auto first = JsonParse::object(a);
    if (!first)
        return false;
    const auto second = JsonParse::object(b);
    return second && *first == *second;
}

// The common spellings are settled without parsing; the parse catches forms such as "{ }". Text
// that fails to parse as an object does not count as empty.
bool argumentsAreEmpty(const QString &argumentsJSON)
{
    const QString trimmed = argumentsJSON.trimmed();
    if (trimmed.isEmpty() || trimmed == u"{}"_s)
        return true;
    const auto object = JsonParse::object(trimmed);
    return object && object->isEmpty();
}

bool schemaRequiresInput(const QString &schema)
{
    const auto object = JsonParse::object(schema);
    if (!object)
        return false;
    const QJsonValue required = object->value(u"required"_s);
    if (required.isArray() && !required.toArray().isEmpty())
        return true;
    // An integer in JSON's terms: a whole number, whatever its spelling.
    const QJsonValue minProperties = object->value(u"minProperties"_s);
    // A value that is not a number reads as 0 here. 1 and 1.0 demand input; 0 and 1.5 do not.
    const double count = minProperties.toDouble();
    return minProperties.isDouble() && count == std::floor(count) && count > 0;
}

// Shows the form of the arguments, not valid JSON in every case: a required string "path" and
// integer "limit" give {"path": "…", "limit": 123}.
QString schemaExampleSkeleton(const QString &schema)
{
    const auto object = JsonParse::object(schema);
    if (!object)
        return {};
    const QStringList names = parameterNames(*object);
    if (names.isEmpty())
        return {};
    QStringList entries;
    for (const QString &name : names)
        entries.append(u'"' + name + u"\": "_s + placeholder(parameterType(*object, name)));
    return u'{' + entries.join(u", "_s) + u'}';
}

QString schemaRequiredParameterHint(const QString &schema)
{
    const auto object = JsonParse::object(schema);
    if (!object)
        return {};
    QStringList items;
    for (const QString &name : parameterNames(*object)) {
        const auto type = parameterType(*object, name);
        items.append(type ? name + u" ("_s + *type + u')' : name);
    }
    return items.join(u", "_s);
}

// 11, 12 and 13 take "th", also within larger numbers: 112 leaves 12 and becomes "112th", while 23
// becomes "23rd".
QString ordinal(int n)
{
    const int lastTwo = std::abs(n % 100);
    const int last = lastTwo % 10;
    QString suffix = u"th"_s;
    if (last == 1 && lastTwo != 11)
        suffix = u"st"_s;
    else if (last == 2 && lastTwo != 12)
        suffix = u"nd"_s;
    else if (last == 3 && lastTwo != 13)
        suffix = u"rd"_s;
    return QString::number(n) + suffix;
}

// The advice escalates with the attempt: fill in the values, then send a smaller call, then give
// up on the tool. Nothing is returned when the schema accepts an empty call.
std::optional<QString> emptyArgumentsRepair(const QString &toolName, const QString &schema, int attempt)
{
    if (!schemaRequiresInput(schema))
        return std::nullopt;
    const QString tool = u'`' + toolName + u'`';
    const QString empty = u"`{}`"_s;
    const QString skeleton = schemaExampleSkeleton(schema);
    const QString shape = skeleton.isEmpty() ? QString() : u" Argument shape: `"_s + skeleton + u"`."_s;

    // Also takes in 0 and negative counts, so the ordinal further down starts at "3rd".
    if (attempt <= 1) {
        const QString parameters = schemaRequiredParameterHint(schema);
        const QString hint = parameters.isEmpty() ? QString() : u"Required parameters: "_s + parameters + u". "_s;
        return tool + u" was called with EMPTY arguments ("_s + empty + u"), so it did nothing. "_s + hint
            + u"Re-issue the "_s + tool
            + u" call now with those values filled in — you already determined them, so put them in the arguments "
              u"object. Never call a tool with empty "_s
            + empty + u" arguments."_s + shape;
    }
    if (attempt == 2) {
        return tool + u" arrived with EMPTY arguments ("_s + empty
            + u") AGAIN — the argument payload is being lost before it reaches the tool, so retrying the identical "
              u"call will keep failing. Re-issue it ONCE, differently: keep the arguments SMALL and FLAT (short "
              u"values, fewest items, omit optional parameters), or split the work into several smaller calls."_s
            + shape;
    }
    // Leaves out the argument shape, since the tool is not to be called again this turn.
    return tool + u" arrived with EMPTY arguments ("_s + empty + u") a "_s + ordinal(attempt)
        + u" time — the argument payload is not getting through on this connection. STOP calling "_s + tool
        + u" for the rest of this turn. Continue the task without it (do the work directly, or use a different "
          u"tool), and note in your final reply that "_s
        + tool + u" was skipped."_s;
}

const QString &repeatedFailureNote()
{
    static const QString note = u"[note] You already made this exact call earlier this turn and it failed the same "
                                u"way. Retrying it verbatim will not help — change the arguments (e.g. fix the path) "
                                u"or take a different approach."_s;
    return note;
}

QString blankNoteContext(const QList<ChatMessage> &messages, const QString &userMessage)
{
    QStringList lines;
    const QString request = clipped(userMessage, 200);
    if (!request.isEmpty())
        lines.append(u"Request: "_s + request);
    // Walks from the newest message backwards and stops at the first assistant message with
    // visible text, passing over blank ones.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role != ChatMessage::Role::assistant || it->content.trimmed().isEmpty())
            continue;
        lines.append(u"Last progress: "_s + clipped(it->content, 240));
        break;
    }
    return lines.join(u'\n');
}

std::optional<QString> TurnState::repairEmptyArguments(const ToolCallRequest &call, const QString &schema)
{
    if (!argumentsAreEmpty(call.argumentsJSON))
        return std::nullopt;
    // This attempt is not counted yet, hence the 1 added; value() gives 0 for a tool not seen
    // before and does not insert it.
    const auto text = emptyArgumentsRepair(call.name, schema, emptyArgumentAttempts.value(call.name) + 1);
    if (!text)
        return std::nullopt;
    // Counted per tool name, and after the check, so tools that accept empty arguments never build
    // up attempts.
    ++emptyArgumentAttempts[call.name];
    return noteFailure(callSignature(call), *text);
}

QString TurnState::noteFailure(const QString &signature, const QString &text)
{
    // Has to be looked up before the insert below, or the first failure would already count as a
    // repeat. "{}" followed by "{ }" has two signatures, so the second gets no note.
    const bool repeated = turnFailedSignatures.contains(signature);
    turnFailedSignatures.insert(signature);
    return repeated ? text + u"\n\n"_s + repeatedFailureNote() : text;
}

} // namespace pellox::ToolCallRepair
