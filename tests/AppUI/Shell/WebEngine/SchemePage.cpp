// The web side of the scheme test, built into a module of its own that the
// test loads after the web engine (the test program links no WebEngine): a page
// served on "pellox-page" by a handler of the test, with a sandboxed srcdoc frame.
#include "support/Deadlines.h"

#include <QBuffer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

// The page served on "pellox-page": it and a sandboxed srcdoc frame
// inside it load both scripts from "pellox-asset" and a name that is not
// allowed, request one script across origins, and put what they saw into the title.
const char testPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>loading</title>
<script src="pellox-asset://assets/marked.min.js"></script>
<script src="pellox-asset://assets/plotly.min.js"></script>
<script src="pellox-asset://assets/other.min.js" onerror="window.other='failed'" onload="window.other='loaded'"></script>
</head><body>
<p>pellox-page</p>
<script>
var report = {top: typeof marked + ' ' + typeof Plotly, topOther: window.other};
function done() {
  if ('frame' in report && 'fetched' in report)
    document.title = JSON.stringify(report);
}
window.addEventListener('message', function (event) {
  report.frame = event.data.frame;
  report.frameOther = event.data.frameOther;
  report.frameOrigin = event.origin;
  done();
});
var request = new XMLHttpRequest();
request.open('GET', 'pellox-asset://elsewhere/deeper/marked.min.js?v=1');
request.responseType = 'arraybuffer';
request.onload = function () {
  report.fetched = request.status + ' ' + request.getResponseHeader('content-type') + ' ' + request.response.byteLength;
  done();
};
request.onerror = function () { report.fetched = 'error'; done(); };
request.send();
</script>
<iframe sandbox="allow-scripts" srcdoc="
<script src='pellox-asset://assets/marked.min.js'></script>
<script src='pellox-asset://assets/plotly.min.js'></script>
<script src='pellox-asset://assets/other.min.js' onerror='window.other=&quot;failed&quot;' onload='window.other=&quot;loaded&quot;'></script>
<script>parent.postMessage({frame: typeof marked + ' ' + typeof Plotly, frameOther: window.other}, '*');</script>
"></iframe>
</body></html>
)";

class TestPageHandler : public QWebEngineUrlSchemeHandler
{
public:
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        auto *body = new QBuffer(job);
        body->setData(testPage);
        body->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html"), body);
    }
};

} // namespace

// Shows the page with `assets` serving "pellox-asset", waits until it reports
// (its title becomes a JSON object) or `deadline` milliseconds pass, saves a
// screenshot and gives the title.
extern "C" Q_DECL_EXPORT bool pellox_test_show_scheme_page(QWebEngineUrlSchemeHandler *assets, int deadline,
                                                           const QString *screenshot, QString *title)
{
    TestPageHandler pages;
    QWebEngineProfile profile;
    profile.installUrlSchemeHandler(QByteArrayLiteral("pellox-asset"), assets);
    profile.installUrlSchemeHandler(QByteArrayLiteral("pellox-page"), &pages);
    bool reported = false;
    {
        QWebEngineView view;
        auto *page = new QWebEnginePage(&profile, &view);
        view.setPage(page);
        view.resize(800, 500);
        view.show();
        page->setUrl(QUrl(QStringLiteral("pellox-page://test/index.html")));
        reported = pellox::test::eventually([&] { return page->title().startsWith(u'{'); },
                                            std::chrono::milliseconds(deadline));
        view.grab().save(*screenshot);
        *title = page->title();
    }
    return reported;
}
