/*
 * Turns notebook outputs into HTML text: document walks the outputs, outputHTML makes a card for
 * each, and dataHTML picks one representation of a bundle and hands it to the builder for that
 * kind. PNG and JPEG become inline images; the other kinds end in frameWrapper, which escapes a
 * whole inner document into a srcdoc attribute. An empty string means "nothing to show" on the way
 * up, so an unusable payload leaves no card. markdownPage stands apart with a policy of its own
 * and shares only the markdown style and render script with the frames. Rewritten styles are local
 * statics, built at first use and then reused.
 */
#include "AppModel/Notebook/NotebookRenderer.h"

#include "AppModel/Notebook/PageScheme.h"
#include "AppModel/Shell/AssetLookup.h"
#include "NotebookKit/FileArtifact.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellox::NotebookRenderer {

namespace {

// A srcdoc frame inherits the policy of the page that embeds it, so this one governs the scripts
// inside the cards too. 'unsafe-inline' lets the inline scripts and the PNG button's onclick run,
// and pellox-asset: lets the library tags load. script-src lists no web host, which is why
// rescuePlotlyCDN has to redirect CDN tags.
const QString hostPolicy =
    u"default-src 'self' 'unsafe-inline' data:; frame-src 'self'; script-src 'unsafe-inline' pellox-asset:; img-src data:"_s;

// The styles that follow the colour scheme are rewritten (PageScheme) at
// their first page, not while the program loads: every start paid for them.
const QString &hostStyle()
{
    // The chart card's 100% height resolves only because html and body are 100% high as well; drop
    // that chain and the card falls back to automatic height.
    static const QString style = PageScheme::followable(uR"css(<style>
html, body { height: 100%; }
body { font: 13px -apple-system, system-ui, sans-serif; margin: 0; padding: 12px; box-sizing: border-box; color: #1d1d1f; background: #fff; }
.item { border: 1px solid #ececec; border-radius: 8px; margin: 0 0 12px; overflow: hidden; }
.item.chart { height: 100%; margin: 0; }
img { max-width: 100%; display: block; }
iframe.frame { width: 100%; border: 0; min-height: 320px; }
iframe.chartframe { width: 100%; height: 100%; border: 0; display: block; }
@media (prefers-color-scheme: dark) {
  body { color: #f5f5f7; background: #1e1e1e; }
  .item { border-color: #3a3a3a; }
}
</style>)css"_s);
    return style;
}

// Runs in the trusted host page. Only a chart frame may ask it to rasterise an
// SVG: the frames are opaque origins that cannot load images themselves. The
// PNG goes to the host window, where the application's isolated listener takes it.
const QString hostScript = uR"js(<script>
window.addEventListener('message', function (event) {
  var d = event.data;
  if (!d || typeof d !== 'object' || typeof d.pxSVG !== 'string') return;
  var fromChart = Array.prototype.some.call(document.querySelectorAll('iframe.chartframe'), function (f) {
    return f.contentWindow === event.source;
  });
  if (!fromChart) return;
  var img = new Image();
  img.onload = function () {
    try {
      var s = d.scale || 2;
      var cw = Math.max(1, Math.round((d.w || img.width) * s));
      var ch = Math.max(1, Math.round((d.h || img.height) * s));
      var canvas = document.createElement('canvas');
      canvas.width = cw;
      canvas.height = ch;
      var g = canvas.getContext('2d');
      g.fillStyle = '#fff';
      g.fillRect(0, 0, cw, ch);
      g.drawImage(img, 0, 0, cw, ch);
      window.postMessage({pxPNG: canvas.toDataURL('image/png')}, '*');
    } catch (e) {}
  };
  img.src = d.pxSVG;
});
</script>)js"_s;

// The tab bar keeps its natural height and the visible pane takes the rest; min-height:0 lets a
// pane become smaller than its content, so a long table scrolls inside its pane. .px-pane gets no
// display rule on purpose of the tabs: chartScript hides panes with the hidden attribute, which a
// display rule here would override.
const QString &chartStyle()
{
    static const QString style = PageScheme::followable(uR"css(<style>
html,body{height:100%}
body{margin:0;font:13px -apple-system,system-ui,sans-serif;color:#1d1d1f;background:#fff}
.px-tabs{display:flex;flex-direction:column;height:100%;box-sizing:border-box}
.px-tabbar{flex:0 0 auto;display:flex;align-items:center;gap:4px;border-bottom:1px solid #e3e3e3;margin:0 0 8px}
.px-tab{border:0;background:transparent;padding:6px 12px;font:inherit;cursor:pointer;color:#666;border-bottom:2px solid transparent}
.px-tab.active{color:#1d1d1f;border-bottom-color:#2d7ff9;font-weight:600}
.px-dl{margin-left:auto;border:1px solid #d0d0d0;background:transparent;border-radius:6px;padding:3px 10px;font:inherit;font-size:12px;cursor:pointer;color:#444}
.px-dl:hover{background:#f0f0f0}
.px-pane{flex:1 1 auto;min-height:0}
.px-pane[data-pane=chart]{overflow:hidden}
.px-pane[data-pane=data]{overflow:auto}
.px-pane .plotly-graph-div{width:100%;height:100%}
.pellox-data{border-collapse:collapse;font:12px -apple-system,system-ui,sans-serif;width:100%}
.pellox-data th,.pellox-data td{border:1px solid #e3e3e3;padding:4px 8px;text-align:left}
.pellox-data th{background:#f6f6f6}
.pellox-empty{color:#888;padding:10px}
@media (prefers-color-scheme: dark){
body{color:#f5f5f7;background:#1e1e1e}
.px-tabbar{border-color:#3a3a3a}
.px-tab{color:#aaa}
.px-tab.active{color:#f5f5f7}
.px-dl{border-color:#444;color:#ccc}
.px-dl:hover{background:#2a2a2a}
.pellox-data th,.pellox-data td{border-color:#3a3a3a}
.pellox-data th{background:#2a2a2a}
}
</style>)css"_s);
    return style;
}

// The download takes two hops: Plotly makes an SVG URL here, and the parent's hostScript draws it
// on a canvas and makes the PNG. The field names pxSVG, w, h and scale must match what hostScript
// reads; the 640 by 480 fallback at scale 2 gives 1280 by 960 pixels. A tab click unhides the
// chart pane before calling resize, because a hidden element has no size to measure.
const QString chartScript = uR"js(<script>
function pxDownloadPNG() {
  var el = document.querySelector('.px-pane[data-pane=chart] .plotly-graph-div');
  if (!el || !window.Plotly || !Plotly.toImage) return;
  var w = el.offsetWidth || 640, h = el.offsetHeight || 480;
  Plotly.toImage(el, {format: 'svg', width: w, height: h}).then(function (url) {
    parent.postMessage({pxSVG: url, w: w, h: h, scale: 2}, '*');
  }, function () {});
}
document.querySelectorAll('.px-tab').forEach(function (button) {
  button.addEventListener('click', function () {
    var p = button.getAttribute('data-pane');
    document.querySelectorAll('.px-tab').forEach(function (b) { b.classList.toggle('active', b === button); });
    document.querySelectorAll('.px-pane').forEach(function (pane) { pane.hidden = pane.getAttribute('data-pane') !== p; });
    if (p === 'chart' && window.Plotly) {
      var el = document.querySelector('.px-pane[data-pane=chart] .plotly-graph-div');
      if (el) Plotly.Plots.resize(el);
    }
  });
});
</script>)js"_s;

// Line numbers and source are two separate columns, so they stay level only while both share the
// line height, the 12px top padding and white-space:pre; wrapping in one would shift it against
// the other. The gutter sticks to the left edge and needs its opaque background so that code
// scrolled sideways passes behind it. The tok- classes are the ones highlighterScript writes.
const QString &codeStyle()
{
    static const QString style = PageScheme::followable(uR"css(<style>
html,body{height:100%}
body{margin:0;background:#fbfbfd;color:#1d1d1f}
.px-code{display:flex;flex-direction:column;height:100%;font:12px/1.6 ui-monospace,SFMono-Regular,Menlo,Consolas,monospace}
.px-head{flex:0 0 auto;font:600 12px/1.4 -apple-system,system-ui,sans-serif;color:#555;padding:9px 14px;border-bottom:1px solid #e8e8ec;background:#f3f3f5;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.px-body{flex:1 1 auto;min-height:0;display:flex;overflow:auto}
.px-gutter{position:sticky;left:0;z-index:1;flex:0 0 auto;text-align:right;padding:12px 10px 12px 14px;color:#b4b4bc;white-space:pre;user-select:none;background:#fbfbfd;border-right:1px solid #ededf0}
.px-src{flex:0 0 auto;min-width:0;margin:0;padding:12px 16px;white-space:pre;tab-size:4;-moz-tab-size:4}
.tok-c{color:#1f9d2b}.tok-s{color:#d12f1b}.tok-n{color:#8a52d6}.tok-k{color:#d6308c}
@media (prefers-color-scheme: dark){
body{background:#1e1e1e;color:#e6edf3}
.px-head{color:#c4c4c8;background:#262629;border-color:#34343a}
.px-gutter{color:#5c5c66;background:#1e1e1e;border-color:#2d2d33}
.tok-c{color:#7fc78a}.tok-s{color:#e6836b}.tok-n{color:#c79bec}.tok-k{color:#ec74b3}
}
</style>)css"_s);
    return style;
}

// The same comment extensions, keywords and rules as the native highlighter,
// which also ends a line at a carriage return and line feed: taken as one line
// feed here, they end comments and strings and are never split between a token
// and the text after it (the page would show each half as a line break).
const QString highlighterScript = uR"js((function () {
  var code = PX_CODE.replace(/\r\n/g, '\n');
  if (code.charAt(code.length - 1) === '\n') code = code.slice(0, -1);
  var HASH = ['py','rb','sh','bash','zsh','yaml','yml','toml','ini','cfg','conf','r','pl','tf','makefile','dockerfile','gitignore','env','properties','gemfile'];
  var KW = {};
  ('func function def fn return if else elif for while do switch case default break continue let var const val class struct enum protocol interface extension import export from package module namespace public private internal fileprivate protected static final override async await try catch throw throws finally guard defer in is as new delete self this super nil null none true false void where with yield lambda pass raise except type typedef union using template virtual extends implements abstract go chan map range select match trait impl pub mod use and or not then begin require include unless elsif end echo local global')
    .split(' ').forEach(function (k) { KW[k] = true; });
  var hash = HASH.indexOf(PX_EXT) >= 0;
  function esc(t) { return t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'); }
  var out = '', plain = '', i = 0, n = code.length;
  function flush() { if (plain) { out += esc(plain); plain = ''; } }
  function tok(cls, t) { flush(); out += '<span class="' + cls + '">' + esc(t) + '</span>'; }
  function lineEnd(from) { var e = code.indexOf('\n', from); return e < 0 ? n : e; }
  while (i < n) {
    var c = code.charAt(i), j;
    if (code.substr(i, 2) === '//' || (hash && c === '#')) {
      j = lineEnd(i); tok('tok-c', code.slice(i, j)); i = j;
    } else if (code.substr(i, 2) === '/*') {
      j = code.indexOf('*/', i + 2); j = j < 0 ? n : j + 2; tok('tok-c', code.slice(i, j)); i = j;
    } else if (c === '"' || c === "'" || c === '`') {
      j = i + 1;
      while (j < n) {
        var d = code.charAt(j);
        if (d === '\\') { j += 2; continue; }
        if (d === c) { j += 1; break; }
        if (d === '\n') break;
        j += 1;
      }
      if (j > n) j = n;
      tok('tok-s', code.slice(i, j)); i = j;
    } else if (c >= '0' && c <= '9') {
      j = i;
      while (j < n && '0123456789._xXoObBaAcCdDeEfF'.indexOf(code.charAt(j)) >= 0) j += 1;
      tok('tok-n', code.slice(i, j)); i = j;
    } else if (/[A-Za-z_]/.test(c)) {
      j = i;
      while (j < n && /[A-Za-z0-9_]/.test(code.charAt(j))) j += 1;
      var word = code.slice(i, j);
      if (KW.hasOwnProperty(word)) tok('tok-k', word); else plain += word;
      i = j;
    } else {
      plain += c; i += 1;
    }
  }
  flush();
  document.getElementById('px-src').innerHTML = out;
  document.getElementById('px-head').textContent = '\uD83D\uDCC4 ' + PX_NAME;
  var lines = code.split('\n').length, numbers = [];
  for (var k = 1; k <= lines; k++) numbers.push(k);
  document.getElementById('px-gutter').textContent = numbers.join('\n');
})();)js"_s;

// Bare CSS, without the style element the other sheets carry, and not yet rewritten:
// markdownIframe and markdownPage each pass it through followable and add their own element, the
// page with extra rules at the end.
const QString markdownStyle = uR"css(body{margin:0;padding:14px;font:14px/1.6 -apple-system,system-ui,sans-serif;color:#1d1d1f;background:#fff}
.px-md h1,.px-md h2,.px-md h3{line-height:1.25;margin:1em 0 .5em;font-weight:600}
.px-md h1{font-size:1.6em;border-bottom:1px solid #eaecef;padding-bottom:.3em}
.px-md h2{font-size:1.3em;border-bottom:1px solid #eaecef;padding-bottom:.3em}
.px-md h3{font-size:1.1em}
.px-md p{margin:.5em 0}
.px-md a{color:#0969da;text-decoration:none}
.px-md a:hover{text-decoration:underline}
.px-md code{font:12px ui-monospace,SFMono-Regular,Menlo,monospace;background:rgba(175,184,193,.2);padding:.15em .3em;border-radius:4px}
.px-md pre{background:#f6f8fa;padding:12px;border-radius:6px;overflow:auto}
.px-md pre code{background:none;padding:0}
.px-md ul,.px-md ol{padding-left:1.6em;margin:.5em 0}
.px-md li{margin:.2em 0}
.px-md blockquote{margin:.5em 0;padding:0 1em;color:#57606a;border-left:.25em solid #d0d7de}
.px-md table{border-collapse:collapse;margin:.5em 0}
.px-md th,.px-md td{border:1px solid #d0d7de;padding:6px 12px}
.px-md img{max-width:100%}
.px-md hr{border:0;border-top:1px solid #eaecef;margin:1em 0}
@media (prefers-color-scheme: dark){
body{color:#e6edf3;background:#1e1e1e}
.px-md h1,.px-md h2{border-color:#30363d}
.px-md a{color:#58a6ff}
.px-md code{background:rgba(110,118,129,.4)}
.px-md pre{background:#161b22}
.px-md blockquote{color:#8b949e;border-color:#30363d}
.px-md th,.px-md td{border-color:#30363d}
.px-md hr{border-color:#30363d}
}
)css"_s;

// Defaults for HTML from a notebook. htmlOutputIframe puts them before the author's markup, so an
// author's rule of equal specificity comes later and wins. The color-scheme lines make the
// browser's own parts, such as scroll bars and form controls, follow the same two classes as the
// colours.
const QString &htmlOutputStyle()
{
    static const QString style = PageScheme::followable(uR"css(<style>
html{color-scheme:light dark}
html.px-dark{color-scheme:dark}
html.px-light{color-scheme:light}
body{margin:0;padding:8px;overflow-x:auto;font:13px -apple-system,system-ui,sans-serif;color:#1d1d1f;background:#fff}
table,.dataframe{border-collapse:collapse;font:12px -apple-system,system-ui,sans-serif;max-width:100%}
table th,table td,.dataframe th,.dataframe td{border:1px solid #e3e3e3;padding:4px 8px;text-align:left;white-space:nowrap;vertical-align:top}
table thead th,.dataframe thead th{background:#f6f6f6;position:sticky;top:0}
.dataframe{border:0}
@media (prefers-color-scheme: dark){
body{color:#f5f5f7;background:#1e1e1e}
table th,table td,.dataframe th,.dataframe td{border-color:#3a3a3a}
table thead th,.dataframe thead th{background:#2a2a2a}
}
</style>)css"_s);
    return style;
}

// Loading by URL keeps the library's text out of each srcdoc; the scheme has to stay listed in
// hostPolicy's script-src.
const QString plotlyScriptTag = u"<script src=\"pellox-asset://assets/plotly.min.js\"></script>"_s;
// For frames only: markdownPage allows scripts by hash alone and so carries the library inline.
const QString markedScriptTag = u"<script src=\"pellox-asset://assets/marked.min.js\"></script>"_s;

// For attribute values: "&" first, then the double quote.
QString escapeAttribute(QString text)
{
    // The other order would escape the ampersand of a fresh &quot; again, and the reader would see
    // the entity instead of a quote. "<" can stay, since it does not end a quoted attribute value.
    return text.replace(u'&', u"&amp;"_s).replace(u'"', u"&quot;"_s);
}

// A payload that decodes to an object of strings, else none.
std::optional<QJsonObject> stringObject(const QString &payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
    // Text that is not JSON parses to a null document, which is no object either, so it leaves
    // here together with arrays.
    if (!document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // One value of another type rejects the whole payload, even under a key no caller reads:
        // {"code":"x","line":3} gives none. An empty object passes, so callers still check for the
        // keys they need.
        if (!it.value().isString())
            return std::nullopt;
    }
    return object;
}

// The px-md element must stand before this script in the page, and marked must already be loaded.
// The markdown travels as a string literal, so its quotes and line breaks cannot end the call.
// markdownPage hashes this exact text.
QString renderScript(const QString &markdown)
{
    return u"document.getElementById('px-md').innerHTML = marked.parse("_s + scriptLiteral(markdown) + u");"_s;
}

// Base64 holds no character that escapeAttribute changes, so a well-formed payload passes through
// untouched. mediaType is inserted as it is: pass a fixed constant, as dataHTML does.
QString imageHTML(const QString &mediaType, const QString &base64)
{
    return u"<img src=\"data:"_s + mediaType + u";base64,"_s + escapeAttribute(base64) + u"\">"_s;
}

// The asset is read at the first call and kept for the life of the program, an empty result
// included. markdownPage relies on getting the same text twice, once to hash and once to embed.
const QString &markedJS()
{
    static const QString text = bundledJS(u"marked.min"_s);
    return text;
}

// The browser hashes the text between the script tags and compares it with this value, so one
// added space or line break around the embedded script stops it from running. The 32 hash bytes
// become 44 base64 characters between 'sha256- and the closing quote, and the single quotes are
// part of the policy syntax.
QString sha256Source(const QString &script)
{
    return u"'sha256-"_s
        + QString::fromLatin1(QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256).toBase64())
        + u'\'';
}

} // namespace

const QString &codeMIME()
{
    // Set at the first call rather than at load, so the value does not hang on the order in which
    // translation units initialise, as long as nothing calls this during load.
    static const QString mime = FileArtifact::codeMIME;
    return mime;
}

// Looks at keys, not at values, so true does not promise a card: a chart key with a broken payload
// passes here and still ends as "" in outputHTML.
bool isRenderable(const Output &output)
{
    if (output.asInteractive())
        return true;
    const MimeBundle *bundle = output.asData();
    if (!bundle)
        return false;
    // Keep these keys in step with the branches of dataHTML: document skips an output whose keys
    // are all absent here, so a new branch there would never be reached from it. The order matters
    // only in dataHTML.
    const QString keys[] = {MimeType::html, MimeType::png, MimeType::jpeg, MimeType::svg,
                            MimeType::chart, MimeType::markdown, codeMIME()};
    return std::any_of(std::begin(keys), std::end(keys),
                       [&](const QString &key) { return bundle->representations.contains(key); });
}

QString document(const QList<Output> &outputs)
{
    QString cards;
    for (const Output &output : outputs) {
        if (isRenderable(output))
            cards += outputHTML(output);
    }
    // The policy element comes before the style, cards and script because a policy in a meta
    // element applies only to what follows it. An empty list still gives a complete page, just
    // without cards.
    return u"<!doctype html><html><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\""_s
        + hostPolicy + u"\">\n"_s + hostStyle() + u"</head><body>"_s + cards + u'\n' + hostScript
        + u"</body></html>"_s;
}

QString outputHTML(const Output &output)
{
    QString body;
    bool chart = false;
    if (const MimeBundle *bundle = output.asData()) {
        body = dataHTML(*bundle);
        // The chart class gives the card its full height, which the chart frame's own 100% height
        // is measured against.
        chart = bundle->representations.contains(MimeType::chart);
    } else if (const InteractivePayload *interactive = output.asInteractive()) {
        // Interactive content that is not inline HTML leaves the body empty and so gets no card.
        // Inline HTML keeps its own look: the default table styles of htmlOutputIframe are not
        // added.
        if (const QString *html = interactive->content.asInlineHTML())
            body = frameWrapper(PageScheme::followableMarkup(*html), u"frame"_s);
    }
    // Without this exit an unusable output would show as an empty bordered box.
    if (body.isEmpty())
        return {};
    return (chart ? u"<div class=\"item chart\">"_s : u"<div class=\"item\">"_s) + body + u"</div>"_s;
}

// The order of the branches is the preference, and one representation is shown: a bundle with HTML
// and PNG becomes an HTML frame. A branch once taken is final, so a chart string that chartIframe
// cannot use gives "" and no later kind is tried.
QString dataHTML(const MimeBundle &bundle)
{
    // A missing key and a value that asString yields no string for look alike to the branches:
    // both give null, and the next kind gets its turn.
    const auto text = [&](const QString &key) -> const QString * {
        const auto found = bundle.representations.find(key);
        return found == bundle.representations.end() ? nullptr : found->asString();
    };
    if (const QString *value = text(MimeType::chart))
        return chartIframe(*value);
    if (const QString *value = text(codeMIME()))
        return codeIframe(*value);
    if (const QString *value = text(MimeType::markdown))
        return markdownIframe(*value);
    if (const QString *value = text(MimeType::html))
        return htmlOutputIframe(*value);
    if (const QString *value = text(MimeType::png))
        return imageHTML(MimeType::png, *value);
    if (const QString *value = text(MimeType::jpeg))
        return imageHTML(MimeType::jpeg, *value);
    // SVG arrives as markup rather than base64 and may hold styles and scripts of its own, so it
    // goes into a sandboxed frame instead of an img element.
    if (const QString *value = text(MimeType::svg))
        return frameWrapper(PageScheme::followableMarkup(*value), u"frame"_s);
    return {};
}

QString chartIframe(const QString &payload)
{
    const auto object = stringObject(payload);
    // Both keys are required, since the page has a tab for each; an empty string under either
    // still counts as present.
    if (!object || !object->contains(u"chart") || !object->contains(u"table"))
        return {};
    // The library tag stands first so that scripts inside the chart markup find Plotly already
    // loaded, and chartScript stands last because it binds its click handlers to buttons that must
    // exist by then. Chart and table are markup and go in unescaped; frameWrapper escapes the
    // whole once.
    const QString inner = plotlyScriptTag + chartStyle()
        + u"<div class=\"px-tabs\"><div class=\"px-tabbar\">"
          "<button class=\"px-tab active\" data-pane=\"chart\">Chart</button>"
          "<button class=\"px-tab\" data-pane=\"data\">Data</button>"
          "<button class=\"px-dl\" onclick=\"pxDownloadPNG()\" title=\"Download chart as PNG\">⤓ PNG</button></div>"
          "<div class=\"px-pane\" data-pane=\"chart\">"_s
        + object->value(u"chart").toString() + u"</div><div class=\"px-pane\" data-pane=\"data\" hidden>"_s
        + object->value(u"table").toString() + u"</div></div>"_s + chartScript;
    // hostScript accepts a pxSVG message only from a frame of class chartframe, so the download
    // button depends on this name.
    return frameWrapper(inner, u"chartframe"_s);
}

QString codeIframe(const QString &payload)
{
    const auto object = stringObject(payload);
    if (!object || !object->contains(u"code"))
        return {};
    const QString path = object->value(u"path").toString();
    // Without a slash lastIndexOf gives -1 and mid(0) keeps the whole path. "src/app/Main.PY" has
    // its last slash at 7, so the name is "Main.PY" and the extension below "py". A missing path
    // ends as the name "file" with no extension.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Lower case, because highlighterScript compares with a lower-case list. A leading dot counts
    // too: ".gitignore" gives "gitignore", which that list holds, so "#" starts a comment there.
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    const QString displayName = name.isEmpty() ? u"file"_s : name;
    // The three variables must be set before highlighterScript, which reads them at once and fills
    // the head, gutter and source elements placed above it. The source goes in as a literal, and
    // the highlighter escapes it again before it reaches innerHTML.
    const QString inner = codeStyle()
        + u"<div class=\"px-code\"><div class=\"px-head\" id=\"px-head\"></div><div class=\"px-body\">"
          "<div class=\"px-gutter\" id=\"px-gutter\"></div><pre class=\"px-src\" id=\"px-src\"></pre></div></div>"
          "<script>var PX_CODE = "_s
        + scriptLiteral(object->value(u"code").toString()) + u";\nvar PX_EXT = "_s + scriptLiteral(ext)
        + u";\nvar PX_NAME = "_s + scriptLiteral(displayName) + u";\n"_s + highlighterScript + u"</script>"_s;
    return frameWrapper(inner, u"frame"_s);
}

QString markdownIframe(const QString &markdown)
{
    static const QString style = PageScheme::followable(markdownStyle);
    const QString inner = markedScriptTag + u"<style>"_s + style
        + u"</style><article class=\"px-md\" id=\"px-md\"></article><script>"_s + renderScript(markdown)
        + u"</script>"_s;
    return frameWrapper(inner, u"frame"_s);
}

QString htmlOutputIframe(const QString &html)
{
    // Only the author's markup goes through followableMarkup: the default style is already
    // rewritten, and a second pass would prefix its dark selectors again.
    return frameWrapper(htmlOutputStyle() + PageScheme::followableMarkup(rescuePlotlyCDN(html)), u"frame"_s);
}

QString rescuePlotlyCDN(const QString &html)
{
    static const QString host = u"cdn.plot.ly"_s;
    // A plain search spares most text the regular expression and returns it as it came.
    if (!html.contains(host))
        return html;
    // Matches an element without a body whose double-quoted source is on the CDN, whatever the
    // library file there; [^>]* keeps the match inside one tag. The whole element is replaced, so
    // an integrity attribute made for the CDN's file does not survive to reject the bundled copy.
    static const QRegularExpression tag(uR"re(<script[^>]*src="https://cdn\.plot\.ly/[^"]*"[^>]*></script>)re"_s);
    QString rescued = html;
    return rescued.replace(tag, plotlyScriptTag);
}

QString markdownPage(const QString &markdown)
{
    // Built once and used twice: the policy must hold the hash of the very string embedded below.
    const QString render = renderScript(markdown);
    // Hash sources keep equal inputs giving equal pages while nothing else in
    // the markdown (a script, an event attribute) may run.
    const QString policy = u"default-src 'none'; script-src "_s + sha256Source(markedJS()) + u' '
        + sha256Source(render) + u"; style-src 'unsafe-inline'; img-src data: https:; font-src data:"_s;
    // The library comes before the call that uses it, and nothing may be added between the script
    // tags and their text, or the hashes no longer match. The extra body rule follows the shared
    // sheet, so its 28px padding replaces the 14px there.
    return u"<!doctype html><html><head><meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\""_s
        + policy + u"\">\n<style>"_s + PageScheme::followable(markdownStyle)
        + u"body{padding:28px}\n.px-md{max-width:820px;margin:0 auto}\n</style></head>"
          "<body><article class=\"px-md\" id=\"px-md\"></article><script>"_s
        + markedJS() + u"</script><script>"_s + render + u"</script></body></html>"_s;
}

QString bundledJS(const QString &name)
{
    // Looked up anew on each call; markedJS is what keeps a result.
    AssetLookup lookup;
    const auto bytes = lookup.assetData(name + u".js"_s);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

bool hasChart(const QList<Output> &outputs)
{
    // Stops at the first match and checks the key alone, so a chart whose payload chartIframe
    // rejects counts as well. An empty list gives false.
    return std::any_of(outputs.cbegin(), outputs.cend(), [](const Output &output) {
        const MimeBundle *bundle = output.asData();
        return bundle && bundle->representations.contains(MimeType::chart);
    });
}

QString scriptLiteral(const QString &text)
{
    // Qt's encoder writes one array element; its brackets come off.
    QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // The shortest real result is [""] with 4 bytes, for an empty text; anything shorter is no
    // array with a string in it, and an empty literal keeps the script valid.
    if (json.size() < 4)
        return u"\"\""_s;
    // For hi the array ["hi"] has 6 bytes, and the middle 4 are the quoted literal.
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    // Every "<", not only "</": "<!--" followed by "<script" would otherwise
    // keep the element open past its closing tag.
    return literal.replace(u'<', u"\\u003c"_s);
}

// Listener and inner document are joined first and escaped once, matching the one level the parser
// removes from the attribute. The listener leads so that it is already in place while slower
// parts, such as a library, still load. allow-scripts without allow-same-origin gives the frame an
// opaque origin, which is why frame and page talk through posted messages.
QString frameWrapper(const QString &inner, const QString &frameClass)
{
    // Every frame takes the scheme its page hands on (PageScheme).
    return u"<iframe class=\""_s + frameClass + u"\" sandbox=\"allow-scripts\" srcdoc=\""_s
        + escapeAttribute(PageScheme::frameListener() + inner)
        + u"\"></iframe>"_s;
}

} // namespace pellox::NotebookRenderer
