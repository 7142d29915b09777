/*
 * Checks the short time label of a card with the locale and the date of today passed in, so that
 * the table gives the same result on whatever day it runs.
 */
#include "BoardKit/CardTimeFormatter.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

TEST(CardTimeFormatter, TodayShowsTheTimeYesterdaySaysSoOtherDaysShowTheDate)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDate today(2026, 12, 17);
    const auto local = [](QDate date, int hour, int minute) { return QDateTime(date, QTime(hour, minute)); };
    struct Case {
        QDateTime when;
        QString expected;
    };
    // Taken from Qt instead of spelled out, because the exact short time text depends on its
    // locale data.
    const QString time = english.toString(QTime(9, 5), QLocale::ShortFormat);
    // Tomorrow gets a full date just as the day before yesterday does; there is no word for it.
    const Case cases[] = {
        {local(today, 9, 5), time},
        {local(today.addDays(-1), 9, 5), u"Yesterday "_s + time},
        {local(today.addDays(-2), 9, 5), u"Dec 15, 2026"_s},
        {local(today.addDays(1), 9, 5), u"Dec 18, 2026"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardTimeFormatter::stable(c.when, english, today), c.expected) << c.when.toString().toStdString();

    // Locales order and spell the parts their own way, but never drop one.
    EXPECT_EQ(CardTimeFormatter::abbreviatedDateFormat(english), u"MMM d, yyyy"_s);
    // Checks which parts are there, not the exact pattern: no weekday, a short month and a
    // four-digit year.
    const QString german = CardTimeFormatter::abbreviatedDateFormat(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_FALSE(german.contains(u"dddd"_s));
    EXPECT_TRUE(german.contains(u"MMM"_s) && !german.contains(u"MMMM"_s) && german.contains(u"yyyy"_s));

    // The short label of now is a time and nothing else.
    const QDateTime now = QDateTime::currentDateTime();
    // Today is taken from the same moment as the time, so a run across midnight cannot turn the
    // label into "Yesterday".
    EXPECT_EQ(CardTimeFormatter::stable(now, english, now.date()), english.toString(now.time(), QLocale::ShortFormat));
}

} // namespace
