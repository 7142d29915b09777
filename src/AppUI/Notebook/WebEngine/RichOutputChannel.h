#pragma once

class QObject;
class QWebEnginePage;

namespace pellox {

// Lets a rich-output page hand a chart's PNG to the application. The host
// page rasterises a chart and posts {pxPNG: dataURL} to its own window; a
// listener in an isolated world of the main frame only (the page's scripts
// and its frames cannot reach it) takes the messages whose source is the host
// window itself and passes the body over a web channel published in that
// world to a WeakScriptMessageHandler of `receiver`.
void attachPNGChannel(QWebEnginePage *page, QObject *receiver);

} // namespace pellox
