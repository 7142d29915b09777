#pragma once

#include "BoardKit/Card.h"
#include "BoardKit/CardSortKey.h"
#include "BoardKit/Column.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace pellox {

// One board: its columns and every card of all columns. The ordering operations
// change the board in place, report with a boolean whether anything changed,
// and never touch `updatedAt`: the caller stamps the time and saves.
struct PersistedBoard {
    QUuid id;
    QString title;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> color{}; // "#" and six hexadecimal digits
    QStringList linkedDirectories{};
    QList<Column> columns{}; // shown by Column::order, not by place here
    QList<Card> cards{};
    std::optional<bool> archived{};
    std::optional<QString> templateID{};
    std::optional<qint64> order{};
    std::optional<QStringList> skills{};
    QJsonObject unknownMembers{}; // members a newer version wrote

    static QString defaultColor();

    QString resolvedColor() const { return color.value_or(defaultColor()); }
    bool resolvedArchived() const { return archived.value_or(false); }
    qint64 resolvedOrder() const { return order.value_or(0); }
    QStringList resolvedSkills() const { return skills.value_or(QStringList{}); }

    // The column of that id; none when the board has none.
    const Column *column(const QUuid &columnID) const;
    // Its title, as prompts and the card's header name it; "?" when the board has no such column.
    QString columnTitle(const QUuid &columnID) const;
    // The column's cards by `order`; equal orders keep their stored order.
    QList<Card> cardsIn(const QUuid &columnID) const;
    // True when the column's order changed; equal cards keep their relative order.
    bool sortCards(const QUuid &columnID, CardSortKey key);
    // Re-sorts by the column's standing key; false without one.
    bool applyColumnSort(const QUuid &columnID);
    // Stores the key (none = manual order) without sorting; true when it changed.
    bool setColumnSortKey(std::optional<CardSortKey> key, const QUuid &columnID);
    // Moves the card to `index` (clamped) in its column and renumbers the column 0…n-1.
    bool reorderCard(const QUuid &cardID, qsizetype index);
    // Appends a column after the rightmost one and returns it.
    Column addColumn(const QString &columnTitle);

    QJsonObject toJson() const;
    // Fails as a whole on any bad column, card or required member.
    static PersistedBoard fromJson(const QJsonValue &json);
};

} // namespace pellox
