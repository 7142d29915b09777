/*
 * Chooses the words and symbols of the tray icon and its panel from counts, statuses and usage
 * figures, without state. The header and the rollup are built from one list of count parts, so
 * their wording agrees, and they differ only when that list is empty. Where a result is optional,
 * nullopt stands for nothing to show.
 */
#include "AppModel/Sidebar/TrayPanelPresenter.h"

namespace pellox::TrayPanelPresenter {

using namespace Qt::StringLiterals;

namespace {

// Zero counts are left out: 2 and 1 give "2 running" and "1 needs you", 0 and 3 just "3 need you".
QStringList countParts(int running, int needsYou)
{
    QStringList parts;
    if (running >= 1)
        parts.append(QString::number(running) + u" running"_s);
    if (needsYou > 0)
        parts.append(QString::number(needsYou) + (needsYou == 1 ? u" needs you"_s : u" need you"_s));
    return parts;
}

QString dollars(double amount)
{
    return u"$"_s + QString::number(amount, 'f', 2);
}

} // namespace

QString headerSummary(int runningCount, int needsYouCount, bool anyLive)
{
    const QStringList parts = countParts(runningCount, needsYouCount);
    if (parts.isEmpty())
        return anyLive ? u"No sessions running"_s : u"No sessions"_s;
    return parts.join(u" · "_s);
}

std::optional<QString> rollupDetail(int running, int needsYou)
{
    const QStringList parts = countParts(running, needsYou);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u" · "_s);
}

std::optional<QString> overflowNote(qsizetype count, int shown)
{
    // Also covers a count below shown, which would make the difference negative; 8 items with 5
    // shown give "3 more in the app".
    if (count <= shown)
        return std::nullopt;
    return QString::number(count - shown) + u" more in the app"_s;
}

LiveRow liveRow(LiveStatus status, Activity activity)
{
    // Only a running session names its activity; idle leaves the switch for the plain circle
    // below.
    switch (status) {
    case LiveStatus::running:
        return {u"play.circle.fill"_s, ColorRole::green, activity.label()};
    case LiveStatus::needsApproval:
        return {u"exclamationmark.circle.fill"_s, ColorRole::orange, u"needs you"_s};
    case LiveStatus::failed:
        return {u"exclamationmark.triangle"_s, ColorRole::red, std::nullopt};
    case LiveStatus::idle:
        break;
    }
    return {u"circle"_s, ColorRole::secondary, std::nullopt};
}

std::optional<QString> liveDetail(LiveStatus status, Activity activity)
{
    return liveRow(status, activity).detail;
}

QString usageLine(const std::optional<UsageStats> &stats, bool isFetching, bool hasKey, bool failed)
{
    // Figures already fetched win over the other states, so a refresh, even a failed one, leaves
    // them on display. The later tests run in order: a fetch under way hides a missing key, and a
    // missing key hides a failure.
    if (stats) {
        QStringList parts;
        if (stats->accountBalance)
            parts.append(u"Balance "_s + dollars(*stats->accountBalance));
        // With a limit of 10 and 1.2 spent this reads "key $1.20 of $10.00"; without a limit, "key
        // spend $1.20".
        if (stats->limit)
            parts.append(u"key "_s + dollars(stats->usage) + u" of "_s + dollars(*stats->limit));
        else
            parts.append(u"key spend "_s + dollars(stats->usage));
        return parts.join(u" · "_s);
    }
    if (isFetching)
        return u"Fetching OpenRouter usage…"_s;
    if (!hasKey)
        return u"Add an OpenRouter key in Settings for spend info"_s;
    if (failed)
        return u"Couldn't fetch OpenRouter usage"_s;
    return u"Press ↻ for OpenRouter spend"_s;
}

QString updatedLine(const QDateTime &fetchedAt, const QLocale &locale)
{
    return u"Updated "_s + locale.toString(fetchedAt.toLocalTime().time(), QLocale::ShortFormat);
}

QStringList statusLines(const QList<TitledStatus> &sessions)
{
    QStringList lines;
    for (const TitledStatus &session : sessions) {
        if (session.status.isEmpty())
            continue;
        lines.append(session.title + u": "_s + session.status);
        // Counts lines written, not sessions seen, so sessions without a status do not use up the
        // limit.
        if (lines.size() == maxStatusLines)
            break;
    }
    return lines;
}

std::optional<QString> iconBadge(int needsYouCount)
{
    if (needsYouCount < 1)
        return std::nullopt;
    return QString::number(needsYouCount);
}

QString iconToolTip(int needsYouCount)
{
    // Uses the same bound as iconBadge, so the longer text appears just when the badge does.
    if (needsYouCount < 1)
        return u"pellox"_s;
    return u"pellox — "_s + QString::number(needsYouCount) +
           (needsYouCount == 1 ? u" session needs you"_s : u" sessions need you"_s);
}

} // namespace pellox::TrayPanelPresenter
