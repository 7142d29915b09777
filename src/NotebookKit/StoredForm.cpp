#include "NotebookKit/StoredForm.h"

#include "Support/RecordFields.h"

#include <QJsonArray>

namespace pellox::StoredForm {

using namespace Qt::StringLiterals;

QJsonValue caseData(const QJsonValue &caseValue)
{
    // "_0" may hold JSON null: a case whose data is a JSON value can carry null.
    const auto data = RecordFields::object(caseValue, "case").value(u"_0"_s);
    if (data.isUndefined())
        RecordFields::missing("case", "_0");
    return data;
}

QString caseText(const QJsonValue &caseValue, const char *caseName)
{
    const QJsonValue data = caseData(caseValue);
    if (!data.isString())
        RecordFields::invalid(caseName, "_0", u"a string"_s);
    return data.toString();
}

QJsonObject writeCase(const QString &name, const QJsonValue &data)
{
    return QJsonObject{{name, QJsonObject{{u"_0"_s, data}}}};
}

QJsonObject writeCase(const QString &name)
{
    return QJsonObject{{name, QJsonObject{}}};
}

} // namespace pellox::StoredForm
