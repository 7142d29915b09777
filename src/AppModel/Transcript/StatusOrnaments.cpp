/*
 * Computes the status texts from the times handed in and keeps no state of its own apart from two
 * constant statics, so the same start and moment give the same phrase however often or late it is
 * asked for. The start time picks the opening phrase and the time run so far steps on from it
 * through the fixed list. The elapsed text is independent of that choice.
 */
#include "AppModel/Transcript/StatusOrnaments.h"

#include <QDateTime>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox::StatusOrnaments {

const QStringList &phrases()
{
    static const QStringList list{
        u"Running…"_s, u"Still running…"_s, u"Gone fishing…"_s, u"Daydreaming…"_s,
        u"Wondering what's for dinner…"_s, u"Consulting the rubber duck…"_s, u"Untangling the spaghetti…"_s,
        u"Bribing the compiler…"_s, u"Negotiating with a bug…"_s, u"Reticulating splines…"_s,
        u"Counting electric sheep…"_s, u"Brewing more coffee…"_s, u"Pondering the orb…"_s, u"Herding the bits…"_s,
        u"Petting the algorithm…"_s, u"Summoning an answer…"_s, u"Warming up the hamsters…"_s,
        u"Polishing the pixels…"_s, u"Overthinking this…"_s, u"Stalling convincingly…"_s,
        u"Definitely not googling…"_s, u"Asking the magic 8-ball…"_s, u"Buffering my genius…"_s,
        u"Tickling the GPU…"_s, u"Rolling the dice…"_s, u"Chasing the cursor…"_s, u"Doing computer things…"_s,
        u"Aligning the stars…"_s, u"Convincing the robots…"_s, u"Mining for answers…"_s,
        u"Almost there… probably…"_s, u"Channeling big thoughts…"_s, u"Sharpening the pencils…"_s,
        u"Whittling the options…"_s, u"Lost in thought…"_s, u"Feeding the neurons…"_s, u"Greasing the gears…"_s,
        u"Wrangling semicolons…"_s, u"Staring into the void…"_s, u"Pretending to be busy…"_s,
        u"Befriending the linter…"_s, u"Dusting off the manual…"_s, u"Rummaging through the docs…"_s,
        u"Caffeinating the cores…"_s, u"Knitting some logic…"_s, u"Spinning up brain cells…"_s,
        u"Wishing upon a star…"_s, u"Decoding the universe…"_s, u"Recalculating life choices…"_s,
        u"Charging the flux capacitor…"_s, u"Yak shaving…"_s, u"Compiling excuses…"_s, u"Booting the genius…"_s,
        u"Reading the tea leaves…"_s, u"Doing my best…"_s,
    };
    return list;
}

QString phrase(const QDateTime &start, const QDateTime &at)
{
    // A fixed origin turns the start time into a number that spreads runs over the list; moving it
    // changes which phrase a given start opens on.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const auto seconds = [](qint64 ms) { return std::trunc(double(ms) / 1000.0); };
    // Both values drop fractions twice, to whole seconds and then to whole periods: 13.9 s becomes
    // 13, and 13 / 6 becomes 2 steps.
    const auto periods = qint64(std::trunc(seconds(start.msecsTo(at)) / phrasePeriodSeconds));
    const auto seed = qint64(std::trunc(seconds(reference.msecsTo(start)) / phrasePeriodSeconds));
    const qint64 count = phrases().size();
    qint64 index = (periods + seed) % count;
    // The remainder keeps the sign of the dividend, so a start before 2001 can give -3, which
    // becomes 52 of 55 here instead of an invalid index.
    if (index < 0)
        index += count;
    return phrases().at(index);
}

QString elapsed(double seconds)
{
    // Fractions are cut, not rounded: 125.9 gives 125 and reads 2:05, while 3725 reads 62:05.
    const qint64 whole = std::max<qint64>(0, qint64(std::trunc(seconds)));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

} // namespace pellox::StatusOrnaments
