#pragma once

namespace pellox {
class SettingsStore;
}

namespace pellox::StarterAgents {

// Installs the starter sub-agent definitions not yet seeded into the per-user
// agents folder, recording them in `defaults`; never fails to its caller.
// Placeholder: seeds nothing until the settings window's starter agents exist.
void seedIfNeeded(SettingsStore &defaults);

} // namespace pellox::StarterAgents
