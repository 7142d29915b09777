/*
 * Builds the ids of the known provider kinds, reads ids from JSON, and compares and hashes them by
 * canonical Unicode equivalence.
 */
#include "ModelKit/ProviderID.h"

#include "Support/Error.h"
#include "Support/Text.h"

namespace pellox {

ProviderID ProviderID::openRouter() { return ProviderID(QStringLiteral("openrouter")); }
ProviderID ProviderID::openai() { return ProviderID(QStringLiteral("openai")); }
ProviderID ProviderID::anthropic() { return ProviderID(QStringLiteral("anthropic")); }
ProviderID ProviderID::gemini() { return ProviderID(QStringLiteral("gemini")); }
ProviderID ProviderID::gateway() { return ProviderID(QStringLiteral("gateway")); }
ProviderID ProviderID::mlx() { return ProviderID(QStringLiteral("mlx")); }
ProviderID ProviderID::appleIntelligence() { return ProviderID(QStringLiteral("apple-intelligence")); }

// Checks only the JSON type: an empty or unknown string is accepted.
ProviderID ProviderID::fromJson(const QJsonValue &value)
{
    if (!value.isString())
        throw DecodeError(QStringLiteral("a provider id must be a string"));
    return ProviderID(value.toString());
}

// "é" as one code point equals "e" with a combining accent. Change this together with qHash, or
// equal ids could land in different hash buckets.
bool operator==(const ProviderID &a, const ProviderID &b)
{
    return Text::canonicallyEqual(a.rawValue, b.rawValue);
}

// Hashes the NFC form so that canonically equal ids hash alike.
size_t qHash(const ProviderID &id, size_t seed) noexcept
{
    return ::qHash(Text::nfc(id.rawValue), seed);
}

} // namespace pellox
