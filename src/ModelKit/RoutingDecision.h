#pragma once

#include "ModelKit/ProviderID.h"

#include <QString>

namespace pellox {

// Where a turn goes, cloud or on-device, and why in a few words.
struct RoutingDecision {
    ProviderID provider;
    QString reason;

    friend bool operator==(const RoutingDecision &, const RoutingDecision &) = default;
};

} // namespace pellox
