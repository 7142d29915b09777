/*
 * Pins the stored JSON form of chat messages and the meaning of their equality. The table pairs
 * each stored text with the message it stands for and hands both to expectRoundTrip. Further tests
 * cover null, missing and unknown keys, and tool arguments that travel as text inside a string.
 * The equality test keeps absent and empty fields apart, as the JSON form does, but treats
 * differently composed Unicode text as the same.
 */
#include "ModelKit/ChatMessage.h"
#include "support/RoundTrip.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::expectRoundTrip;
using pellox::test::jsonObject;

namespace {

// Shared by the round-trip and equality tests. The arguments are themselves JSON text, so in the
// stored form their quotes appear escaped, as in {\"path\":\"a.txt\"}.
const ToolCallRequest readCall{u"call_1"_s, u"read_file"_s, uR"({"path":"a.txt"})"_s};

} // namespace

TEST(ChatMessageJson, RoundTripsTheStoredForms)
{
    struct Case {
        const char *json;
        ChatMessage message;
    };
    // Absent and empty are two stored forms: a row without "toolCalls" stands for nullopt, and
    // "toolCalls":[] for a list with no entries. A writer that dropped empty lists would lose that
    // difference. SignedThinking is filled with the text first and the signature second, although
    // the JSON has the keys the other way round, so swapping the two fields would still compile
    // and yet mix them up.
    const std::vector<Case> cases{
        {R"({"content":"hello","role":"user"})", {.role = ChatMessage::Role::user, .content = u"hello"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt}},
        {R"({"content":"You are helpful.","role":"system"})", {.role = ChatMessage::Role::system, .content = u"You are helpful."_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt}},
        {R"({"content":"","role":"assistant","toolCalls":[)"
         R"({"argumentsJSON":"{\"path\":\"a.txt\"}","id":"call_1","name":"read_file"},)"
         R"({"argumentsJSON":"{}","id":"call_2","name":"list_files"}]})",
         {.role = ChatMessage::Role::assistant, .content = u""_s, .toolCallID = std::nullopt, .toolCalls = QList<ToolCallRequest>{readCall, {u"call_2"_s, u"list_files"_s, u"{}"_s}}, .imageDataURLs = std::nullopt}},
        {R"({"content":"","role":"assistant","toolCalls":[]})",
         {.role = ChatMessage::Role::assistant, .content = u""_s, .toolCallID = std::nullopt, .toolCalls = QList<ToolCallRequest>{}, .imageDataURLs = std::nullopt}},
        {R"({"content":"file text","role":"tool","toolCallID":"call_1"})",
         {.role = ChatMessage::Role::tool, .content = u"file text"_s, .toolCallID = u"call_1"_s, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt}},
        {R"({"content":"what is this?","imageDataURLs":["data:image/png;base64,iVBORw0KGgo=","data:image/jpeg;base64,/9j/"],"role":"user"})",
         {.role = ChatMessage::Role::user, .content = u"what is this?"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = QStringList{u"data:image/png;base64,iVBORw0KGgo="_s, u"data:image/jpeg;base64,/9j/"_s}}},
        {R"({"content":"ünïcödé ✓ 🚀","role":"assistant"})", {.role = ChatMessage::Role::assistant, .content = u"ünïcödé ✓ 🚀"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt}},
        {R"({"content":"","role":"assistant","signedThinking":[{"signature":"EqQB","text":"925 ÷ 5"},{"signature":"Cg==","text":""}],"toolCalls":[]})",
         {.role = ChatMessage::Role::assistant, .content = u""_s, .toolCallID = std::nullopt, .toolCalls = QList<ToolCallRequest>{}, .imageDataURLs = std::nullopt,
          .signedThinking = QList<ChatMessage::SignedThinking>{{u"925 ÷ 5"_s, u"EqQB"_s}, {u""_s, u"Cg=="_s}}}},
    };
    for (const auto &c : cases)
        expectRoundTrip(c.json, c.message);
}

// Unknown keys (a newer version's) take no part in the message's meaning and
// are kept as written, so that a save gives them back.
TEST(ChatMessageJson, ReadsNullAndMissingOptionalsAsAbsentAndKeepsUnknownKeysAsWritten)
{
    const ChatMessage expected{.role = ChatMessage::Role::tool, .content = u"ok"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt};
    // The first text spells the optionals out as null; the second leaves them out and adds two
    // keys the message does not know.
    for (const char *json : {
             R"({"role":"tool","content":"ok","toolCallID":null,"toolCalls":null,"imageDataURLs":null})",
             R"({"role":"tool","content":"ok","reasoning":"kept elsewhere","extra":{"a":[1,2]}})",
         }) {
        ChatMessage message = ChatMessage::fromJson(jsonObject(json));
        // Copied before it is cleared below, since the last check still needs it. The two texts
        // are written back differently: the nulls are dropped, so that text must equal the JSON of
        // the expected message, while the one with "reasoning" must come back unchanged.
        const QJsonObject unknown = message.unknownMembers;
        // Written back whole: known members as this version writes them, the rest as read.
        EXPECT_EQ(message.toJson(), jsonObject(json).contains(u"reasoning"_s) ? jsonObject(json) : expected.toJson())
            << json;
        // Cleared so that the comparison covers the known members alone.
        message.unknownMembers = {};
        EXPECT_TRUE(message == expected) << json;
        EXPECT_FALSE(message.toolCallID.has_value()) << json;
        EXPECT_FALSE(message.toolCalls.has_value()) << json;
        EXPECT_FALSE(message.imageDataURLs.has_value()) << json;
        // Only the second text has unknown keys. QJsonObject returns its keys sorted, so "extra"
        // comes before "reasoning" although it was written after it.
        if (!unknown.isEmpty())
            EXPECT_EQ(unknown.keys(), (QStringList{u"extra"_s, u"reasoning"_s}));
    }
}

TEST(ChatMessageJson, ArgumentsStayJsonTextInsideAString)
{
    const ChatMessage message{.role = ChatMessage::Role::assistant, .content = u""_s, .toolCallID = std::nullopt, .toolCalls = QList<ToolCallRequest>{{u"c"_s, u"todo"_s, u"{}"_s}}, .imageDataURLs = std::nullopt};
    // The check goes through real bytes because it is about the written text: the arguments must
    // appear as the quoted string "{}" and not as a nested object.
    const QByteArray written = QJsonDocument(message.toJson()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(written.contains(R"("argumentsJSON":"{}")")) << written.constData();
    const ChatMessage read = ChatMessage::fromJson(QJsonDocument::fromJson(written).object());
    // Without this stop, a lost list would make the next line read an empty optional.
    ASSERT_TRUE(read.toolCalls.has_value());
    EXPECT_EQ(read.toolCalls->at(0).argumentsJSON, u"{}"_s);
}

TEST(ChatMessageEquality, DistinguishesAbsentFromEmptyAndComparesTextCanonically)
{
    const ChatMessage plain{.role = ChatMessage::Role::assistant, .content = u"x"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt};
    ChatMessage emptyCalls = plain;
    // An optional that holds an empty list is not equal to one that holds nothing. The same goes
    // for the empty call id below.
    emptyCalls.toolCalls = QList<ToolCallRequest>{};
    EXPECT_FALSE(plain == emptyCalls);

    ChatMessage emptyId = plain;
    emptyId.toolCallID = u""_s;
    EXPECT_FALSE(plain == emptyId);

    // "é" precomposed and as e + combining acute accent are the same text.
    const ChatMessage composed{.role = ChatMessage::Role::user, .content = u"caf\u00e9"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt};
    // The precomposed word has four UTF-16 units and this one five, so a plain QString comparison
    // would call them different.
    const ChatMessage decomposed{.role = ChatMessage::Role::user, .content = u"cafe\u0301"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt};
    EXPECT_TRUE(composed == decomposed);
    // Same text, other role: the lenient text comparison must not hide a difference elsewhere.
    EXPECT_FALSE(composed == (ChatMessage{.role = ChatMessage::Role::assistant, .content = u"caf\u00e9"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt}));

    ChatMessage otherCall = plain;
    otherCall.toolCalls = QList<ToolCallRequest>{readCall};
    // Built as a separate list, so the match below comes from comparing the calls by value.
    ChatMessage sameCall = plain;
    sameCall.toolCalls = QList<ToolCallRequest>{readCall};
    EXPECT_TRUE(otherCall == sameCall);
    // One changed argument string inside one call is enough to make the messages differ.
    sameCall.toolCalls->first().argumentsJSON = u"{}"_s;
    EXPECT_FALSE(otherCall == sameCall);
}
