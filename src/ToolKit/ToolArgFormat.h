#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The rows that the transcript shows for a tool call's arguments: one per
// argument, short values inline beside the key, long or structured ones as blocks.
namespace pellox::ToolArgFormat {

// The top-level JSON object of the text; none for anything else or bad JSON.
std::optional<QJsonObject> parseJSONObject(const QString &text);

// Keys with inline values first, then keys with block values; each group in
// code-point order.
QStringList orderedKeys(const QJsonObject &object);

// A text with a line feed or more than 80 characters, an array or an object.
bool isBlockValue(const QJsonValue &value);

// "null", a text without quotes, integers in decimal, booleans as 1 and 0.
QString scalarString(const QJsonValue &value);

// A text as it stands; arrays and objects as indented JSON with sorted keys.
QString blockString(const QJsonValue &value);

struct Row {
    QString key;   // empty for the raw text of arguments that are not an object
    QString value;
    bool isBlock = false;

    friend bool operator==(const Row &, const Row &) = default;
};

// The display rows in order: none for an empty text or "{}", one raw block for
// text that is not a JSON object.
QList<Row> rows(const QString &argumentsJSON);

} // namespace pellox::ToolArgFormat
