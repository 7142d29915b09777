/*
 * Sets up the path a chart's PNG takes from a page to the application. An injected script listens
 * for the page's window messages and passes their body to an object published on a web channel,
 * which forwards it to the receiver.
 */
#include "AppUI/Notebook/WebEngine/RichOutputChannel.h"

#include "AppUI/Notebook/WebEngine/WeakScriptMessageHandler.h"

#include <QFile>
#include <QLoggingCategory>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace pellox {

namespace {

Q_LOGGING_CATEGORY(lcRichOutput, "pellox.rich-output")

// Frames post to their parent, so their messages have the frame as source;
// only the host page's own posts have its window. Messages that arrive
// before the channel is up wait for it.
const char listener[] = R"js(
(function () {
  if (window !== window.top || typeof QWebChannel !== 'function') return;
  var handler = null, waiting = [];
  new QWebChannel(qt.webChannelTransport, function (channel) {
    handler = channel.objects.pxDownloadPNG;
    waiting.forEach(function (body) { handler.postMessage(body); });
    waiting = [];
  });
  window.addEventListener('message', function (event) {
    if (event.source !== window) return;
    var d = event.data;
    if (!d || typeof d !== 'object' || !('pxPNG' in d)) return;
    if (handler) handler.postMessage(d.pxPNG); else waiting.push(d.pxPNG);
  });
})();
)js";

QString channelLibrary()
{
    // Read once per process; a failed read is remembered too, as an empty string, so the warning
    // comes once.
    static const QString source = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcRichOutput) << "qwebchannel.js is missing from Qt's resources: charts cannot be saved";
            return QString();
        }
        return QString::fromUtf8(file.readAll());
    }();
    return source;
}

} // namespace

void attachPNGChannel(QWebEnginePage *page, QObject *receiver)
{
    auto *channel = new QWebChannel(page);
    // The forwarder is a child of the channel and the channel of the page, so both go with the
    // page; the receiver is not owned.
    channel->registerObject(QString::fromLatin1(WeakScriptMessageHandler::name),
                            new WeakScriptMessageHandler(receiver, channel));
    // The script below must run in this same world, since the channel's transport object exists
    // only there.
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);

    QWebEngineScript script;
    script.setName(QStringLiteral("pxDownloadPNG"));
    // The library comes first because the listener looks for QWebChannel as it starts, and returns
    // without listening if there is none.
    script.setSourceCode(channelLibrary() + QString::fromUtf8(listener));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
}

} // namespace pellox
