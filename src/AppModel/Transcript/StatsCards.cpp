/*
 * Turns context and usage figures into the texts, colours, gauges and links of the statistics
 * cards. The context side goes from ContextStats through fillPercent, inputPercentText and
 * markerFraction to header, help and gauges; the credit side goes from UsageStats through money,
 * isNearlyOut and webLink to figures and links. Nothing is kept between calls, and missing amounts
 * or a window below 1 have their own results instead of failing.
 */
#include "AppModel/Transcript/StatsCards.h"

#include "AppModel/Session/SessionFormat.h"

#include <QLocale>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::StatsCards {

QString tokens(qint64 count)
{
    return QLocale().toString(count);
}

QString money(double amount)
{
    return dollarAmount(amount);
}

QString money(const std::optional<double> &amount)
{
    // An absent amount means no limit here, not zero; zero is formatted as money.
    return amount ? money(*amount) : u"unlimited"_s;
}

qint64 fillPercent(const ContextStats &stats)
{
    // Integer division drops the fraction: 25,000 of 200,000 tokens gives 12. The result isn't
    // capped, so input beyond the window reads above 100; a window below 1 gives 0.
    return stats.contextWindow >= 1 ? stats.inputTokens * 100 / stats.contextWindow : 0;
}

QString inputPercentText(const ContextStats &stats)
{
    // Keeps one decimal, so the 25,000 of 200,000 that the header shows as 12 reads "12.5" in the
    // help text. Raising the window to at least 1 avoids a division by zero.
    const double percent = double(stats.inputTokens) / double(std::max<qint64>(stats.contextWindow, 1)) * 100.0;
    return QString::number(percent, 'f', 1);
}

QString contextHeader(const ContextStats &stats)
{
    return u"Context · %1% full"_s.arg(fillPercent(stats));
}

QString windowLine(const ContextStats &stats)
{
    QString line = tokens(stats.contextWindow) + u"-token window · summarizes older turns past "_s +
                   tokens(stats.compactionTokens) + u" (orange)"_s;
    if (stats.estimated)
        line += u" · estimated from text"_s;
    return line;
}

QString windowHelp(const ContextStats &stats)
{
    QString help = u"The model's token window is the maximum context it can process at once. The orange marker shows "
                   "where older turns start getting summarized (compacted) to make room for new ones."_s;
    if (stats.estimated)
        help += u"\n\nThese numbers are estimated from the conversation text because no usage has been reported yet."_s;
    return help;
}

double markerFraction(const ContextStats &stats)
{
    if (stats.contextWindow < 1)
        return 0;
    // Compaction at 160,000 of 200,000 tokens puts the marker at 0.8; a threshold beyond the
    // window stays at the end, 1.0.
    return std::min(1.0, double(stats.compactionTokens) / double(stats.contextWindow));
}

QList<Gauge> gauges(const ContextStats &stats)
{
    // The count is kept as it is while its fraction is held within 0 to 1, so a gauge can be full
    // and still state a larger number. The last value is 3.0 for a positive count and 0.0
    // otherwise, however small the fraction. Only Input carries the marker.
    const auto gauge = [&](const QString &label, qint64 value, ColorRole color, bool marker, const QString &help) {
        const double fraction = stats.contextWindow >= 1 ? double(value) / double(stats.contextWindow) : 0;
        return Gauge{label, value, color, marker, help, std::clamp(fraction, 0.0, 1.0), value > 0 ? 3.0 : 0.0};
    };
    return {
        gauge(u"Input"_s, stats.inputTokens, ColorRole::blue, true,
              u"You have used "_s + tokens(stats.inputTokens) +
                  u" input tokens — the total prompt sent to the model. This is the current context size (all "
                  "conversation history + system prompt + tools). It's "_s +
                  inputPercentText(stats) + u"% of the "_s + tokens(stats.contextWindow) + u"-token window."_s),
        gauge(u"Cached"_s, stats.cachedTokens, ColorRole::teal, false,
              tokens(stats.cachedTokens) +
                  u" tokens were served from the prompt cache — a discounted replay of previously-seen content. "
                  "This reduces cost and latency for repeated context."_s),
        gauge(u"Output"_s, stats.outputTokens, ColorRole::green, false,
              u"You have used "_s + tokens(stats.outputTokens) +
                  u" output tokens — the model's response from the last turn. Output tokens are typically the most "
                  "expensive part of a request."_s),
        gauge(u"Reasoning"_s, stats.reasoningTokens, ColorRole::purple, false,
              tokens(stats.reasoningTokens) +
                  u" tokens were spent on internal reasoning (thinking) before the model produced its answer. These "
                  "are counted as output tokens but shown separately to show how much thinking the model did."_s),
    };
}

// The tests run from the lowest bound up, so the order matters: 0.49 is red, 0.5 and 4.99 are
// orange, 5 is green. An unknown balance is neutral, not red.
ColorRole creditColor(const std::optional<double> &balance)
{
    if (!balance)
        return ColorRole::secondary;
    if (*balance < 0.5)
        return ColorRole::red;
    if (*balance < 5)
        return ColorRole::orange;
    return ColorRole::green;
}

bool isNearlyOut(const std::optional<double> &balance)
{
    // This bound is higher than those of creditColor: a balance of 7 is green and yet nearly out.
    // An unknown balance doesn't count.
    return balance && *balance < 10;
}

QString balanceHelp(const QString &topUpURL)
{
    QUrl url(topUpURL);
    // Without its scheme a web address still begins with "//", which mid(2) drops to leave the
    // host and path for reading. Text that doesn't parse as a URL is shown as given.
    const QString address = url.isValid() ? url.toString(QUrl::RemoveScheme).mid(2) : topUpURL;
    return u"Your OpenRouter account credit is the real spendable money that API requests are charged against. When "
           "this runs low, requests start failing with a 402 error — even if your per-key limit looks healthy."
           " Top up at "_s +
           address + u"."_s;
}

QList<Figure> figures(const UsageStats &stats)
{
    QString limitHelp = u"This key's spending limit is a ceiling you set per-key. It controls how much this specific "
                        "key can spend, independent of your account balance. "_s;
    // The limit and the remaining amount are tested separately, so each help text follows its own
    // field, as the "unlimited" value beside it does.
    if (!stats.limit)
        limitHelp += u"This key is set to unlimited."_s;
    const QString remainingHelp = stats.limitRemaining
                                      ? u"You have "_s + money(stats.limitRemaining) +
                                            u" left before this key hits its spending limit."_s
                                      : u"This key has no spending limit — it's unlimited."_s;
    return {
        {u"Key spent"_s, money(stats.usage),
         u"You have spent "_s + money(stats.usage) +
             u" on this API key across the current billing period. This is tracked against the key's spending "
             "limit, not your account balance."_s},
        {u"Key limit"_s, money(stats.limit), limitHelp},
        {u"Key remaining"_s, money(stats.limitRemaining), remainingHelp},
    };
}

// Accepts only absolute http or https addresses with a host. Strict parsing rejects malformed text
// instead of repairing it, and surrounding blanks are trimmed first so that they don't cause a
// rejection.
std::optional<QUrl> webLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https"_s && scheme != u"http"_s)
        return std::nullopt;
    return url;
}

// Each link appears only if its address passes webLink, so the list may be empty. Only the top-up
// link can have its last field set, when the balance is known and below 10.
QList<Link> links(const UsageStats &stats, const QString &topUpURL)
{
    QList<Link> shown;
    if (const auto url = webLink(topUpURL))
        shown.append({u"Top up credits"_s, *url, isNearlyOut(stats.accountBalance)});
    if (const auto url = webLink(stats.manageURL))
        shown.append({u"Manage key & limits"_s, *url, false});
    return shown;
}

} // namespace pellox::StatsCards
