#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace pellox::Ids {

// Upper-case UUID text without braces: "6F9619FF-8B86-D011-B42D-00CF4FC964FF".
QString uuidText(const QUuid &id);
QString newUuidText();

// Parses UUID text in either case, with or without braces.
std::optional<QUuid> parseUuid(const QString &text);

} // namespace pellox::Ids
