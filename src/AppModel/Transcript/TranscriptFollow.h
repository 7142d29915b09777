#pragma once

#include <QDateTime>

// When the transcript scroller follows the bottom.
namespace pellox::TranscriptFollow {

// The least time between two programmatic scrolls, and their delay.
inline constexpr qint64 minimumIntervalMs = 200;
inline constexpr int scrollDelayMs = 100;
// How near the end the visible bottom must be to keep following.
inline constexpr double followBand = 60;

// Whether a change at `now` scrolls: following, and 0.2 s since the last one.
bool shouldScroll(bool autoFollow, const QDateTime &lastScrollTime, const QDateTime &now);
// Whether the visible bottom is within the band of the content's end.
bool nearBottom(double visibleBottom, double contentHeight);

} // namespace pellox::TranscriptFollow
