#include "NotebookKit/ExecError.h"

#include "NotebookKit/StoredForm.h"
#include "Support/RecordFields.h"
#include "Support/Text.h"

#include <QJsonArray>

namespace pellox {

QJsonObject ExecError::toJson() const
{
    return QJsonObject{
        {QLatin1String("name"), name},
        {QLatin1String("message"), message},
        {QLatin1String("traceback"), QJsonArray::fromStringList(traceback)},
    };
}

ExecError ExecError::fromJson(const QJsonValue &json)
{
    const auto object = StoredForm::object(json, QLatin1String("an error"));
    return ExecError{
        RecordFields::requiredString(object, "name", "ExecError"),
        RecordFields::requiredString(object, "message", "ExecError"),
        RecordFields::requiredStringList(object, "traceback", "ExecError"),
    };
}

bool operator==(const ExecError &a, const ExecError &b)
{
    if (!Text::canonicallyEqual(a.name, b.name) || !Text::canonicallyEqual(a.message, b.message)
        || a.traceback.size() != b.traceback.size())
        return false;
    for (qsizetype i = 0; i < a.traceback.size(); ++i) {
        if (!Text::canonicallyEqual(a.traceback[i], b.traceback[i]))
            return false;
    }
    return true;
}

} // namespace pellox
