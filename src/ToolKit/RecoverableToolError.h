#pragma once

#include <exception>

namespace pellox {

// Marker of thrown tool failures that the model can correct by itself (bad
// arguments, a path outside the workspace). It has no members of its own; the
// turn loop asks for it with `isRecoverableToolError`.
class RecoverableToolError {
public:
    virtual ~RecoverableToolError() = default;

protected:
    RecoverableToolError() = default;
    RecoverableToolError(const RecoverableToolError &) = default;
    RecoverableToolError &operator=(const RecoverableToolError &) = default;
};

inline bool isRecoverableToolError(const std::exception &error)
{
    return dynamic_cast<const RecoverableToolError *>(&error) != nullptr;
}

} // namespace pellox
