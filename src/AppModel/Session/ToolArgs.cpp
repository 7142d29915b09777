/*
 * Decodes the JSON arguments of tool calls into typed values, all or nothing: the text must parse
 * as an object and each required member must be a string. Other members are ignored.
 */
#include "AppModel/Session/CodeArgs.h"
#include "AppModel/Session/WriteArgs.h"
#include "Support/JsonParse.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pellox {

namespace {

std::optional<QString> stringMember(const QJsonObject &object, QLatin1StringView key)
{
    // A missing key yields an undefined value, which fails the string test just as a number or
    // null does.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<WriteArgs> WriteArgs::decode(const QString &argumentsJSON)
{
    const auto object = JsonParse::object(argumentsJSON);
    if (!object)
        return std::nullopt;
    auto path = stringMember(*object, QLatin1StringView("path"));
    auto content = stringMember(*object, QLatin1StringView("content"));
    // An empty string counts as present: {"path":"a.txt","content":""} decodes, {"path":"a.txt"}
    // does not.
    if (!path || !content)
        return std::nullopt;
    return WriteArgs{std::move(*path), std::move(*content)};
}

std::optional<CodeArgs> CodeArgs::decode(const QString &argumentsJSON)
{
    const auto object = JsonParse::object(argumentsJSON);
    if (!object)
        return std::nullopt;
    auto code = stringMember(*object, QLatin1StringView("code"));
    if (!code)
        return std::nullopt;
    return CodeArgs{std::move(*code)};
}

} // namespace pellox
