// The account service's replies decode strictly.
#include "BackendKit/DTOs.h"

#include "Support/Error.h"
#include "support/Printers.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// Malformed text, or an array at the top level, comes back as an empty object and not as an error.
// Literals passed here must be valid JSON, or a decode failure says nothing about the field under
// test.
QJsonValue parsed(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The closing brace is left off so that a caller can add fields inside the user object; whoever
// uses this must supply the brace.
const char *const user = R"({"id": "6f9619ff-8b86-d011-b42d-00cf4fc964ff", "grantedCreditUSD": 5, "hasOpenRouterKey": true)";

// Closes user before adding rest, so rest lands beside user at the top level. It must be empty or
// start with a comma.
QByteArray me(const char *rest)
{
    return QByteArray(R"({"user": )") + user + "}" + rest + "}";
}

} // namespace

TEST(BackendDTOs, ProfileRepliesDecodeOrFailWhole)
{
    struct Case {
        const char *name;
        QByteArray json;
        bool decodes;
    };
    // The subscription rows are joined by hand because a subscription belongs inside user, which
    // me() has already closed. They show that null means no subscription while an empty object is
    // an error, and that the case of a status counts: past_due decodes, PAST_DUE does not.
    const QList<Case> cases = {
        {"plain profile", me(""), true},
        {"past due", QByteArray(R"({"user": )") + user + R"(, "subscription": {"tier": "ten", "status": "past_due"}}})", true},
        {"status in capitals", QByteArray(R"({"user": )") + user + R"(, "subscription": {"tier": "ten", "status": "PAST_DUE"}}})", false},
        {"status outside the table", QByteArray(R"({"user": )") + user + R"(, "subscription": {"tier": "ten", "status": "paused"}}})", false},
        {"subscription null", QByteArray(R"({"user": )") + user + R"(, "subscription": null}})", true},
        {"subscription empty", QByteArray(R"({"user": )") + user + R"(, "subscription": {}}})", false},
        {"key without hash", me(R"(, "key": {"limit": 5})"), false},
        {"key with hash", me(R"(, "key": {"hash": "h", "limit": 5, "usage": 1.25})"), true},
        {"remaining null", me(R"(, "remainingCreditUSD": null)"), true},
        {"remaining as text", me(R"(, "remainingCreditUSD": "3")"), false},
        {"no hasOpenRouterKey", R"({"user": {"id": "6f9619ff-8b86-d011-b42d-00cf4fc964ff", "grantedCreditUSD": 5}})", false},
        {"id not a UUID", R"({"user": {"id": "42", "grantedCreditUSD": 5, "hasOpenRouterKey": false}})", false},
        {"not an object", "[]", false},
    };
    for (const Case &c : cases) {
        const QJsonDocument document = QJsonDocument::fromJson(c.json);
        ASSERT_FALSE(document.isNull()) << c.name;
        // An array is passed on as an array. parsed() would turn it into an empty object, and the
        // last row would no longer test a reply of the wrong type.
        const QJsonValue json = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        if (c.decodes)
            EXPECT_NO_THROW(MeResponse::fromJson(json)) << c.name;
        else
            EXPECT_THROW(MeResponse::fromJson(json), DecodeError) << c.name;
    }
    // The unknown extra field must not make decoding fail, and the fields left out, limit and
    // remainingCreditUSD, must come back unset.
    const MeResponse decoded = MeResponse::fromJson(parsed(
        R"({"user": {"id": "6f9619ff-8b86-d011-b42d-00cf4fc964ff", "grantedCreditUSD": 5, "hasOpenRouterKey": true,
            "subscription": {"tier": "fifty", "status": "past_due", "currentPeriodEnd": "2026-12-31T10:00:00Z"}},
            "key": {"hash": "h", "usage": 1.5}, "extra": [1, 2]})"));
    ASSERT_TRUE(decoded.user.subscription);
    EXPECT_EQ(decoded.user.subscription->tier, SubscriptionTier::fifty);
    EXPECT_EQ(decoded.user.subscription->status, SubscriptionStatus::pastDue);
    EXPECT_EQ(decoded.user.subscription->currentPeriodEnd, QDateTime(QDate(2026, 12, 31), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(decoded.key->usage, 1.5);
    EXPECT_FALSE(decoded.key->limit);
    EXPECT_FALSE(decoded.remainingCreditUSD);
}

TEST(BackendDTOs, CreditsLedgerAndLabels)
{
    const CreditsResponse credits = CreditsResponse::fromJson(parsed(
        R"({"grantedUSD": 10, "ledger": [{"deltaUSD": 25, "reason": "one_time_purchase", "createdAt": "2026-01-02T03:04:05+01:00"},
                                          {"deltaUSD": -1.5, "reason": "manual", "stripeRef": "ch_1"}]})"));
    ASSERT_EQ(credits.ledger.size(), 2);
    EXPECT_EQ(LedgerReasons::label(credits.ledger[0].reason), u"Credit purchase"_s);
    // 03:04:05 at an offset of +01:00 is 02:04:05 in UTC, so the offset has to be applied and not
    // dropped.
    EXPECT_EQ(credits.ledger[0].createdAt, QDateTime(QDate(2026, 1, 2), QTime(2, 4, 5), Qt::UTC));
    EXPECT_EQ(LedgerReasons::label(credits.ledger[1].reason), u"Adjustment"_s);
    EXPECT_EQ(credits.ledger[1].deltaUSD, -1.5);

    // An entry may lack createdAt, as above, but a number or unreadable text in its place fails.
    // One bad entry fails the whole reply: in the second row the first entry is valid, yet the
    // reason bonus in the next one makes the decode throw.
    const QList<const char *> failing = {
        R"({"ledger": []})",
        R"({"grantedUSD": 1, "ledger": [{"deltaUSD": 1, "reason": "manual"}, {"deltaUSD": 1, "reason": "bonus"}]})",
        R"({"grantedUSD": 1, "ledger": [{"deltaUSD": 1, "reason": "refund", "createdAt": 1700000000}]})",
        R"({"grantedUSD": 1, "ledger": [{"deltaUSD": 1, "reason": "refund", "createdAt": "yesterday"}]})",
        R"({"grantedUSD": 1})",
    };
    for (const char *json : failing)
        EXPECT_THROW(CreditsResponse::fromJson(parsed(json)), DecodeError) << json;

    QStringList labels;
    for (const SubscriptionTier tier : SubscriptionTiers::allCases)
        labels << toString(tier) + u' ' + SubscriptionTiers::label(tier);
    EXPECT_EQ(labels, (QStringList{u"ten $10/mo"_s, u"fifty $50/mo"_s, u"hundred $100/mo"_s}));
}

TEST(BackendDTOs, KeysSignInAndCheckout)
{
    const KeyResponse key = KeyResponse::fromJson(parsed(R"({"hash": "h", "provider": "Vercel", "limit": 10})"));
    EXPECT_FALSE(key.secret);
    EXPECT_EQ(key.provider, u"Vercel"_s);
    EXPECT_THROW(KeyResponse::fromJson(parsed(R"({"secret": "s"})")), DecodeError);
    EXPECT_THROW(KeyStatusResponse::fromJson(parsed(R"({"hash": "h", "disabled": "no"})")), DecodeError);
    // The two braces close user and the outer object, so the JSON is complete and the throw comes
    // from what a sign-in reply needs besides the user.
    EXPECT_THROW(AuthResponse::fromJson(parsed((QByteArray(R"({"user": )") + user + "}}").constData())),
                 DecodeError);
    EXPECT_THROW(CheckoutResponse::fromJson(parsed(R"({"url": null})")), DecodeError);

    // Only what holds a value is written.
    const UserDTO bare{.id = QUuid::fromString(u"6f9619ff-8b86-d011-b42d-00cf4fc964ff"_s), .grantedCreditUSD = 2,
                       .hasOpenRouterKey = false};
    // keys() returns the names sorted, so the expected list is alphabetical. The unset
    // subscription is left out and not written as null.
    EXPECT_EQ(bare.toJson().keys(), (QStringList{u"grantedCreditUSD"_s, u"hasOpenRouterKey"_s, u"id"_s}));
    EXPECT_EQ(UserDTO::fromJson(bare.toJson()), bare);
}
