/*
 * Turns one line of Claude's event stream into a ParsedLine and keeps nothing between calls. parse
 * sorts events by "type", passing assistant content to parseAssistantContent and closing results
 * to parseResult. A line that is no event gives none, while an event with an unexpected shape
 * gives Ignored, so a caller can tell the two apart. Missing or mistyped fields lead to fixed
 * fallbacks rather than errors.
 */
#include "ExternalAgentKit/ClaudeEventParser.h"

#include "ExternalAgentKit/EventLine.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace pellox::ClaudeEventParser {

namespace {

ParsedLine ignored()
{
    return {ParsedLine::Ignored{}};
}

// The first of `keys` that the input holds (with any value, even a wrong one).
std::optional<QJsonValue> firstPresent(const QJsonObject &input, std::initializer_list<QStringView> keys)
{
    // Presence decides, not type: {"file_path": 5, "notebook_path": "a.ipynb"} yields the 5, which
    // textOr then turns into the fallback.
    for (const QStringView key : keys) {
        if (input.contains(key))
            return input.value(key);
    }
    return std::nullopt;
}

QString textOr(const std::optional<QJsonValue> &value, const QString &fallback)
{
    return value && value->isString() ? value->toString() : fallback;
}

} // namespace

std::optional<ParsedLine> parse(const QString &line)
{
    const auto event = EventLine::object(line);
    if (!event)
        return std::nullopt;
    const QJsonValue type = event->value(u"type");
    if (!type.isString())
        return std::nullopt;

    const QString kind = type.toString();
    if (kind == u"system") {
        // A missing subtype reads as undefined, which differs from "init", so it is ignored too.
        if (event->value(u"subtype") != QJsonValue(u"init"_s))
            return ignored();
        const QJsonValue id = event->value(u"session_id");
        // A start without a textual id is still reported, with no id.
        return ParsedLine{ParsedLine::Started{.id = id.isString() ? std::optional(id.toString()) : std::nullopt}};
    }
    if (kind == u"assistant") {
        const QJsonValue message = event->value(u"message");
        const QJsonValue content = message.toObject().value(u"content");
        if (!message.isObject() || !content.isArray())
            return ignored();
        QList<QJsonObject> blocks;
        for (const QJsonValue &block : content.toArray()) {
            // One element that is not an object drops the whole message, including blocks already
            // collected.
            if (!block.isObject())
                return ignored();
            blocks.append(block.toObject());
        }
        return parseAssistantContent(blocks);
    }
    if (kind == u"result")
        return parseResult(*event);
    return ignored();
}

ParsedLine parseAssistantContent(const QList<QJsonObject> &blocks)
{
    std::optional<QString> message;
    std::optional<QString> tool;
    for (const QJsonObject &block : blocks) {
        const QJsonValue type = block.value(u"type");
        if (type == QJsonValue(u"text"_s)) {
            const QJsonValue text = block.value(u"text");
            // Later blocks overwrite earlier ones, but an empty text does not: "a", "", "b" gives
            // "b", and "a", "" gives "a".
            if (text.isString() && !text.toString().isEmpty())
                message = text.toString();
        } else if (type == QJsonValue(u"tool_use"_s)) {
            tool = toolUseSummary(block);
        }
    }
    // A message that also uses a tool is reported as the tool use.
    if (tool)
        return {ParsedLine::Activity{.kind = ExternalAgentActivityKind::command, .text = *tool}};
    if (message)
        return {ParsedLine::Activity{.kind = ExternalAgentActivityKind::message, .text = *message}};
    return ignored();
}

QString toolUseSummary(const QJsonObject &block)
{
    const QJsonValue nameValue = block.value(u"name");
    const QString name = nameValue.isString() ? nameValue.toString() : u"tool"_s;
    // toObject gives an empty object when "input" is missing or no object, so the placeholders
    // below apply.
    const QJsonObject input = block.value(u"input").toObject();

    if (name == u"Edit" || name == u"Write" || name == u"NotebookEdit" || name == u"MultiEdit")
        return name + u' ' + textOr(firstPresent(input, {u"file_path", u"notebook_path"}), u"(file)"_s);
    if (name == u"Bash")
        return u"Bash: "_s + textOr(firstPresent(input, {u"command"}), u"(command)"_s);
    if (name == u"Read" || name == u"Glob" || name == u"Grep") {
        const QString target = textOr(firstPresent(input, {u"file_path", u"pattern", u"query"}), {});
        // With no target the text would end in the separating space, as in "Grep ", hence the
        // trim.
        return EventLine::trimSpacesAndTabs(QString(name + u' ' + target));
    }
    return name;
}

QMap<QString, qint64> parseUsage(const QJsonValue &value)
{
    return EventLine::counters(value);
}

ParsedLine parseResult(const QJsonObject &event)
{
    // Only a literal true marks failure; a missing "is_error" or the string "true" counts as
    // success.
    ParsedLine::Finished finished{.success = event.value(u"is_error") != QJsonValue(true)};
    const QJsonValue result = event.value(u"result");
    finished.finalMessage = result.isString() ? result.toString() : QString();
    const QJsonArray errors = event.value(u"errors").toArray();
    // all_of is true for an empty array, so emptiness is tested separately below.
    const bool allTexts = std::all_of(errors.begin(), errors.end(), [](const QJsonValue &error) { return error.isString(); });
    // The errors only stand in for a missing result text: ["a", "b"] becomes "a; b", while a list
    // with any element that is not text is left out entirely.
    if (finished.finalMessage.isEmpty() && !errors.isEmpty() && allTexts) {
        QStringList texts;
        for (const QJsonValue &error : errors)
            texts.append(error.toString());
        finished.finalMessage = texts.join(u"; "_s);
    }
    // Usage is read for failed results as well.
    finished.usage = parseUsage(event.value(u"usage"));
    return {finished};
}

} // namespace pellox::ClaudeEventParser
