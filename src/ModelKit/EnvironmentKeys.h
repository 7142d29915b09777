#pragma once

#include "ModelKit/Backend.h"

#include <QString>
#include <optional>

// The back-ends' key variables the application was started with. They are
// taken out of the environment once, at start, so that no command the agent
// runs inherits them and none can read them from /proc/<pid>/environ.
namespace pellox::EnvironmentKeys {

// Reads every back-end's key variable into memory and removes it from the
// process environment, and zeroes its bytes in the environment block the
// program started with (which /proc/<pid>/environ shows). Call once, first
// thing in main(), before any thread starts.
void takeFromEnvironment();

// The key a variable held at start, when it was set and not empty.
std::optional<QString> key(Backend backend);

} // namespace pellox::EnvironmentKeys
