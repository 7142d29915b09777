/*
 * Turns counts, times and spend figures into short display text, each function working from its
 * arguments alone.
 */
#include "AppModel/Session/SessionFormat.h"

#include <QStringList>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox {

QString formatTokenCount(qint64 count)
{
    if (count <= 999)
        return QString::number(count);
    if (count < 1'000'000) {
        const double thousands = double(count) / 1000.0;
        // The limit is tested before rounding: 99,960 gives "100.0k", while 100,000 gives "100k".
        // Likewise 999,999 stays in this branch and gives "1000k".
        if (thousands < 100.0)
            return QString::asprintf("%.1fk", thousands);
        return QString::number(qint64(std::round(thousands))) + u'k';
    }
    return QString::asprintf("%.1fM", double(count) / 1'000'000.0);
}

QString elapsedLabel(const QDateTime &since, const QDateTime &now)
{
    // Part seconds are dropped, not rounded: 125,900 ms gives 125, shown as "2m 5s". There is no
    // hour step, so 3,700 seconds read "61m 40s".
    const qint64 seconds = qint64(std::trunc(double(since.msecsTo(now)) / 1000.0));
    if (seconds < 0)
        return u"0s"_s;
    if (seconds < 60)
        return QString::number(seconds) + u's';
    return u"%1m %2s"_s.arg(seconds / 60).arg(seconds % 60);
}

QString dollarAmount(double amount)
{
    return QString::asprintf("$%.2f", amount);
}

QString usageSummary(const UsageStats &stats)
{
    const auto amountOrUnlimited = [](const std::optional<double> &amount) {
        return amount ? dollarAmount(*amount) : u"unlimited"_s;
    };
    QStringList parts;
    // An absent balance is left out, whereas an absent limit is printed as "unlimited".
    if (stats.accountBalance)
        parts.append(u"balance "_s + dollarAmount(*stats.accountBalance));
    parts.append(u"key limit "_s + amountOrUnlimited(stats.limit));
    parts.append(u"key remaining "_s + amountOrUnlimited(stats.limitRemaining));
    if (stats.isFreeTier)
        parts.append(u"free tier"_s);
    return stats.label + u" — "_s + parts.join(u" · "_s);
}

} // namespace pellox
