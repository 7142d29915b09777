#pragma once

#include <functional>

namespace pellox {
class SettingsStore;
}

namespace pellox::StarterSeeding {

// The launch's seeding without holding up the GUI thread: the seeded names
// are read from `defaults` here, the folders and records are written on a
// worker thread (agents before skills), and the new names are stored back
// on the GUI thread, after which `done` runs. `defaults` must outlive it.
// While the settings file cannot be read nothing is seeded or stored, and
// `done` runs at once.
void seedInBackground(SettingsStore &defaults, std::function<void()> done = {});

} // namespace pellox::StarterSeeding
