#pragma once

namespace pellox {

// The expanded section of the sidebar drawer of the selected session.
enum class DrawerSection { activity, plan };

} // namespace pellox
