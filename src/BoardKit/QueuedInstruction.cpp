/*
 * Converts queued instructions to and from JSON and supplies their mention token and hash. Reading
 * accepts a bare string as well as an object, while writing produces the object form.
 */
#include "BoardKit/QueuedInstruction.h"

#include "BoardKit/BoardJson.h"
#include "Support/RecordFields.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {
constexpr const char *record = "queued instruction";
}

QJsonObject QueuedInstruction::toJson() const
{
    return BoardJson::withUnknownMembers({{u"executor"_s, toString(executor)}, {u"text"_s, text}}, unknownMembers);
}

QueuedInstruction QueuedInstruction::fromJson(const QJsonValue &json)
{
    if (json.isString())
        return forPellox(json.toString());
    const QJsonObject object = RecordFields::object(json, record);
    QueuedInstruction instruction;
    instruction.text = RecordFields::requiredString(object, "text", record);
    const QJsonValue executor = object.value(u"executor"_s);
    // An executor that is not a string is passed over, so the default from the struct stays.
    if (executor.isString())
        instruction.executor = executorFromRawValue(executor.toString()).value_or(Executor::pellox);
    instruction.unknownMembers = BoardJson::unknownMembers(object, {"executor", "text"});
    return instruction;
}

QString mentionToken(QueuedInstruction::Executor executor)
{
    return u'@' + toString(executor);
}

size_t qHash(const QueuedInstruction &instruction, size_t seed) noexcept
{
    // Leaves out the unknown members, as operator== does, so that equal instructions hash alike.
    return qHashMulti(seed, toString(instruction.executor), instruction.text);
}

} // namespace pellox
