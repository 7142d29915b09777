/*
 * Turns the counters of one turn into the status line and into the help text that explains it.
 * Both are built from the same small formatters and the same tests for sub-agent and cache
 * figures, so a change to a formatter shows in both. The two token totals are in the help every
 * time, even when the line itself holds only sub-agent figures. Nothing here changes the counters
 * except the reset at the start of a turn.
 */
#include "AppModel/Session/StatusLine.h"

#include "AppModel/Session/SessionFormat.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

const QString kSeparator = u" · "_s;

QString costText(double cost)
{
    // Small amounts get four decimals, so that 0.0042 reads "$0.0042" and not "$0.00"; 0.25 reads
    // "$0.25".
    return QString::asprintf(cost < 0.01 ? "$%.4f" : "$%.2f", cost);
}

bool hasSubagentUsage(const TurnCounters &c)
{
    return c.turnSubagentPromptTokens > 0 || c.turnSubagentCompletionTokens > 0;
}

QString subagentTokens(const TurnCounters &c)
{
    return u"+"_s + formatTokenCount(c.turnSubagentPromptTokens) + u"↑ "_s
        + formatTokenCount(c.turnSubagentCompletionTokens) + u"↓"_s;
}

QString stepsText(qint64 steps)
{
    return QString::number(steps) + (steps == 1 ? u" step"_s : u" steps"_s);
}

bool showsCache(const TurnCounters &c)
{
    // The prompt test also keeps cachedPercent from dividing by zero, so call that only after this
    // has returned true.
    return c.turnHasCacheInfo && c.turnPromptTokens >= 1;
}

QString cachedPercent(const TurnCounters &c)
{
    // Whole-number arithmetic: multiplying first keeps the fraction, and the division drops the
    // rest. 1999 cached of 3000 gives 199900 / 3000 = 66.
    return QString::number(c.turnCachedTokens * 100 / c.turnPromptTokens) + u"% cached"_s;
}

} // namespace

void TurnCounters::startTurn()
{
    turnPromptTokens = 0;
    turnCompletionTokens = 0;
    turnSteps = 0;
    turnCachedTokens = 0;
    turnHasCacheInfo = false;
    turnCostUSD = 0.0;
    turnSubagentPromptTokens = 0;
    turnSubagentCompletionTokens = 0;
}

std::optional<QString> usageStatusLine(const TurnCounters &c)
{
    // The cost brings its own separator, so it can be appended to either form of the line; a zero
    // cost adds nothing.
    const QString cost = c.turnCostUSD > 0 ? kSeparator + costText(c.turnCostUSD) : QString();
    const QString subagents = hasSubagentUsage(c) ? subagentTokens(c) + u" sub"_s : QString();
    // startTurn leaves lastUsage set, so once a report is stored a new turn takes the full form
    // below with zero totals, not this branch.
    if (!c.lastUsage) {
        // A cost without sub-agent tokens does not make a line by itself.
        if (subagents.isEmpty())
            return std::nullopt;
        return subagents + cost;
    }
    QString line = formatTokenCount(c.turnPromptTokens) + u"↑ "_s + formatTokenCount(c.turnCompletionTokens) + u"↓"_s;
    // After a single step the total is that step's own prompt, so the context size would only
    // repeat it.
    if (c.turnSteps >= 2)
        line += u" · ctx "_s + formatTokenCount(c.lastUsage->promptTokens);
    if (c.turnSteps >= 1)
        line += kSeparator + stepsText(c.turnSteps);
    if (showsCache(c))
        line += kSeparator + cachedPercent(c);
    if (!subagents.isEmpty())
        line += kSeparator + subagents;
    return line + cost;
}

QString statusHelp(const TurnCounters &c)
{
    QStringList lines{
        u"↑ "_s + formatTokenCount(c.turnPromptTokens)
            + u" — total input tokens sent this turn (all steps combined; each step re-sends the whole conversation, "
              u"so this grows with every step)."_s,
        u"↓ "_s + formatTokenCount(c.turnCompletionTokens) + u" — total output tokens the model produced this turn."_s,
    };
    if (c.lastUsage && c.turnSteps >= 2)
        lines.append(u"ctx "_s + formatTokenCount(c.lastUsage->promptTokens)
                     + u" — the current request's prompt size (how full the context window is right now)."_s);
    if (c.turnSteps >= 1)
        lines.append(stepsText(c.turnSteps) + u" — the number of model requests made this turn."_s);
    if (showsCache(c))
        lines.append(cachedPercent(c) + u" — the share of input served from the prompt cache (cheaper and faster)."_s);
    if (hasSubagentUsage(c))
        lines.append(subagentTokens(c) + u" sub — tokens used by sub-agents (not included in the main ↑/↓ totals)."_s);
    if (c.turnCostUSD > 0)
        lines.append(costText(c.turnCostUSD) + u" — total cost this turn, including sub-agents."_s);
    return lines.join(u'\n');
}

} // namespace pellox
