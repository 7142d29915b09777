#pragma once

namespace pellox {

// Registers the application's own URL schemes with WebEngine ("pellox-asset"
// for the bundled scripts, "pellox-page" for the pages the application
// builds). Must run before the QApplication exists.
void registerUrlSchemes();

} // namespace pellox
