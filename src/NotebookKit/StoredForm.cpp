#include "NotebookKit/StoredForm.h"

#include "Support/Error.h"

#include <QJsonArray>

namespace pellox::StoredForm {

namespace {

QString quoted(QLatin1String key)
{
    return u'"' + QString(key) + u'"';
}

[[noreturn]] void mismatch(QLatin1String key, const char *expected)
{
    throw DecodeError(QStringLiteral("Expected %1 for key %2.").arg(QLatin1String(expected), quoted(key)));
}

} // namespace

QJsonObject object(const QJsonValue &json, QLatin1String what)
{
    if (!json.isObject())
        throw DecodeError(QStringLiteral("Expected an object for %1.").arg(what));
    return json.toObject();
}

QJsonValue member(const QJsonObject &object, QLatin1String key)
{
    const auto value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw DecodeError(QStringLiteral("No value associated with key %1.").arg(quoted(key)));
    return value;
}

QString string(const QJsonObject &object, QLatin1String key)
{
    const auto value = member(object, key);
    if (!value.isString())
        mismatch(key, "a string");
    return value.toString();
}

double number(const QJsonObject &object, QLatin1String key)
{
    const auto value = member(object, key);
    if (!value.isDouble())
        mismatch(key, "a number");
    return value.toDouble();
}

bool boolean(const QJsonObject &object, QLatin1String key)
{
    const auto value = member(object, key);
    if (!value.isBool())
        mismatch(key, "a boolean");
    return value.toBool();
}

QStringList stringList(const QJsonObject &object, QLatin1String key)
{
    const auto value = member(object, key);
    if (!value.isArray())
        mismatch(key, "an array of strings");
    QStringList result;
    const auto array = value.toArray();
    result.reserve(array.size());
    for (const auto &element : array) {
        if (!element.isString())
            mismatch(key, "an array of strings");
        result.append(element.toString());
    }
    return result;
}

std::optional<QString> optionalString(const QJsonObject &object, QLatin1String key)
{
    const auto value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        mismatch(key, "a string");
    return value.toString();
}

std::optional<double> optionalNumber(const QJsonObject &object, QLatin1String key)
{
    const auto value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        mismatch(key, "a number");
    return value.toDouble();
}

std::pair<qsizetype, QJsonValue> unionCase(const QJsonValue &json, const QList<QLatin1String> &caseNames)
{
    const auto members = object(json, QLatin1String("a tagged value"));
    qsizetype found = -1;
    int count = 0;
    for (qsizetype i = 0; i < caseNames.size(); ++i) {
        if (members.contains(caseNames[i])) {
            found = i;
            ++count;
        }
    }
    if (count != 1)
        throw DecodeError(QStringLiteral("Invalid number of keys found, expected one."));
    return {found, members.value(caseNames[found])};
}

QJsonValue caseData(const QJsonValue &caseValue)
{
    // "_0" may hold JSON null: a case whose data is a JSON value can carry null.
    const auto data = object(caseValue, QLatin1String("a case's data")).value(QLatin1String("_0"));
    if (data.isUndefined())
        throw DecodeError(QStringLiteral("No value associated with key \"_0\"."));
    return data;
}

QJsonObject writeCase(QLatin1String name, const QJsonValue &data)
{
    return QJsonObject{{name, QJsonObject{{QLatin1String("_0"), data}}}};
}

QJsonObject writeCase(QLatin1String name)
{
    return QJsonObject{{name, QJsonObject{}}};
}

} // namespace pellox::StoredForm
