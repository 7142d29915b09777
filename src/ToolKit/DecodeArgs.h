#pragma once

#include "ToolKit/ToolError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <concepts>
#include <limits>
#include <optional>

namespace pellox {

// Renders the path of keys at which decoding failed: the keys joined with ".",
// a list position as "Index <n>", "?" for the top level.
QString argName(const QStringList &codingPath);

class ArgReader;

// An argument record reads its fields, in declaration order, from an ArgReader:
//
//     struct Args {
//         QString path;
//         std::optional<qint64> limit;
//         static Args decode(const ArgReader &in)
//         {
//             Args args;
//             args.path = in.required<QString>(u"path");
//             args.limit = in.optional<qint64>(u"limit");
//             return args;
//         }
//     };
//
// Keys match the field names exactly; keys the record does not read are ignored.
template<typename T>
concept ArgRecord = requires(const ArgReader &reader) {
    { T::decode(reader) } -> std::same_as<T>;
};

// Readers of one JSON value into one field type; each failure throws
// ToolError::badArguments with the model-readable text.
template<typename T>
struct ArgValue;

class ArgReader {
public:
    ArgReader(QJsonObject object, QStringList codingPath)
        : m_object(std::move(object))
        , m_path(std::move(codingPath))
    {
    }

    // Absent: "missing required argument '<key>'"; null: "missing value for argument '<path>'".
    template<typename T>
    T required(QStringView key) const
    {
        const QString name = key.toString();
        if (!m_object.contains(name))
            missingKey(name);
        const QJsonValue value = m_object.value(name);
        if (value.isNull())
            missingValue(m_path + QStringList{name});
        return ArgValue<T>::read(value, m_path + QStringList{name});
    }

    // Absent and null both read as not given.
    template<typename T>
    std::optional<T> optional(QStringView key) const
    {
        const QString name = key.toString();
        const QJsonValue value = m_object.value(name);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return ArgValue<T>::read(value, m_path + QStringList{name});
    }

    const QJsonObject &object() const { return m_object; }
    const QStringList &codingPath() const { return m_path; }

    [[noreturn]] static void wrongType(const QStringList &path, const char *expected, const QJsonValue &found);
    [[noreturn]] static void missingValue(const QStringList &path);
    [[noreturn]] static void missingKey(const QString &key);
    [[noreturn]] static void malformed(const QString &detail);

private:
    QJsonObject m_object;
    QStringList m_path;
};

template<>
struct ArgValue<QString> {
    static QString read(const QJsonValue &value, const QStringList &path)
    {
        if (!value.isString())
            ArgReader::wrongType(path, "a string", value);
        return value.toString();
    }
};

template<>
struct ArgValue<bool> {
    static bool read(const QJsonValue &value, const QStringList &path)
    {
        if (!value.isBool())
            ArgReader::wrongType(path, "a boolean", value);
        return value.toBool();
    }
};

template<>
struct ArgValue<double> {
    static double read(const QJsonValue &value, const QStringList &path)
    {
        if (!value.isDouble())
            ArgReader::wrongType(path, "a number", value);
        return value.toDouble();
    }
};

// Integers: a number that is not whole or does not fit the field is rejected as
// malformed, a value of another JSON type as the wrong type.
template<std::integral T>
    requires(!std::same_as<T, bool>)
struct ArgValue<T> {
    static T read(const QJsonValue &value, const QStringList &path)
    {
        if (!value.isDouble())
            ArgReader::wrongType(path, "an integer", value);
        // toInteger answers its default when the number is not a whole qint64;
        // two different defaults tell that apart from a genuine 0 or 1.
        const qint64 whole = value.toInteger(0);
        const bool representable = whole != 0 || value.toInteger(1) == 0;
        if (!representable || whole < qint64(std::numeric_limits<T>::min()) || whole > qint64(std::numeric_limits<T>::max()))
            ArgReader::malformed(QStringLiteral("number ") + QString::number(value.toDouble(), 'g', 17)
                                 + QStringLiteral(" for argument '") + argName(path)
                                 + QStringLiteral("' is not a whole number in range"));
        return T(whole);
    }
};

// Any JSON value, passed through (a null counts as not given before this is reached).
template<>
struct ArgValue<QJsonValue> {
    static QJsonValue read(const QJsonValue &value, const QStringList &) { return value; }
};

template<>
struct ArgValue<QJsonObject> {
    static QJsonObject read(const QJsonValue &value, const QStringList &path)
    {
        if (!value.isObject())
            ArgReader::wrongType(path, "an object", value);
        return value.toObject();
    }
};

template<typename T>
struct ArgValue<QList<T>> {
    static QList<T> read(const QJsonValue &value, const QStringList &path)
    {
        if (!value.isArray())
            ArgReader::wrongType(path, "an array", value);
        const QJsonArray array = value.toArray();
        QList<T> items;
        items.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QStringList itemPath = path + QStringList{QStringLiteral("Index ") + QString::number(i)};
            const QJsonValue item = array.at(i);
            if (item.isNull())
                ArgReader::missingValue(itemPath);
            items.append(ArgValue<T>::read(item, itemPath));
        }
        return items;
    }
};

template<ArgRecord T>
struct ArgValue<T> {
    static T read(const QJsonValue &value, const QStringList &path)
    {
        if (!value.isObject())
            ArgReader::wrongType(path, "an object", value);
        return T::decode(ArgReader(value.toObject(), path));
    }
};

namespace detail {
// The arguments text as a JSON object, or the badArguments failure for text that
// has no UTF-8 form, is not JSON, or is a JSON value other than an object.
QJsonObject argumentsObject(const QString &argumentsJSON);
} // namespace detail

// Turns a tool call's arguments text into the tool's argument record. No lenience:
// the text is not trimmed, an empty text is not an empty object, nothing is
// repaired. Every failure is ToolError::badArguments naming the argument.
template<ArgRecord T>
T decodeArgs(const QString &argumentsJSON)
{
    return T::decode(ArgReader(detail::argumentsObject(argumentsJSON), {}));
}

} // namespace pellox
