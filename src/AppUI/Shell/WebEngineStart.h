#pragma once

class QUrl;
class QWidget;
class QWebEngineUrlSchemeHandler;

namespace pellox {

// What the web engine module offers once it is loaded. Code that touches
// WebEngine lives in src/AppUI/<Subsystem>/WebEngine/ and is built into that
// module, never into the application: linking WebEngine would load it, and
// make Qt create its shared GL context, at every start.
class WebEngine
{
public:
    virtual ~WebEngine() = default;

    // The one handler of "pellox-asset", for a profile's installUrlSchemeHandler.
    virtual QWebEngineUrlSchemeHandler *assetSchemeHandler() = 0;

    // A plain web view (a QWebEngineView) showing `url`, on the default
    // profile with "pellox-asset" served.
    virtual QWidget *createView(const QUrl &url, QWidget *parent) = 0;
};

// Starts the web engine late: the first window paints, and no web engine
// process runs, until a view asks for it.
namespace WebEngineStart {

// Call on the GUI thread before creating the first web view: creates the GL
// context Chromium's output shares with Qt's, loads the web engine module and
// registers the URL schemes. Later calls return the same engine at once.
// Null when the module cannot be loaded (the reason goes to the log).
WebEngine *ensureReady();

// Whether ensureReady has loaded the module in this process.
bool isLoaded();

} // namespace WebEngineStart

} // namespace pellox
