#pragma once

#include <QJsonObject>
#include <QString>

namespace pellox {

// A tool as offered to a model. The parameters' JSON Schema is kept as JSON
// text, not as a parsed value, and stored as a string.
struct ToolSpec {
    QString name;
    QString description;
    QString parametersJSONSchema;

    QJsonObject toJson() const;
    // Throws DecodeError when a key is missing or not a string.
    static ToolSpec fromJson(const QJsonObject &object);

    friend bool operator==(const ToolSpec &a, const ToolSpec &b);
};

} // namespace pellox
