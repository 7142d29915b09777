#pragma once

#include "Support/RecordFields.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <initializer_list>
#include <optional>

// Readers of the board file's identifiers and dates, and the keeping of
// members a record does not know. A board written by a newer version may carry
// members this one has never heard of; they ride along in the record and are
// written back, so loading and saving never loses them.
namespace pellox::BoardJson {

QUuid requiredUuid(const QJsonObject &object, const char *key, const char *record);
std::optional<QUuid> optionalUuid(const QJsonObject &object, const char *key, const char *record);

// Dates are stored to the whole second, so a date read back equals the one written.
QDateTime requiredDate(const QJsonObject &object, const char *key, const char *record);
std::optional<QDateTime> optionalDate(const QJsonObject &object, const char *key, const char *record);
QString dateText(const QDateTime &when);
// The current time in UTC to the whole second, as the board files keep it.
QDateTime now();

// The members of `object` whose keys are not in `known`.
QJsonObject unknownMembers(const QJsonObject &object, std::initializer_list<const char *> known);

// `json` with the unknown members added; a member the record writes itself wins.
using RecordFields::withUnknownMembers;

} // namespace pellox::BoardJson
