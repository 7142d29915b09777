#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

struct PersistedBoard;

// The list entry of a board, stored beside it so the list loads without whole boards.
struct BoardSummary {
    QUuid id;
    QString title;
    QDateTime updatedAt;
    std::optional<QString> color{}; // the board's, exactly as stored
    qint64 cardCount = 0;         // all columns, completed cards included
    bool archived = false;        // the board's resolved value: always present
    std::optional<qint64> order{};  // the board's, exactly as stored
    std::optional<qint64> skillCount{};
    QJsonObject unknownMembers{}; // members a newer version wrote

    static BoardSummary of(const PersistedBoard &board);

    QString resolvedColor() const;
    qint64 resolvedOrder() const { return order.value_or(0); }
    qint64 resolvedSkillCount() const { return skillCount.value_or(0); }

    QJsonObject toJson() const;
    static BoardSummary fromJson(const QJsonValue &json);
};

} // namespace pellox
