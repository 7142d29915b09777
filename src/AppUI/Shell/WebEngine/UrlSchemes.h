#pragma once

namespace pellox {

// Registers the application's own URL schemes with WebEngine: "pellox-asset"
// for the bundled scripts, "pellox-page" for the pages the application builds,
// "pellox-file" for the folders of rendered local pages.
// Runs when the web engine module is loaded (WebEngineStart::ensureReady), before
// any profile or page exists; later registrations are ignored by WebEngine.
void registerUrlSchemes();

} // namespace pellox
