#pragma once

class QWebEngineProfile;

namespace pellox {

// The one profile of the generated pages: off the record (no disk cache, no
// cookies or storage kept), with "pellox-asset" and "pellox-page" served.
// Made on first use, on the GUI thread; it lives until the application ends.
QWebEngineProfile *richOutputProfile();

} // namespace pellox
