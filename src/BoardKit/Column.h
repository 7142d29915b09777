#pragma once

#include "BoardKit/CardSortKey.h"
#include "BoardKit/ColumnAction.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// One column of a board; cards name it by `id`.
struct Column {
    QUuid id;
    QString title;
    qint64 order = 0; // smaller further left
    std::optional<QString> color{};
    std::optional<ColumnAction> action{};
    std::optional<bool> agentMayAdvanceInto{};
    std::optional<QUuid> actionSessionID{};
    std::optional<bool> hideCompleted{};
    std::optional<QString> sortKey{}; // raw value of a CardSortKey, kept as read
    QJsonObject unknownMembers{};     // members a newer version wrote

    bool isAutomated() const { return action.has_value(); }
    bool resolvedAgentMayAdvance() const { return agentMayAdvanceInto.value_or(true); }
    bool resolvedHideCompleted() const { return hideCompleted.value_or(false); }
    // None (manual order) when absent or not exactly a key's raw value.
    std::optional<CardSortKey> resolvedSortKey() const;

    QJsonObject toJson() const;
    static Column fromJson(const QJsonValue &json);
};

} // namespace pellox
