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

QJsonValue caseData(const QJsonValue &caseValue)
{
    // "_0" may hold JSON null: a case whose data is a JSON value can carry null.
    const auto data = object(caseValue, QLatin1String("a case's data")).value(QLatin1String("_0"));
    if (data.isUndefined())
        throw DecodeError(QStringLiteral("No value associated with key \"_0\"."));
    return data;
}

QJsonObject writeCase(const QString &name, const QJsonValue &data)
{
    return QJsonObject{{name, QJsonObject{{QLatin1String("_0"), data}}}};
}

QJsonObject writeCase(const QString &name)
{
    return QJsonObject{{name, QJsonObject{}}};
}

} // namespace pellox::StoredForm
