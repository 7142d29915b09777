#include "NotebookKit/StoredForm.h"

#include "Support/Error.h"

#include <QJsonArray>

namespace pellox::StoredForm {

QJsonObject object(const QJsonValue &json, QLatin1String what)
{
    if (!json.isObject())
        throw DecodeError(QStringLiteral("Expected an object for %1.").arg(what));
    return json.toObject();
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
