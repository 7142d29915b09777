#pragma once

#include "Support/RawValue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

// The account service's replies. Decoding is strict: a required member that
// is missing, null or of another type, an optional one of another type, or an
// enumeration text outside its table fails the whole record (DecodeError).
// Members a record does not declare are ignored. Keys are the fields' names.
namespace pellox {

enum class SubscriptionTier { ten, fifty, hundred };

constexpr CaseTexts<SubscriptionTier, 3> rawValues(SubscriptionTier)
{
    return {{{SubscriptionTier::ten, u"ten"}, {SubscriptionTier::fifty, u"fifty"}, {SubscriptionTier::hundred, u"hundred"}}};
}

namespace SubscriptionTiers {
inline constexpr std::array<SubscriptionTier, 3> allCases{SubscriptionTier::ten, SubscriptionTier::fifty,
                                                          SubscriptionTier::hundred};
// Whole dollars a month.
int amountUSD(SubscriptionTier tier);
// "$10/mo".
QString label(SubscriptionTier tier);
} // namespace SubscriptionTiers

enum class SubscriptionStatus { active, pastDue, canceled, incomplete };

constexpr CaseTexts<SubscriptionStatus, 4> rawValues(SubscriptionStatus)
{
    return {{{SubscriptionStatus::active, u"active"},
             {SubscriptionStatus::pastDue, u"past_due"},
             {SubscriptionStatus::canceled, u"canceled"},
             {SubscriptionStatus::incomplete, u"incomplete"}}};
}

enum class LedgerReason { subscriptionGrant, oneTimePurchase, refund, manual };

constexpr CaseTexts<LedgerReason, 4> rawValues(LedgerReason)
{
    return {{{LedgerReason::subscriptionGrant, u"subscription_grant"},
             {LedgerReason::oneTimePurchase, u"one_time_purchase"},
             {LedgerReason::refund, u"refund"},
             {LedgerReason::manual, u"manual"}}};
}

namespace LedgerReasons {
// "Subscription", "Credit purchase", "Refund", "Adjustment".
QString label(LedgerReason reason);
} // namespace LedgerReasons

struct SubscriptionDTO {
    SubscriptionTier tier = SubscriptionTier::ten;
    SubscriptionStatus status = SubscriptionStatus::active;
    std::optional<QDateTime> currentPeriodEnd{};

    QJsonObject toJson() const;
    static SubscriptionDTO fromJson(const QJsonValue &json);
    friend bool operator==(const SubscriptionDTO &, const SubscriptionDTO &) = default;
};

struct UserDTO {
    QUuid id{};
    std::optional<QString> email{};
    double grantedCreditUSD = 0;
    bool hasOpenRouterKey = false;
    // Exactly "vercel": the Vercel AI Gateway; anything else or none: OpenRouter.
    std::optional<QString> keyProvider{};
    std::optional<SubscriptionDTO> subscription{};

    QJsonObject toJson() const;
    static UserDTO fromJson(const QJsonValue &json);
    friend bool operator==(const UserDTO &, const UserDTO &) = default;
};

struct AuthResponse {
    // The bearer secret of later calls; handed to the token store, never shown.
    QString token{};
    UserDTO user{};

    static AuthResponse fromJson(const QJsonValue &json);
};

struct KeyStatusResponse {
    QString hash{};
    std::optional<QString> name{};
    std::optional<double> limit{};
    std::optional<double> usage{};
    std::optional<bool> disabled{};
    std::optional<QString> provider{};

    static KeyStatusResponse fromJson(const QJsonValue &json);
    friend bool operator==(const KeyStatusResponse &, const KeyStatusResponse &) = default;
};

struct MeResponse {
    UserDTO user{};
    std::optional<KeyStatusResponse> key{};
    std::optional<double> remainingCreditUSD{};

    static MeResponse fromJson(const QJsonValue &json);
};

struct KeyResponse {
    // The managed model key; goes to the keychain only.
    std::optional<QString> secret{};
    QString hash{};
    std::optional<QString> name{};
    std::optional<double> limit{};
    std::optional<double> usage{};
    std::optional<QString> provider{};

    static KeyResponse fromJson(const QJsonValue &json);
};

struct LedgerEntryDTO {
    double deltaUSD = 0;
    LedgerReason reason = LedgerReason::manual;
    std::optional<QString> stripeRef{};
    std::optional<QDateTime> createdAt{};

    static LedgerEntryDTO fromJson(const QJsonValue &json);
    friend bool operator==(const LedgerEntryDTO &, const LedgerEntryDTO &) = default;
};

struct CreditsResponse {
    double grantedUSD = 0;
    QList<LedgerEntryDTO> ledger{};

    static CreditsResponse fromJson(const QJsonValue &json);
};

struct CheckoutResponse {
    QString url{};

    static CheckoutResponse fromJson(const QJsonValue &json);
};

} // namespace pellox
