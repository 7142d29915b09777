/*
 * Turns the JSON text of a tool call's arguments into rows for display. rows() parses the text,
 * orders the keys, and lets isBlockValue choose between blockString and scalarString for each
 * value. Those two call each other without looping: blockString passes on only what is neither
 * text, array nor object, and scalarString passes on only arrays and objects. No state is kept
 * between calls.
 */
#include "ToolKit/ToolArgFormat.h"

#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>

namespace pellox::ToolArgFormat {

namespace {
constexpr qsizetype kInlineCharacterLimit = 80;
}

std::optional<QJsonObject> parseJSONObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool isBlockValue(const QJsonValue &value)
{
    if (value.isArray() || value.isObject())
        return true;
    if (!value.isString())
        return false;
    const QString text = value.toString();
    // The limit is inclusive: 80 graphemes without a line feed stay inline, 81 make a block.
    return text.contains(QLatin1Char('\n')) || Text::graphemeCount(text) > kInlineCharacterLimit;
}

QStringList orderedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    // QString's operator< compares UTF-16 units, which misorders characters beyond
    // the Basic Multilingual Plane; compare code points.
    const auto codePointLess = [](const QString &a, const QString &b) {
        const auto ua = a.toUcs4();
        const auto ub = b.toUcs4();
        return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
    };
    // The group decides first and the name only within a group, so {"b":1,"a":[2],"c":3} gives b,
    // c, a.
    std::stable_sort(keys.begin(), keys.end(), [&](const QString &a, const QString &b) {
        const bool blockA = isBlockValue(object.value(a));
        const bool blockB = isBlockValue(object.value(b));
        if (blockA != blockB)
            return !blockA;
        return codePointLess(a, b);
    });
    return keys;
}

QString scalarString(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // toInteger falls back to 0 for a number that is no qint64, so 0 is ambiguous and the next
        // test settles it: 2.5 goes on to the shortest decimal form, 0 prints here, and negative
        // zero goes on so that its sign is kept.
        const qint64 whole = value.toInteger(0);
        if (whole != 0 || (number == 0 && !std::signbit(number)))
            return QString::number(whole);
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
    case QJsonValue::Object:
        return blockString(value);
    }
    return {};
}

QString blockString(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    QByteArray json;
    if (value.isArray())
        json = QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    else if (value.isObject())
        json = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    else
        return scalarString(value);
    // Indented output ends in a line feed, which would show as an empty last line.
    if (json.endsWith('\n'))
        json.chop(1);
    return QString::fromUtf8(json);
}

QList<Row> rows(const QString &argumentsJSON)
{
    const auto object = parseJSONObject(argumentsJSON);
    if (object && !object->isEmpty()) {
        QList<Row> result;
        for (const QString &key : orderedKeys(*object)) {
            const QJsonValue value = object->value(key);
            const bool block = isBlockValue(value);
            result.append(Row{key, block ? blockString(value) : scalarString(value), block});
        }
        return result;
    }
    // Compared as text: "{ }" parses to an empty object too, yet becomes a raw block.
    if (argumentsJSON.isEmpty() || argumentsJSON == QLatin1String("{}"))
        return {};
    return {Row{QString(), argumentsJSON, true}};
}

} // namespace pellox::ToolArgFormat
