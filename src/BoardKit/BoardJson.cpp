/*
 * Reads ids and dates out of board records, writes dates back as text, and sorts out members a
 * record does not recognise. The required and optional readers fetch a string through RecordFields
 * and share one strict parser per type, so both refuse malformed text in the same way.
 */
#include "BoardKit/BoardJson.h"

#include "Support/Dates.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"

using namespace Qt::StringLiterals;

namespace pellox::BoardJson {

namespace {

QUuid uuidFrom(const QString &text, const char *key, const char *record)
{
    const auto id = Ids::parseUuid(text);
    if (!id)
        RecordFields::invalid(record, key, u"a UUID, not \"%1\""_s.arg(text));
    // Relies on RecordFields::invalid not returning: without an id there is nothing to dereference
    // here.
    return *id;
}

QDateTime dateFrom(const QString &text, const char *key, const char *record)
{
    const auto when = Dates::fromIso8601(text);
    if (!when)
        RecordFields::invalid(record, key, u"an ISO 8601 date, not \"%1\""_s.arg(text));
    // Whole seconds, as the board files store them. A date with fractional
    // seconds is taken and cut to the second rather than refused: being
    // lenient here hides no board a hand or another tool edited.
    QDateTime utc = when->toUTC();
    // Rebuilding the time from hour, minute and second drops the milliseconds: 12:30:45.900+02:00
    // becomes 10:30:45.000 UTC.
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc;
}

} // namespace

QUuid requiredUuid(const QJsonObject &object, const char *key, const char *record)
{
    return uuidFrom(RecordFields::requiredString(object, key, record), key, record);
}

std::optional<QUuid> optionalUuid(const QJsonObject &object, const char *key, const char *record)
{
    const auto text = RecordFields::optionalString(object, key, record);
    if (!text)
        return std::nullopt;
    // Only missing text gives none; text that is present but malformed is still refused.
    return uuidFrom(*text, key, record);
}

QDateTime requiredDate(const QJsonObject &object, const char *key, const char *record)
{
    return dateFrom(RecordFields::requiredString(object, key, record), key, record);
}

std::optional<QDateTime> optionalDate(const QJsonObject &object, const char *key, const char *record)
{
    const auto text = RecordFields::optionalString(object, key, record);
    if (!text)
        return std::nullopt;
    return dateFrom(*text, key, record);
}

QString dateText(const QDateTime &when)
{
    return Dates::toIso8601(when);
}

QDateTime now()
{
    const QDateTime current = QDateTime::currentDateTimeUtc();
    // Subtracts the millisecond part, so 10:30:45.250 becomes 10:30:45.000 and equals itself after
    // a save and load.
    return current.addMSecs(-current.time().msec());
}

QJsonObject unknownMembers(const QJsonObject &object, std::initializer_list<const char *> known)
{
    QJsonObject unknown;
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool isKnown = false;
        for (const char *key : known) {
            // Keys match exactly, letter case included, so a member spelled "Title" is unknown
            // when "title" is known.
            if (it.key() == QLatin1String(key)) {
                isKnown = true;
                break;
            }
        }
        if (!isKnown)
            unknown.insert(it.key(), it.value());
    }
    return unknown;
}

} // namespace pellox::BoardJson
