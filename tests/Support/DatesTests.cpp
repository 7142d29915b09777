/*
 * Checks that dates are written as whole UTC seconds and that parsing honours an offset.
 */
#include "Support/Dates.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

TEST(Dates, IsoTextIsUtcToTheSecond)
{
    // One hour east of UTC, 08:14:05.678 is written 07:14:05Z, the fraction dropped.
    const QDateTime when(QDate(2026, 12, 17), QTime(8, 14, 5, 678), QTimeZone(3600));
    EXPECT_EQ(Dates::toIso8601(when), u"2026-12-17T07:14:05Z"_s);
    EXPECT_EQ(Dates::fromIso8601(u"2026-12-17T07:14:05Z"_s)->toSecsSinceEpoch(), when.toSecsSinceEpoch());
    EXPECT_EQ(Dates::fromIso8601(u"2026-12-17T08:14:05.5+01:00"_s)->toSecsSinceEpoch(), when.toSecsSinceEpoch());
    EXPECT_FALSE(Dates::fromIso8601(u"yesterday"_s).has_value());
}
