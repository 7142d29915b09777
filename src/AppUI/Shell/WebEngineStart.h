#pragma once

#include "AppModel/Shell/ColorScheme.h"

#include <QByteArray>
#include <optional>

class QString;
class QUrl;
class QWidget;
class QObject;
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

    // A web view (a QWebEngineView) on the rich-output profile showing the
    // generated page `html`, served from memory through "pellox-page" while
    // the view shows it.
    virtual QWidget *createPageView(const QString &html, QWidget *parent) = 0;

    // Shows another page in a view made by createPageView; the same text as
    // now reloads nothing.
    virtual void showPage(QWidget *pageView, const QString &html) = 0;

    // A web view (a QWebEngineView) of a workspace file on the rendered-file
    // profile: the generated page `markdownPage` of a markdown file, which
    // reads no file; or, when that is empty, the file itself, which reads
    // nothing outside its folder.
    virtual QWidget *createRenderedFileView(const QUrl &file, const QString &markdownPage, QWidget *parent) = 0;

    // A page view as createPageView makes it, showing nothing yet, whose host
    // page can hand a chart's PNG to `receiver`: a "pxDownloadPNG" message
    // reaches its invokable userContentController(QString name, QJsonValue
    // body). The view holds `receiver` weakly, so it never keeps it alive.
    virtual QWidget *createRichOutputView(QObject *receiver, QWidget *parent) = 0;

    // Readies the window holding `widget` for a web view to join it (the
    // views made here with a parent are readied for already). Call it before
    // a view made without a parent is put into a window.
    virtual void prepareWindow(QWidget *widget) = 0;

    // Whether the page of a web view (a QWebEngineView) can still scroll
    // vertically the way a wheel turned by `angleDeltaY` goes (positive:
    // towards its top), as its main frame last told.
    virtual bool canScrollVertically(QWidget *view, int angleDeltaY) = 0;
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

// Where the module is, as found from the application's own folder: beside it
// (the build folder), else where it is installed (the library folder's
// pellox/, reached from the program folder by a relative path). A program that
// sits elsewhere (a test program) names it with setModulePath first.
QString modulePath();

// The module to load in place of the one found beside the program; counts
// only before ensureReady loads the module.
void setModulePath(const QString &path);

// Chromium's switches beside `existing` (QTWEBENGINE_CHROMIUM_FLAGS): every
// generated page, all of one origin, shares one renderer process; V8 runs
// without its optimising compiler unless `existing` sets V8's switches; and
// pages see `scheme` as their prefers-color-scheme, which Qt 6.4 does not pass on.
QByteArray chromiumFlags(const QByteArray &existing, ColorScheme scheme);

// The scheme the web pages start with, in place of the settings' one (for
// tests); it counts only before ensureReady loads the module.
void setSchemeAtStart(ColorScheme scheme);

// The scheme the web pages got when the module was loaded, or none before.
std::optional<ColorScheme> schemeAtStart();

} // namespace WebEngineStart

} // namespace pellox
