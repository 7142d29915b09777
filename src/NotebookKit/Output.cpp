#include "NotebookKit/Output.h"

#include "NotebookKit/StoredForm.h"
#include "Support/Error.h"

namespace pellox {

using namespace Qt::StringLiterals;

QJsonObject Output::toJson() const
{
    const QString name = toString(kind());
    return std::visit([name](const auto &record) { return StoredForm::writeCase(name, record.toJson()); }, value);
}

Output Output::fromJson(const QJsonValue &json)
{
    return fromJson(FieldValue(json));
}

Output Output::fromJson(const FieldValue &json)
{
    const auto [kind, caseValue] = StoredForm::unionCase<Kind>(json);
    const auto data = StoredForm::caseData(caseValue);
    switch (kind) {
    case Kind::stream:
        return Stream::fromJson(data);
    case Kind::error:
        return ExecError::fromJson(data);
    case Kind::data:
        return MimeBundle::fromJson(data);
    case Kind::interactive:
        break;
    }
    return InteractivePayload::fromJson(data);
}

QJsonArray Output::toJson(const QList<Output> &outputs)
{
    QJsonArray array;
    for (const auto &output : outputs)
        array.append(output.toJson());
    return array;
}

QList<Output> Output::listFromJson(const QJsonValue &json)
{
    return listFromJson(FieldValue(json));
}

QList<Output> Output::listFromJson(const FieldValue &json)
{
    if (!json.isArray())
        throw DecodeError(u"outputs: expected an array"_s);
    const QList<FieldValue> array = json.elements();
    QList<Output> outputs;
    outputs.reserve(array.size());
    for (const FieldValue &element : array)
        outputs.append(fromJson(element));
    return outputs;
}

} // namespace pellox
