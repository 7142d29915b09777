/*
 * Maps a credit balance to a threshold bucket, whose rise calls for an alert.
 */
#include "ModelKit/CreditThresholds.h"

namespace pellox::CreditThresholds {

QUrl topUpURL()
{
    return QUrl(QStringLiteral("https://openrouter.ai/settings/credits"));
}

bool isLow(double balance)
{
    return balance <= warningCeiling;
}

int bucket(double balance)
{
    // Runs backwards so that the highest matching index wins.
    for (int index = int(thresholds.size()) - 1; index >= 0; --index) {
        if (balance <= thresholds[index])
            return index;
    }
    return -1;
}

bool shouldAlert(int newBucket, std::optional<int> lastAlertedBucket)
{
    // With no earlier alert, bucket 0 alerts but -1 does not.
    return newBucket > lastAlertedBucket.value_or(-1);
}

} // namespace pellox::CreditThresholds
