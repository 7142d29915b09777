#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace pellox {

// A tool as offered to a model. The parameters' JSON Schema is kept as JSON
// text, not as a parsed value, and stored as a string.
struct ToolSpec {
    QString name;
    QString description;
    QString parametersJSONSchema;

    // The schema as the request bodies carry it: an object or an array as
    // written; text that parses as neither gives an object schema without
    // properties, so that a faulty tool never fails a request.
    QJsonValue parametersValue() const;

    QJsonObject toJson() const;
    // Throws DecodeError when a key is missing or not a string.
    static ToolSpec fromJson(const QJsonObject &object);

    friend bool operator==(const ToolSpec &a, const ToolSpec &b);
};

} // namespace pellox
