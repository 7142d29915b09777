/*
 * Turns one line of Codex's event stream into a ParsedLine without keeping state between calls.
 * parse dispatches on the event's "type": completed items go through parseItem, and failures
 * through errorMessage and isReconnectNotice. Lines that are no events give none, and events of
 * other types give Ignored. Absent or mistyped fields are replaced by fixed texts, so a completed
 * item still yields an activity.
 */
#include "ExternalAgentKit/CodexEventParser.h"

#include "ExternalAgentKit/EventLine.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellox::CodexEventParser {

namespace {

ParsedLine activity(ExternalAgentActivityKind kind, QString text)
{
    return {ParsedLine::Activity{.kind = kind, .text = std::move(text)}};
}

// None covers both a missing key and a value that is not text, which lets callers add a default
// with value_or. An empty string counts as text.
std::optional<QString> textMember(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QString errorMessage(const QJsonObject &event)
{
    // A nested "error" object without a textual message falls through to the event's own
    // "message", and then to the fixed text.
    if (const QJsonValue error = event.value(u"error"); error.isObject()) {
        if (const auto message = textMember(error.toObject(), u"message"))
            return *message;
    }
    return textMember(event, u"message").value_or(u"turn failed"_s);
}

QString fileChanges(const QJsonValue &changes)
{
    // Only an array whose every element is an object counts.
    const QJsonArray list = changes.toArray();
    const bool allObjects = std::all_of(list.begin(), list.end(), [](const QJsonValue &change) { return change.isObject(); });
    QStringList entries;
    // A mixed array is treated as empty, so it ends as "(files changed)" instead of a partial
    // list.
    for (const QJsonValue &change : allObjects ? list : QJsonArray()) {
        const QJsonObject entry = change.toObject();
        const auto path = textMember(entry, u"path");
        if (!path)
            continue;
        // For example, {"path": "a.swift", "kind": "add"} and {"path": "b.swift"} give "add
        // a.swift, update b.swift". Entries without a path were skipped above.
        entries.append(textMember(entry, u"kind").value_or(u"update"_s) + u' ' + *path);
    }
    return entries.isEmpty() ? u"(files changed)"_s : entries.join(u", "_s);
}

} // namespace

bool isReconnectNotice(const QString &message)
{
    // Anchored at the start only: "Reconnecting... 2/5 (timeout)" matches, but the same words
    // after other text do not. Being static, the pattern is built once.
    static const QRegularExpression notice(uR"(^\s*Reconnecting\.\.\.\s*\d+\s*/\s*\d+)"_s);
    return notice.match(message).hasMatch();
}

std::optional<ParsedLine> parse(const QString &line)
{
    const auto event = EventLine::object(line);
    if (!event)
        return std::nullopt;
    const auto type = textMember(*event, u"type");
    if (!type)
        return std::nullopt;

    if (*type == u"thread.started" || *type == u"session.created") {
        // The key is chosen by presence, so a "thread_id" that is not text gives no id even when
        // "session_id" holds one.
        const QStringView key = event->contains(u"thread_id") ? u"thread_id" : u"session_id";
        return ParsedLine{ParsedLine::ThreadStarted{.id = textMember(*event, key)}};
    }
    if (*type == u"item.completed") {
        const QJsonValue item = event->value(u"item");
        if (!item.isObject())
            return ParsedLine{ParsedLine::Ignored{}};
        return parseItem(item.toObject());
    }
    if (*type == u"turn.completed")
        return ParsedLine{ParsedLine::Usage{.counts = EventLine::counters(event->value(u"usage"))}};
    if (*type == u"turn.failed" || *type == u"error") {
        QString message = errorMessage(*event);
        // The notice is honoured for "error" alone; a "turn.failed" with the same words is still a
        // failure. The message is moved only on the path that returns, so it is intact below.
        if (*type == u"error" && isReconnectNotice(message))
            return activity(ExternalAgentActivityKind::other, std::move(message));
        return ParsedLine{ParsedLine::TurnFailed{.message = std::move(message)}};
    }
    return ParsedLine{ParsedLine::Ignored{}};
}

ParsedLine parseItem(const QJsonObject &item)
{
    // "item_type" is consulted only when "type" is absent; a "type" that is not text becomes
    // "unknown".
    const QJsonValue typeValue = item.contains(u"type") ? item.value(u"type") : item.value(u"item_type");
    const QString type = typeValue.isString() ? typeValue.toString() : u"unknown"_s;
    const std::optional<QString> text = textMember(item, u"text");

    if (type == u"agent_message")
        return activity(ExternalAgentActivityKind::message, text.value_or(QString()));
    if (type == u"reasoning")
        return activity(ExternalAgentActivityKind::reasoning, text.value_or(QString()));
    if (type == u"command_execution") {
        QString summary = textMember(item, u"command").value_or(u"(command)"_s);
        // Zero or a missing code adds nothing; "make" with code 2 reads "make (exit 2)".
        if (const auto exitCode = intValue(item.value(u"exit_code")); exitCode && *exitCode != 0)
            summary += u" (exit "_s + QString::number(*exitCode) + u')';
        return activity(ExternalAgentActivityKind::command, summary);
    }
    if (type == u"file_change")
        return activity(ExternalAgentActivityKind::fileChange, fileChanges(item.value(u"changes")));
    if (type == u"error")
        return activity(ExternalAgentActivityKind::other, u"error: "_s + text.value_or(u"unknown"_s));
    // An unlisted item type still shows up, by its text or else by its type name.
    return activity(ExternalAgentActivityKind::other, text.value_or(type));
}

std::optional<qint64> intValue(const QJsonValue &value)
{
    return EventLine::integer(value);
}

} // namespace pellox::CodexEventParser
