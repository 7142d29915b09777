#include "ModelKit/Capabilities.h"

#include "Support/RecordFields.h"
#include "Support/Error.h"

#include <limits>

namespace pellox {

namespace {
constexpr const char *record = "Capabilities";
}

QJsonObject Capabilities::toJson() const
{
    return QJsonObject{
        {QStringLiteral("toolCalling"), toolCalling},
        {QStringLiteral("vision"), vision},
        {QStringLiteral("contextWindow"), contextWindow},
    };
}

Capabilities Capabilities::fromJson(const QJsonObject &object)
{
    using namespace RecordFields;
    const qint64 window = requiredInteger(object, "contextWindow", record);
    if (window < std::numeric_limits<int>::min() || window > std::numeric_limits<int>::max())
        throw DecodeError(QStringLiteral("Capabilities: \"contextWindow\" is out of range"));
    return Capabilities{
        .toolCalling = requiredBool(object, "toolCalling", record),
        .vision = requiredBool(object, "vision", record),
        .contextWindow = static_cast<int>(window),
    };
}

} // namespace pellox
