#pragma once

#include "ModelKit/ToolCallRequest.h"
#include "Support/FieldValue.h"
#include "Support/RawValue.h"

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
    std::optional<QString> toolCallID{};
    // On an assistant message: the calls in the order the model emitted them.
    // Present-but-empty differs from absent and survives a round trip.
    std::optional<QList<ToolCallRequest>> toolCalls{};
    // Attached images as "data:image/...;base64," URLs.
    std::optional<QStringList> imageDataURLs{};

    // A block of an assistant's thinking with the seal its service put on it.
    // A service that checks its own thinking (Anthropic's, in a tool loop
    // with thinking on) must get it back verbatim, so it is kept byte for byte.
    struct SignedThinking {
        QString text;
        QString signature;
        // Members a newer version wrote, kept as read.
        QJsonObject unknownMembers{};

        friend bool operator==(const SignedThinking &, const SignedThinking &) = default;
    };
    // On an assistant message: its sealed thinking blocks, in order.
    std::optional<QList<SignedThinking>> signedThinking{};
    // Members this version does not know (written by a newer one), as read;
    // written back unchanged so that a save here loses nothing.
    QJsonObject unknownMembers{};

    QJsonObject toJson() const;
    // Throws DecodeError for a missing or unknown role, missing content, a
    // malformed tool call, or a member of the wrong type.
    static ChatMessage fromJson(const QJsonObject &object);
    // The decoder, over Qt's JSON or a parsed document alike.
    static ChatMessage fromJson(const FieldValue &object);

    friend bool operator==(const ChatMessage &a, const ChatMessage &b);
};

// The roles' raw values.
constexpr CaseTexts<ChatMessage::Role, 4> rawValues(ChatMessage::Role)
{
    return {{
        {ChatMessage::Role::system, u"system"},
        {ChatMessage::Role::user, u"user"},
        {ChatMessage::Role::assistant, u"assistant"},
        {ChatMessage::Role::tool, u"tool"},
    }};
}

// The role with exactly that raw value, else none.
inline std::optional<ChatMessage::Role> chatRoleFromRawValue(QStringView rawValue)
{
    return RawValue::find<ChatMessage::Role>(rawValue);
}

} // namespace pellox
