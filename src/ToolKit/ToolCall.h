#pragma once

#include <QJsonObject>
#include <QString>

namespace pellox {

// One tool call as the session events report it; `id` identifies it.
struct ToolCall {
    QString id;
    QString name;
    QString argumentsJSON;

    QJsonObject toJson() const;
    // Throws DecodeError when a key is missing or not a string.
    static ToolCall fromJson(const QJsonObject &object);

    friend bool operator==(const ToolCall &a, const ToolCall &b);
};

} // namespace pellox
