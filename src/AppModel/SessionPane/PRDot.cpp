/*
 * Turns a pull-request state and a caller-given time into a dot, testing need before freshness.
 */
#include "AppModel/SessionPane/PRDot.h"

namespace pellox::PRDot {

using namespace Qt::StringLiterals;

bool draftIsFresh(const std::optional<QDateTime> &draftOpenedAt, const QDateTime &now)
{
    // No time means not fresh. 119 seconds pass and 120 do not; a time later than `now` counts
    // below zero and passes.
    return draftOpenedAt && draftOpenedAt->secsTo(now) < draftWindowSeconds;
}

std::optional<Dot> dot(const std::optional<PRState> &state, const QDateTime &now)
{
    if (!state || !state->needsPR())
        return std::nullopt;
    if (draftIsFresh(state->draftOpenedAt, now))
        return Dot{ColorRole::teal, u"PR draft opened — finish it in your browser"_s};
    return Dot{ColorRole::pink, u"Done — create a pull request for "_s + state->branch};
}

} // namespace pellox::PRDot
