/*
 * Writes JSON-RPC messages as compact JSON bytes and reads one incoming line back into an
 * envelope. Outgoing messages are assembled as a QJsonObject, into which params, results and error
 * data enter through JSONValue::toJson. Incoming text goes through JSONValue::decode and then
 * through small member readers that throw Undecodable. JSONRPCEnvelope::decode turns both kinds of
 * failure into an empty optional, so one wrongly typed member drops the whole line. No state is
 * kept between calls.
 */
#include "MCPKit/JSONRPC.h"

#include "Support/Error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Keeps the kind of the id: a number is written as a number and a string as a string, so the
// server can match the answer to its request.
QJsonValue idJson(const JSONRPCId &id)
{
    if (const auto *number = std::get_if<qint64>(&id))
        return QJsonValue(*number);
    return QJsonValue(std::get<QString>(id));
}

// A JSON number that is a whole 64-bit integer; 1.5 or 1e300 is none.
std::optional<qint64> integerOf(const JSONValue &value)
{
    const double *number = value.asNumber();
    // 9.2e18 lies just below 2^63 (about 9.223e18), so the cast below cannot overflow.
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number
        || std::fabs(*number) > 9.2e18)
        return std::nullopt;
    return qint64(*number);
}

// Thrown by the member readers and caught in JSONRPCEnvelope::decode; it never leaves this file.
struct Undecodable {};

// Present and not null, else none.
std::optional<JSONValue> member(const JSONValue::Object &object, const QString &key)
{
    const auto found = object.find(key);
    // Treating null as absent lets a reply carry "error": null beside its result without reading
    // as a failure.
    if (found == object.end() || found->isNull())
        return std::nullopt;
    return *found;
}

std::optional<QString> stringMember(const JSONValue::Object &object, const QString &key)
{
    const auto value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->asString())
        throw Undecodable{};
    return *value->asString();
}

JSONRPCError errorFrom(const JSONValue &value)
{
    const JSONValue::Object *object = value.asObject();
    if (!object)
        throw Undecodable{};
    const auto code = member(*object, u"code"_s);
    const auto integer = code ? integerOf(*code) : std::nullopt;
    const auto message = stringMember(*object, u"message"_s);
    // Both code and message are required; an error object with only one of them makes the whole
    // line undecodable.
    if (!integer || !message)
        throw Undecodable{};
    return {.code = *integer, .message = *message, .data = member(*object, u"data"_s)};
}

} // namespace

QByteArray JSONRPCRequest::encode() const
{
    QJsonObject object{{u"jsonrpc"_s, jsonrpc}, {u"id"_s, id}, {u"method"_s, method}};
    if (params)
        object.insert(u"params"_s, params->toJson());
    return compact(object);
}

QByteArray JSONRPCNotification::encode() const
{
    QJsonObject object{{u"jsonrpc"_s, jsonrpc}, {u"method"_s, method}};
    if (params)
        object.insert(u"params"_s, params->toJson());
    return compact(object);
}

QString JSONRPCError::description() const
{
    return u"MCP error "_s + QString::number(code) + u": "_s + message;
}

QByteArray JSONRPCResponse::encode() const
{
    QJsonObject object{{u"jsonrpc"_s, jsonrpc}, {u"id"_s, idJson(id)}};
    // A set error wins: the result is then left out, so a response never carries both.
    if (error) {
        QJsonObject errorObject{{u"code"_s, error->code}, {u"message"_s, error->message}};
        if (error->data)
            errorObject.insert(u"data"_s, error->data->toJson());
        object.insert(u"error"_s, errorObject);
    } else {
        object.insert(u"result"_s, result.toJson());
    }
    return compact(object);
}

std::optional<JSONRPCEnvelope> JSONRPCEnvelope::decode(QByteArrayView line)
{
    JSONValue value;
    try {
        value = JSONValue::decode(line);
    } catch (const DecodeError &) {
        return std::nullopt;
    }
    const JSONValue::Object *object = value.asObject();
    if (!object)
        return std::nullopt;
    try {
        JSONRPCEnvelope envelope{
            .jsonrpc = stringMember(*object, u"jsonrpc"_s),
            .method = stringMember(*object, u"method"_s),
            .result = member(*object, u"result"_s),
            .params = member(*object, u"params"_s),
        };
        // An id of 7 is kept as an integer and "7" as text; 7.5 or true rejects the line rather
        // than passing it on as a message without an id.
        if (const auto id = member(*object, u"id"_s)) {
            if (const QString *text = id->asString())
                envelope.id = *text;
            else if (const auto integer = integerOf(*id))
                envelope.id = *integer;
            else
                return std::nullopt;
        }
        if (const auto error = member(*object, u"error"_s))
            envelope.error = errorFrom(*error);
        return envelope;
    } catch (const Undecodable &) {
        return std::nullopt;
    }
}

JSONValue JSONRPC::parse(const QString &text)
{
    if (!text.isEmpty()) {
        try {
            return JSONValue::decode(text.toUtf8());
        } catch (const DecodeError &) {
        }
    }
    return JSONValue::object({});
}

} // namespace pellox
