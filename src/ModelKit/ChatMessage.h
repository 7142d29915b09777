#pragma once

#include "ModelKit/ToolCallRequest.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// One message of a conversation; the conversation history is stored in
// session files in this record's JSON form, which must stay readable.
struct ChatMessage {
    enum class Role {
        system,
        user,
        assistant,
        tool,
    };

    Role role = Role::user;
    // May be empty, e.g. an assistant message that only calls tools.
    QString content;
    // On a tool message: the id of the call it answers.
    std::optional<QString> toolCallID;
    // On an assistant message: the calls in the order the model emitted them.
    // Present-but-empty differs from absent and survives a round trip.
    std::optional<QList<ToolCallRequest>> toolCalls;
    // Attached images as "data:image/...;base64," URLs.
    std::optional<QStringList> imageDataURLs;

    QJsonObject toJson() const;
    // Throws DecodeError for a missing or unknown role, missing content, a
    // malformed tool call, or a member of the wrong type.
    static ChatMessage fromJson(const QJsonObject &object);

    friend bool operator==(const ChatMessage &a, const ChatMessage &b);
};

// The role's raw value: "system", "user", "assistant" or "tool".
QString toString(ChatMessage::Role role);
// The role with exactly that raw value, else none.
std::optional<ChatMessage::Role> chatRoleFromRawValue(const QString &rawValue);

} // namespace pellox
