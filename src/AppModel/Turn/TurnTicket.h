#pragma once

#include <QUuid>

namespace pellox {

// Which turn of which session a piece of turn work belongs to. A turn writes
// into its view model only while the view model still holds the session the
// turn started in.
struct TurnTicket {
    QUuid sessionID{};
    quint64 number = 0; // counts the view model's launches from 1

    friend bool operator==(const TurnTicket &, const TurnTicket &) = default;
};

} // namespace pellox
