/*
 * Unwraps and builds the object that holds a union case's data under "_0". The QJsonValue
 * overloads wrap their argument in a FieldValue and use the other overload, so both kinds of input
 * meet the same checks.
 */
#include "NotebookKit/StoredForm.h"

#include "Support/RecordFields.h"

#include <QJsonArray>

namespace pellox::StoredForm {

using namespace Qt::StringLiterals;

FieldValue caseData(const FieldValue &caseValue)
{
    // "_0" may hold JSON null: a case whose data is a JSON value can carry null.
    FieldValue data = RecordFields::object(caseValue, "case").member(QLatin1StringView("_0"));
    if (data.isMissing())
        RecordFields::missing("case", "_0");
    return data;
}

QJsonValue caseData(const QJsonValue &caseValue)
{
    return caseData(FieldValue(caseValue)).toJson();
}

QString caseText(const FieldValue &caseValue, const char *caseName)
{
    const FieldValue data = caseData(caseValue);
    // A null "_0" gets through caseData and is refused here.
    if (!data.isString())
        RecordFields::invalid(caseName, "_0", u"a string"_s);
    return data.toString();
}

QString caseText(const QJsonValue &caseValue, const char *caseName)
{
    return caseText(FieldValue(caseValue), caseName);
}

QJsonObject writeCase(const QString &name, const QJsonValue &data)
{
    return QJsonObject{{name, QJsonObject{{u"_0"_s, data}}}};
}

QJsonObject writeCase(const QString &name)
{
    // With no "_0" inside, this form cannot be read back through caseData, which requires that
    // member.
    return QJsonObject{{name, QJsonObject{}}};
}

} // namespace pellox::StoredForm
