/*
 * Pins the encoding and decoding of JSON-RPC messages. Outgoing requests, notifications and
 * responses are encoded and read back with Qt's JSON parser, so the order of members does not
 * matter. Incoming lines go through JSONRPCEnvelope::decode, a single type whose optional members
 * tell responses, notifications and server requests apart, and a mistyped member yields no
 * envelope at all. Argument text takes the separate, forgiving path of JSONRPC::parse.
 */
#include "MCPKit/JSONRPC.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// Text that is not a JSON object gives an empty object, so a broken encoding shows up as missing
// keys.
QJsonObject objectOf(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

TEST(JSONRPC, EncodesOneCompactLinePerMessage)
{
    const QByteArray bare = JSONRPCRequest{.id = 7, .method = u"tools/list"_s}.encode();
    EXPECT_FALSE(bare.contains('\n'));
    // QJsonObject::keys() is sorted, hence the alphabetical list. It also shows that unset params
    // are left out and not written as null.
    EXPECT_EQ(objectOf(bare).keys(), (QStringList{u"id"_s, u"jsonrpc"_s, u"method"_s}));
    EXPECT_EQ(objectOf(bare).value(u"id"_s).toInteger(), 7);

    const auto params = JSONValue::object({{u"name"_s, JSONValue::string(u"echo"_s)}});
    const QByteArray call = JSONRPCRequest{.id = 1, .method = u"tools/call"_s, .params = params}.encode();
    EXPECT_EQ(JSONValue::fromJson(objectOf(call).value(u"params"_s)), params);

    const QByteArray note = JSONRPCNotification{.method = u"notifications/initialized"_s}.encode();
    EXPECT_EQ(objectOf(note).keys(), (QStringList{u"jsonrpc"_s, u"method"_s}));

    // A server's string id is echoed back as a string.
    const auto pong = objectOf(JSONRPCResponse{.id = u"srv-1"_s, .result = JSONValue::object({})}.encode());
    EXPECT_EQ(pong.value(u"id"_s).toString(), u"srv-1"_s);
    EXPECT_TRUE(pong.value(u"result"_s).isObject());
    // The cast selects the integer form of the id, which can hold an integer or a string.
    const auto refusal = objectOf(JSONRPCResponse{
        .id = qint64(4), .error = JSONRPCError{.code = -32601, .message = u"Method not found"_s}}.encode());
    EXPECT_EQ(refusal.value(u"error"_s).toObject().value(u"code"_s).toInt(), -32601);
    EXPECT_FALSE(refusal.contains(u"result"_s));
}

TEST(JSONRPC, DecodesEnvelopesStrictlyPerMember)
{
    const auto response = JSONRPCEnvelope::decode(R"({"id":1,"result":{}})");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->id, JSONRPCId(qint64(1)));
    EXPECT_EQ(response->result, JSONValue::object({}));
    // A message without "jsonrpc" is accepted; the member is simply unset.
    EXPECT_FALSE(response->method || response->jsonrpc || response->error || response->params);

    const auto failed = JSONRPCEnvelope::decode(R"({"id":2,"error":{"code":-32602,"message":"bad"}})");
    ASSERT_TRUE(failed && failed->error);
    EXPECT_EQ(failed->error->description(), u"MCP error -32602: bad"_s);

    const auto nullResult = JSONRPCEnvelope::decode(R"({"id":3,"result":null})");
    ASSERT_TRUE(nullResult);
    // A null result reads as no result, so this response carries an id and nothing else.
    EXPECT_FALSE(nullResult->result);

    const auto nullId = JSONRPCEnvelope::decode(R"({"id":null,"error":{"code":1,"message":"m"}})");
    ASSERT_TRUE(nullId);
    // An error with a null id still decodes, with the id left unset.
    EXPECT_FALSE(nullId->id || nullId->method);

    const auto note = JSONRPCEnvelope::decode(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->id);
    EXPECT_EQ(note->method, u"notifications/tools/list_changed"_s);

    // Servers may number their own requests with strings; those are kept to answer.
    const auto serverRequest = JSONRPCEnvelope::decode(R"({"jsonrpc":"2.0","id":"abc","method":"ping"})");
    ASSERT_TRUE(serverRequest);
    EXPECT_EQ(serverRequest->id, JSONRPCId(u"abc"_s));

    // One bad member rejects the whole line: an error without its message, a fractional or boolean
    // id, a numeric method or version. An array or an empty line is refused as well.
    for (const char *line : {R"({"id":2,"error":{"code":-32602}})", R"({"id":1.5,"result":1})",
                             R"({"id":true})", R"({"method":3})", R"({"jsonrpc":2,"id":1})",
                             R"({"id":1,"error":"boom"})", "[1]", "not json", ""}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(JSONRPCEnvelope::decode(QByteArray(line)));
    }
}

TEST(JSONRPC, ParsesArgumentTextLeniently)
{
    // Blank or undecodable text becomes an empty object. Valid JSON is kept as it is, even when it
    // is an array or null, as the checks below show.
    for (const QString &text : {QString(), u"not json"_s, u"   "_s})
        EXPECT_EQ(JSONRPC::parse(text), JSONValue::object({}));
    EXPECT_EQ(JSONRPC::parse(u"[1,2]"_s), JSONValue::array({JSONValue::number(1), JSONValue::number(2)}));
    EXPECT_EQ(JSONRPC::parse(u"null"_s), JSONValue::null());
}
