#include "ModelKit/ChatMessage.h"

#include "Support/RecordFields.h"
#include "Support/Error.h"
#include "Support/Text.h"

#include <QJsonArray>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {
constexpr const char *chatMessageRecord = "ChatMessage";
}

QJsonObject ChatMessage::toJson() const
{
    QJsonObject object{
        {u"role"_s, toString(role)},
        {u"content"_s, content},
    };
    if (toolCallID)
        object.insert(u"toolCallID"_s, *toolCallID);
    if (toolCalls) {
        QJsonArray calls;
        for (const ToolCallRequest &call : *toolCalls)
            calls.append(call.toJson());
        object.insert(u"toolCalls"_s, calls);
    }
    if (imageDataURLs)
        object.insert(u"imageDataURLs"_s, QJsonArray::fromStringList(*imageDataURLs));
    if (signedThinking) {
        QJsonArray blocks;
        for (const SignedThinking &block : *signedThinking)
            blocks.append(RecordFields::withUnknownMembers(
                QJsonObject{{u"text"_s, block.text}, {u"signature"_s, block.signature}}, block.unknownMembers));
        object.insert(u"signedThinking"_s, blocks);
    }
    return RecordFields::withUnknownMembers(object, unknownMembers);
}

ChatMessage ChatMessage::fromJson(const QJsonObject &object)
{
    return fromJson(FieldValue(object));
}

ChatMessage ChatMessage::fromJson(const FieldValue &object)
{
    using namespace RecordFields;
    ChatMessage message{
        .role = requiredCase<Role>(object, "role", chatMessageRecord),
        .content = requiredString(object, "content", chatMessageRecord),
        .toolCallID = optionalString(object, "toolCallID", chatMessageRecord),
        .toolCalls = std::nullopt,
        .imageDataURLs = optionalStringList(object, "imageDataURLs", chatMessageRecord),
    };
    if (const auto calls = optionalArray(object, "toolCalls", chatMessageRecord)) {
        message.toolCalls = recordList(*calls, "toolCalls", chatMessageRecord,
                                       [](const FieldValue &call) { return ToolCallRequest::fromJson(call); });
    }
    if (const auto blocks = optionalArray(object, "signedThinking", chatMessageRecord)) {
        message.signedThinking = recordList(*blocks, "signedThinking", chatMessageRecord, [](const FieldValue &block) {
            return SignedThinking{requiredString(block, "text", chatMessageRecord), requiredString(block, "signature", chatMessageRecord),
                                  RecordFields::unknownMembers(block, {"text", "signature"})};
        });
    }
    message.unknownMembers =
        RecordFields::unknownMembers(object, {"role", "content", "toolCallID", "toolCalls", "imageDataURLs", "signedThinking"});
    return message;
}

bool operator==(const ChatMessage &a, const ChatMessage &b)
{
    return a.role == b.role && Text::canonicallyEqual(a.content, b.content)
        && RecordFields::sameText(a.toolCallID, b.toolCallID) && a.toolCalls == b.toolCalls
        && RecordFields::sameTexts(a.imageDataURLs, b.imageDataURLs) && a.signedThinking == b.signedThinking
        && a.unknownMembers == b.unknownMembers;
}

} // namespace pellox
