#include "BoardKit/CardTimeFormatter.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellox::CardTimeFormatter {

namespace {
// The locale as it stood at the first label: labels stay alike for the
// rest of the process even when the user changes it.
const QLocale &firstLocale()
{
    static const QLocale locale = QLocale::system();
    return locale;
}
} // namespace

QString abbreviatedDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday and what separates it from the rest ("dddd, ").
    static const QRegularExpression weekday(u"d{3,4}[\\s,.]*"_s);
    format.remove(weekday);
    static const QRegularExpression month(u"M{4}"_s);
    format.replace(month, u"MMM"_s);
    return format.trimmed();
}

QString dateAndTime(const QDateTime &when, const QLocale &locale)
{
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), abbreviatedDateFormat(locale)) + u' '
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QString stable(const QDateTime &when, const QLocale &locale, const QDate &today)
{
    const QDateTime local = when.toLocalTime();
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    if (local.date() == today)
        return time;
    if (local.date() == today.addDays(-1))
        return u"Yesterday "_s + time;
    return locale.toString(local.date(), abbreviatedDateFormat(locale));
}

QString stable(const QDateTime &when)
{
    return stable(when, firstLocale(), QDate::currentDate());
}

} // namespace pellox::CardTimeFormatter
