#pragma once

#include <QJsonObject>
#include <QUuid>

namespace pellox {

// The identifier record of the parallel runs: {"raw": "<UUID>"}.
struct SessionID {
    QUuid raw{};

    QJsonObject toJson() const;
    // Requires "raw" holding UUID text; other keys are ignored. Throws DecodeError.
    static SessionID fromJson(const QJsonValue &json);

    bool operator==(const SessionID &) const = default;
};

inline size_t qHash(const SessionID &id, size_t seed = 0) noexcept
{
    return qHash(id.raw, seed);
}

} // namespace pellox
