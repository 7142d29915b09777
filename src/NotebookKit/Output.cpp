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
    if (!json.isArray())
        throw DecodeError(u"outputs: expected an array"_s);
    const auto array = json.toArray();
    QList<Output> outputs;
    outputs.reserve(array.size());
    for (const auto &element : array)
        outputs.append(fromJson(element));
    return outputs;
}

} // namespace pellox
