#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The short time labels of cards, in the user's locale and time zone.
namespace pellox::CardTimeFormatter {

// The time alone for today, "Yesterday " and the time for yesterday, else the
// abbreviated date alone. Only the date of `when` matters, against today's.
QString stable(const QDateTime &when);

// The same with the locale and today's date given.
QString stable(const QDateTime &when, const QLocale &locale, const QDate &today);

// The abbreviated date and the short time, as the card text shows "Updated".
QString dateAndTime(const QDateTime &when, const QLocale &locale);

// The locale's date pattern with the month abbreviated and the weekday left
// out: "MMM d, yyyy" for American English.
QString abbreviatedDateFormat(const QLocale &locale);

} // namespace pellox::CardTimeFormatter
