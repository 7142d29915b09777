#pragma once

#include <QUrl>
#include <array>
#include <optional>

// When the prepaid OpenRouter balance counts as low, and how often to warn:
// once per rung of a fixed ladder as the balance falls.
namespace pellox::CreditThresholds {

// Balances in US dollars at which a warning is due, high to low; the index is
// the bucket number.
inline constexpr std::array<double, 4> thresholds{10.0, 5.0, 1.0, 0.25};

// At or below this balance the balance is low.
inline constexpr double warningCeiling = 10.0;

// OpenRouter's page where credits are bought.
QUrl topUpURL();

// True when the balance is at most the warning ceiling (never for NaN).
bool isLow(double balance);

// The bucket of the smallest threshold at or above the balance; -1 when the
// balance is above every threshold (or not a number).
int bucket(double balance);

// True when the balance has reached a lower rung than the last warning; no
// last warning counts as -1.
bool shouldAlert(int newBucket, std::optional<int> lastAlertedBucket);

} // namespace pellox::CreditThresholds
