#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace pellox::JsonParse {

// The JSON object a text holds (a tool call's arguments, a line of output);
// none for anything else: not JSON, or JSON that is no object.
inline std::optional<QJsonObject> object(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace pellox::JsonParse
