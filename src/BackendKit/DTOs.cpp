/*
 * Decodes the account service's JSON replies into plain records and writes two of them back to
 * JSON. Each fromJson first requires an object and then pulls its members by name, so nested
 * records such as the user inside a sign-in reply decode through their own fromJson. A failure at
 * any depth leaves by exception and no half-filled record reaches the caller. The label functions
 * give the short texts for tiers and ledger reasons.
 */
#include "BackendKit/DTOs.h"

#include "Support/Dates.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"

using namespace Qt::StringLiterals;

namespace pellox {

using namespace RecordFields;

int SubscriptionTiers::amountUSD(SubscriptionTier tier)
{
    // The cases cover the whole enumeration and there is no default; the 0 below is reached only
    // by a value outside it.
    switch (tier) {
    case SubscriptionTier::ten: return 10;
    case SubscriptionTier::fifty: return 50;
    case SubscriptionTier::hundred: return 100;
    }
    return 0;
}

QString SubscriptionTiers::label(SubscriptionTier tier)
{
    // The price comes from amountUSD, so label and amount cannot drift apart: fifty gives
    // "$50/mo".
    return u"$"_s + QString::number(amountUSD(tier)) + u"/mo"_s;
}

QString LedgerReasons::label(LedgerReason reason)
{
    switch (reason) {
    case LedgerReason::subscriptionGrant: return u"Subscription"_s;
    case LedgerReason::oneTimePurchase: return u"Credit purchase"_s;
    case LedgerReason::refund: return u"Refund"_s;
    case LedgerReason::manual: return u"Adjustment"_s;
    }
    // Reached only by a value outside the enumeration, which gets a null string as its label.
    return {};
}

QJsonObject SubscriptionDTO::toJson() const
{
    QJsonObject json{{u"tier"_s, toString(tier)}, {u"status"_s, toString(status)}};
    // An unset date leaves its key out instead of writing null; fromJson takes an absent key as
    // none, so the record reads back with the date still unset.
    if (currentPeriodEnd)
        json.insert(u"currentPeriodEnd"_s, Dates::toIso8601(*currentPeriodEnd));
    return json;
}

SubscriptionDTO SubscriptionDTO::fromJson(const QJsonValue &json)
{
    constexpr auto record = "SubscriptionDTO";
    const QJsonObject o = object(json, record);
    return {.tier = requiredCase<SubscriptionTier>(o, "tier", record),
            .status = requiredCase<SubscriptionStatus>(o, "status", record),
            .currentPeriodEnd = optionalDate(o, "currentPeriodEnd", record)};
}

QJsonObject UserDTO::toJson() const
{
    // These three are written whatever their value, since fromJson requires them; the optional
    // members below are added only when set.
    QJsonObject json{{u"id"_s, Ids::uuidText(id)},
                     {u"grantedCreditUSD"_s, grantedCreditUSD},
                     {u"hasOpenRouterKey"_s, hasOpenRouterKey}};
    if (email)
        json.insert(u"email"_s, *email);
    if (keyProvider)
        json.insert(u"keyProvider"_s, *keyProvider);
    if (subscription)
        json.insert(u"subscription"_s, subscription->toJson());
    return json;
}

UserDTO UserDTO::fromJson(const QJsonValue &json)
{
    constexpr auto record = "UserDTO";
    const QJsonObject o = object(json, record);
    // Braced initialisers run in the order written, so the first bad member ends the decoding. The
    // subscription starts as none because it is a nested record that may be absent, and it is
    // handled after the flat members.
    UserDTO user{.id = requiredUuid(o, "id", record),
                 .email = optionalString(o, "email", record),
                 .grantedCreditUSD = requiredDouble(o, "grantedCreditUSD", record),
                 .hasOpenRouterKey = requiredBool(o, "hasOpenRouterKey", record),
                 .keyProvider = optionalString(o, "keyProvider", record),
                 .subscription = std::nullopt};
    const QJsonValue subscription = o.value(u"subscription"_s);
    // An absent key reads as undefined, and both that and null mean no subscription. Anything else
    // must decode fully: an empty object fails because it has no tier.
    if (!subscription.isUndefined() && !subscription.isNull())
        user.subscription = SubscriptionDTO::fromJson(subscription);
    return user;
}

AuthResponse AuthResponse::fromJson(const QJsonValue &json)
{
    constexpr auto record = "AuthResponse";
    const QJsonObject o = object(json, record);
    // The user is decoded before the record is returned, so a reply with a good token but a bad
    // user yields no token at all.
    return {.token = requiredString(o, "token", record), .user = UserDTO::fromJson(requiredValue(o, "user", record))};
}

KeyStatusResponse KeyStatusResponse::fromJson(const QJsonValue &json)
{
    constexpr auto record = "KeyStatusResponse";
    const QJsonObject o = object(json, record);
    // Only the hash is required. A limit or usage that is none means the reply did not give it,
    // which differs from a value of 0.
    return {.hash = requiredString(o, "hash", record),
            .name = optionalString(o, "name", record),
            .limit = optionalDouble(o, "limit", record),
            .usage = optionalDouble(o, "usage", record),
            .disabled = optionalBool(o, "disabled", record),
            .provider = optionalString(o, "provider", record)};
}

MeResponse MeResponse::fromJson(const QJsonValue &json)
{
    constexpr auto record = "MeResponse";
    const QJsonObject o = object(json, record);
    MeResponse me{.user = UserDTO::fromJson(requiredValue(o, "user", record)),
                  .key = std::nullopt,
                  .remainingCreditUSD = std::nullopt};
    const QJsonValue key = o.value(u"key"_s);
    // A null or absent key leaves the field as none; a key object without a hash fails the whole
    // reply, user included.
    if (!key.isUndefined() && !key.isNull())
        me.key = KeyStatusResponse::fromJson(key);
    me.remainingCreditUSD = optionalDouble(o, "remainingCreditUSD", record);
    return me;
}

KeyResponse KeyResponse::fromJson(const QJsonValue &json)
{
    constexpr auto record = "KeyResponse";
    const QJsonObject o = object(json, record);
    // The secret is optional even here, so a reply without one still decodes and the caller must
    // test for it before storing it.
    return {.secret = optionalString(o, "secret", record),
            .hash = requiredString(o, "hash", record),
            .name = optionalString(o, "name", record),
            .limit = optionalDouble(o, "limit", record),
            .usage = optionalDouble(o, "usage", record),
            .provider = optionalString(o, "provider", record)};
}

LedgerEntryDTO LedgerEntryDTO::fromJson(const QJsonValue &json)
{
    constexpr auto record = "LedgerEntryDTO";
    const QJsonObject o = object(json, record);
    return {.deltaUSD = requiredDouble(o, "deltaUSD", record),
            .reason = requiredCase<LedgerReason>(o, "reason", record),
            .stripeRef = optionalString(o, "stripeRef", record),
            .createdAt = optionalDate(o, "createdAt", record)};
}

CreditsResponse CreditsResponse::fromJson(const QJsonValue &json)
{
    constexpr auto record = "CreditsResponse";
    const QJsonObject o = object(json, record);
    // The ledger must be present, though it may be empty: [] gives an empty list, a missing one
    // fails.
    CreditsResponse credits{.grantedUSD = requiredDouble(o, "grantedUSD", record), .ledger = {}};
    const QJsonArray ledger = requiredArray(o, "ledger", record);
    // Entries keep the reply's order. One bad entry throws out of the loop, so the caller gets the
    // full ledger or none of it.
    for (const QJsonValue &entry : ledger)
        credits.ledger.append(LedgerEntryDTO::fromJson(entry));
    return credits;
}

CheckoutResponse CheckoutResponse::fromJson(const QJsonValue &json)
{
    constexpr auto record = "CheckoutResponse";
    // The address is taken as plain text; its scheme is not looked at here, so a caller must check
    // it before opening it.
    return {.url = requiredString(object(json, record), "url", record)};
}

} // namespace pellox
