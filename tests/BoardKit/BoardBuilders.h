/*
 * Builders set only the fields a test starts from and give boards, columns and cards random ids,
 * so a test that compares whole texts has to overwrite the ids.
 */
#pragma once

#include "BoardKit/PersistedBoard.h"

#include <QDateTime>
#include <QUuid>

// Small boards and cards for the BoardKit tests.
namespace pellox::test {

// The number is zero-padded to twelve decimal digits: fixedId(25) ends in 000000000025.
inline QUuid fixedId(int n)
{
    return QUuid(QStringLiteral("AAAAAAAA-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Text without an offset would be read as local time, so end it with Z.
inline QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

inline Card makeCard(const QString &title, const QUuid &columnID, qint64 order = 0)
{
    return Card{.id = QUuid::createUuid(), .title = title, .columnID = columnID, .order = order};
}

inline Column makeColumn(const QString &title, qint64 order)
{
    return Column{.id = QUuid::createUuid(), .title = title, .order = order};
}

inline PersistedBoard makeBoard(const QString &title, QList<Column> columns = {}, QList<Card> cards = {})
{
    const QDateTime created = at("2026-12-01T08:00:00Z");
    return PersistedBoard{
        .id = QUuid::createUuid(),
        .title = title,
        .createdAt = created,
        .updatedAt = created,
        .columns = std::move(columns),
        .cards = std::move(cards),
    };
}

} // namespace pellox::test
