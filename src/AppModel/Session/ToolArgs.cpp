#include "AppModel/Session/CodeArgs.h"
#include "AppModel/Session/WriteArgs.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pellox {

namespace {

std::optional<QJsonObject> argumentsObject(const QString &argumentsJSON)
{
    const QJsonDocument document = QJsonDocument::fromJson(argumentsJSON.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> stringMember(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<WriteArgs> WriteArgs::decode(const QString &argumentsJSON)
{
    const auto object = argumentsObject(argumentsJSON);
    if (!object)
        return std::nullopt;
    auto path = stringMember(*object, QLatin1StringView("path"));
    auto content = stringMember(*object, QLatin1StringView("content"));
    if (!path || !content)
        return std::nullopt;
    return WriteArgs{std::move(*path), std::move(*content)};
}

std::optional<CodeArgs> CodeArgs::decode(const QString &argumentsJSON)
{
    const auto object = argumentsObject(argumentsJSON);
    if (!object)
        return std::nullopt;
    auto code = stringMember(*object, QLatin1StringView("code"));
    if (!code)
        return std::nullopt;
    return CodeArgs{std::move(*code)};
}

} // namespace pellox
