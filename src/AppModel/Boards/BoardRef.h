#pragma once

#include <QString>
#include <QUuid>

namespace pellox {

// The board card a session works on.
struct BoardRef {
    QUuid boardID{};
    QUuid cardID{};
    QString boardTitle{};
    QString cardTitle{};
    QString color{};

    friend bool operator==(const BoardRef &, const BoardRef &) = default;
};

} // namespace pellox
