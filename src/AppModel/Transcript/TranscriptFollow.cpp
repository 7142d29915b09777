/*
 * Stateless checks for following the bottom: the caller keeps the last scroll time, and an invalid
 * one counts as no scroll yet.
 */
#include "AppModel/Transcript/TranscriptFollow.h"

namespace pellox::TranscriptFollow {

bool shouldScroll(bool autoFollow, const QDateTime &lastScrollTime, const QDateTime &now)
{
    if (!autoFollow)
        return false;
    return !lastScrollTime.isValid() || lastScrollTime.msecsTo(now) >= minimumIntervalMs;
}

bool nearBottom(double visibleBottom, double contentHeight)
{
    return contentHeight - visibleBottom <= followBand;
}

} // namespace pellox::TranscriptFollow
