#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "Orchestrator/PRState.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The status dot of a session whose branch waits for a pull request.
namespace pellox::PRDot {

// How long after the compare page opened the draft counts as in progress.
inline constexpr qint64 draftWindowSeconds = 120;

struct Dot {
    ColorRole color = ColorRole::pink;
    QString help;
    bool operator==(const Dot &) const = default;
};

// Whether a draft opened at `draftOpenedAt` is still fresh at `now`: less
// than two minutes ago.
bool draftIsFresh(const std::optional<QDateTime> &draftOpenedAt, const QDateTime &now);

// None without a state or when it needs no pull request; teal while a draft
// is fresh, else pink naming the branch.
std::optional<Dot> dot(const std::optional<PRState> &state, const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace pellox::PRDot
