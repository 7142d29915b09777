#pragma once

#include <QDateTime>
#include <QStringList>

// The texts of the status ornaments: the running phrase of the moment and the
// elapsed time.
namespace pellox::StatusOrnaments {

// One phrase every 6 s.
inline constexpr int phrasePeriodSeconds = 6;
// The 55 phrases, in order.
const QStringList &phrases();
// The phrase shown at `at` of a run that began at `start`: opened on one
// chosen by the start time, one step on every 6 s, wrapping.
QString phrase(const QDateTime &start, const QDateTime &at);
// "%d:%02d" of whole seconds, minutes uncapped; negative reads 0:00.
QString elapsed(double seconds);

} // namespace pellox::StatusOrnaments
