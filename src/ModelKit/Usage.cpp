/*
 * Stores the token counts and cost of a call as JSON and reads them back. Both fromJson overloads
 * share one decoder, and toJson leaves out the optional members that are unset.
 */
#include "ModelKit/Usage.h"

#include "Support/RecordFields.h"

namespace pellox {

namespace {
constexpr const char *record = "Usage";
}

QJsonObject Usage::toJson() const
{
    QJsonObject object{
        {QStringLiteral("promptTokens"), promptTokens},
        {QStringLiteral("completionTokens"), completionTokens},
    };
    // Tests presence, not value: a known cost of 0 is written, an unknown one leaves no key.
    if (costUSD)
        object.insert(QStringLiteral("costUSD"), *costUSD);
    if (cachedTokens)
        object.insert(QStringLiteral("cachedTokens"), *cachedTokens);
    if (reasoningTokens)
        object.insert(QStringLiteral("reasoningTokens"), *reasoningTokens);
    if (servingProvider)
        object.insert(QStringLiteral("servingProvider"), *servingProvider);
    return object;
}

Usage Usage::fromJson(const QJsonObject &object)
{
    // The explicit FieldValue selects the other overload; passing the object itself would call
    // this function again.
    return fromJson(FieldValue(object));
}

Usage Usage::fromJson(const FieldValue &object)
{
    using namespace RecordFields;
    // Designated initialisers must follow the order in which Usage declares its members.
    return Usage{
        .promptTokens = requiredInteger(object, "promptTokens", record),
        .completionTokens = requiredInteger(object, "completionTokens", record),
        .costUSD = optionalDouble(object, "costUSD", record),
        .cachedTokens = optionalInteger(object, "cachedTokens", record),
        .reasoningTokens = optionalInteger(object, "reasoningTokens", record),
        .servingProvider = optionalString(object, "servingProvider", record),
    };
}

bool operator==(const Usage &a, const Usage &b)
{
    // An unset optional differs from one holding 0, so "not reported" and "none cached" are
    // unequal.
    return a.promptTokens == b.promptTokens && a.completionTokens == b.completionTokens && a.costUSD == b.costUSD
        && a.cachedTokens == b.cachedTokens && a.reasoningTokens == b.reasoningTokens
        && RecordFields::sameText(a.servingProvider, b.servingProvider);
}

} // namespace pellox
