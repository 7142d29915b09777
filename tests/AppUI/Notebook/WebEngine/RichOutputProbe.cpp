// The web side of the rich-output page tests, built into the tests' web module
// (the test program links no WebEngine): probe scripts that the tests inject
// into a page view and its frames, and a way to run script in the probes' world.
#include "support/Deadlines.h"

#include <QJsonDocument>
#include <memory>
#include <optional>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

// In every frame but the top one: what the frame rendered, reported to the
// host once it is there (or after about 30 s), and again on request; it also
// clicks what the host asks for.
const char frameProbe[] = R"js((function () {
  if (window === window.top) return;
  function all(selector) { return Array.prototype.slice.call(document.querySelectorAll(selector)); }
  function texts(selector) { return all(selector).map(function (e) { return e.textContent; }); }
  function kind() {
    if (document.querySelector('.px-tabs')) return 'chart';
    if (document.getElementById('px-src')) return 'code';
    if (document.getElementById('px-md')) return 'markdown';
    if (document.querySelector('.plotly-graph-div')) return 'plotly-html';
    if (document.querySelector('table')) return 'table';
    if (document.querySelector('svg')) return 'svg';
    return 'other';
  }
  function state() {
    var r = {kind: kind(), background: getComputedStyle(document.body).backgroundColor,
             dark: matchMedia('(prefers-color-scheme: dark)').matches};
    var chart = document.querySelector('.plotly-graph-div');
    if (chart) {
      r.svgs = chart.querySelectorAll('.main-svg').length;
      r.bars = chart.querySelectorAll('.point').length;
      r.w = chart.offsetWidth;
      r.h = chart.offsetHeight;
      r.scripts = all('script[src]').map(function (s) { return s.getAttribute('src'); });
    }
    if (r.kind === 'chart') {
      r.active = texts('.px-tab.active');
      r.chartHidden = document.querySelector('.px-pane[data-pane=chart]').hidden;
      r.dataHidden = document.querySelector('.px-pane[data-pane=data]').hidden;
      r.dataRows = document.querySelectorAll('.pellox-data tr').length;
    } else if (r.kind === 'code') {
      r.head = document.getElementById('px-head').textContent;
      r.gutter = document.getElementById('px-gutter').textContent;
      r.keywords = texts('.tok-k');
      r.comments = texts('.tok-c');
      r.strings = texts('.tok-s');
      // The source as shown and its token spans: class, offset and length in that text.
      var src = document.getElementById('px-src'), at = 0;
      r.text = src.textContent;
      r.tokens = [];
      src.childNodes.forEach(function (node) {
        var length = node.textContent.length;
        if (node.nodeType === Node.ELEMENT_NODE)
          r.tokens.push({cls: node.className, start: at, length: length, nested: node.children.length});
        at += length;
      });
    } else if (r.kind === 'markdown') {
      r.text = document.getElementById('px-md').textContent;
      r.headings = texts('#px-md h1, #px-md h2');
    } else if (r.kind === 'table') {
      r.rows = document.querySelectorAll('tr').length;
      var cell = document.querySelector('td');
      if (cell) r.cellColor = getComputedStyle(cell).color;
    } else if (r.kind === 'svg') {
      r.circles = document.querySelectorAll('svg circle').length;
    }
    return r;
  }
  function ready(r) {
    if (r.kind === 'chart' || r.kind === 'plotly-html') return r.svgs > 0;
    if (r.kind === 'code') return r.gutter !== '';
    if (r.kind === 'markdown') return r.text !== '';
    return document.readyState === 'complete';
  }
  function report() { parent.postMessage({pxProbe: state()}, '*'); }
  var tries = 0;
  (function poll() {
    if (ready(state()) || ++tries > 600) { report(); return; }
    setTimeout(poll, 50);
  })();
  window.addEventListener('message', function (event) {
    var d = event.data;
    if (!d || typeof d !== 'object' || !d.pxProbeClick) return;
    var target = document.querySelector(d.pxProbeClick);
    if (target) target.click();
    report();
  });
})();)js";

// In the top frame: the frames' reports by frame index, and every PNG the host
// posts to its window.
const char hostProbe[] = R"js((function () {
  if (window !== window.top) return;
  window.pxProbes = {};
  window.pxPNGs = [];
  window.addEventListener('message', function (event) {
    var d = event.data;
    if (!d || typeof d !== 'object') return;
    if (d.pxProbe) {
      var frames = Array.prototype.slice.call(document.querySelectorAll('iframe'));
      var index = frames.findIndex(function (f) { return f.contentWindow === event.source; });
      window.pxProbes[index] = d.pxProbe;
    }
    if (typeof d.pxPNG === 'string') window.pxPNGs.push(d.pxPNG);
  });
})();)js";

QWebEngineScript script(const char *name, const char *source, QWebEngineScript::InjectionPoint point, bool subframes)
{
    QWebEngineScript made;
    made.setName(QString::fromLatin1(name));
    made.setSourceCode(QString::fromUtf8(source));
    made.setInjectionPoint(point);
    made.setWorldId(QWebEngineScript::ApplicationWorld);
    made.setRunsOnSubFrames(subframes);
    return made;
}

} // namespace

// Adds the probes to the page of `view` (a QWebEngineView); they run from the next load on.
extern "C" Q_DECL_EXPORT void pellox_test_install_probes(QWidget *view)
{
    auto *web = qobject_cast<QWebEngineView *>(view);
    Q_ASSERT(web);
    QWebEngineScriptCollection &scripts = web->page()->scripts();
    scripts.insert(script("pxFrameProbe", frameProbe, QWebEngineScript::DocumentReady, true));
    scripts.insert(script("pxHostProbe", hostProbe, QWebEngineScript::DocumentCreation, false));
}

// Runs `source` in the top frame, in the probes' world (`probeWorld`) or the
// page's own, and gives its value as JSON text; false when no value came
// within `deadline` milliseconds.
extern "C" Q_DECL_EXPORT bool pellox_test_run_script(QWidget *view, bool probeWorld, const QString *source,
                                                     int deadline, QString *json)
{
    auto *web = qobject_cast<QWebEngineView *>(view);
    // Shared with the callback, which may come after this returns.
    auto answer = std::make_shared<std::optional<QString>>();
    web->page()->runJavaScript(QStringLiteral("JSON.stringify((function () { return ") + *source
                                   + QStringLiteral("; })())"),
                               probeWorld ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld,
                               [answer](const QVariant &value) { *answer = value.toString(); });
    if (!pellox::test::eventually([&] { return answer->has_value(); }, std::chrono::milliseconds(deadline)))
        return false;
    *json = **answer;
    return true;
}
