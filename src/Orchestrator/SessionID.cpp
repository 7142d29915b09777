/*
 * Converts the identifier to and from a one-key JSON object; both directions must use the same
 * key, or written records stop decoding.
 */
#include "Orchestrator/SessionID.h"

#include "Support/Ids.h"
#include "Support/RecordFields.h"

using namespace Qt::StringLiterals;

namespace pellox {

QJsonObject SessionID::toJson() const
{
    return QJsonObject{{u"raw"_s, Ids::uuidText(raw)}};
}

SessionID SessionID::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, "SessionID");
    return SessionID{.raw = RecordFields::requiredUuid(object, "raw", "SessionID")};
}

} // namespace pellox
