#pragma once

#include "Support/FieldValue.h"

#include <QJsonObject>
#include <QString>

namespace pellox {

// A tool call that a model asked for. `id` is the call's identity, as the
// back-end gave it or as the system assigned it; `argumentsJSON` is the JSON
// text exactly as the model wrote it, kept unparsed (and stored as a string).
struct ToolCallRequest {
    QString id;
    QString name;
    QString argumentsJSON;
    // Members this version does not know (written by a newer one), as read;
    // written back unchanged so that a save here loses nothing.
    QJsonObject unknownMembers{};

    QJsonObject toJson() const;
    // Throws DecodeError when a key is missing or not a string.
    static ToolCallRequest fromJson(const QJsonObject &object);
    // The decoder, over Qt's JSON or a parsed document alike.
    static ToolCallRequest fromJson(const FieldValue &object);

    friend bool operator==(const ToolCallRequest &a, const ToolCallRequest &b);
};

} // namespace pellox
