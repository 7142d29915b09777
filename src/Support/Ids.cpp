#include "Support/Ids.h"

namespace pellox::Ids {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString newUuidText()
{
    return uuidText(QUuid::createUuid());
}

std::optional<QUuid> parseUuid(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QUuid id = QUuid::fromString(trimmed);
    // fromString answers the nil UUID for bad text, so tell a real nil UUID apart.
    if (id.isNull() && QUuid::fromString(QString(trimmed).replace(QLatin1Char('0'), QLatin1Char('1'))).isNull())
        return std::nullopt;
    return id;
}

} // namespace pellox::Ids
