#pragma once

#include "AppModel/Session/UsageStats.h"

#include <QDateTime>
#include <QString>

namespace pellox {

// A token count, short: "999", "1.5k", "100.0k", "250k", "1.2M".
QString formatTokenCount(qint64 count);

// The time from `since` to `now`, whole seconds: "0s" (also for a future
// date), "59s", "2m 5s".
QString elapsedLabel(const QDateTime &since, const QDateTime &now = QDateTime::currentDateTimeUtc());

// One line of an account's spend figures: "key — balance $4.20 · key limit
// $10.00 · key remaining unlimited · free tier".
QString usageSummary(const UsageStats &stats);

// An amount in US dollars, two decimals: "$4.20".
QString dollarAmount(double amount);

} // namespace pellox
