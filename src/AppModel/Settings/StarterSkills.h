#pragma once

namespace pellox {
class SettingsStore;
}

namespace pellox::StarterSkills {

// Installs the starter skills not yet seeded into the per-user skills folder,
// recording them in `defaults`; never fails to its caller.
// Placeholder: seeds nothing until the settings window's starter skills exist.
void seedIfNeeded(SettingsStore &defaults);

} // namespace pellox::StarterSkills
