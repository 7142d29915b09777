#pragma once

#include "Support/CancelToken.h"

#include <optional>

namespace pellox {

// The stop switch of the composer's placeholder rotation: fired when the
// composer stops it and when its owner goes, so a rotation never outlives
// its session by a sleep.
class NudgeStop {
public:
    NudgeStop() = default;
    NudgeStop(const NudgeStop &) = delete;
    NudgeStop &operator=(const NudgeStop &) = delete;
    ~NudgeStop() { fire(); }

    // A fresh token for a new rotation; an earlier one is fired.
    CancelToken arm();
    void fire();

private:
    std::optional<CancelToken> m_token{};
};

} // namespace pellox
