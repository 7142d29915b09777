#pragma once

#include "AppModel/Shell/ColorScheme.h"
#include "NotebookKit/MimeBundle.h"
#include "NotebookKit/Output.h"

#include <QList>
#include <QString>

// Stateless builders of the HTML that shows notebook outputs in a web view:
// a host page of cards, each a sandboxed frame (chart with its data tab,
// source file, markdown, HTML output, SVG) or an inline image; and a
// standalone page for one markdown text. Pure text: equal inputs give equal
// pages, which the views rely on to skip reloads.
namespace pellox::NotebookRenderer {

// The MIME type of a source-file output, read once.
const QString &codeMIME();

// An interactive output, or a data output whose bundle has a key this page
// shows (any JSON value).
bool isRenderable(const Output &output);

// The host page over the renderable outputs, in order.
QString document(const QList<Output> &outputs);

// One card, or "" when the output shows nothing.
QString outputHTML(const Output &output);

// The card body chosen by MIME preference, or "".
QString dataHTML(const MimeBundle &bundle);

// A chart frame for the kernel's chart payload, or "" when the payload is unusable.
QString chartIframe(const QString &payload);

// A code frame for a source-file payload, or "" when the payload is unusable.
QString codeIframe(const QString &payload);

QString markdownIframe(const QString &markdown);

QString htmlOutputIframe(const QString &html);

// The text with every script tag that loads the chart library from its
// public CDN pointed at the bundled copy; text without the CDN host unchanged.
QString rescuePlotlyCDN(const QString &html);

// A standalone page that renders one markdown text with the library inline;
// its policy runs its own two scripts and nothing else. Its dark rules also
// answer to the view's scheme classes (PageScheme), so it follows a switch.
QString markdownPage(const QString &markdown);

// The bundled script "<name>.js", or "" when it is missing or unreadable.
QString bundledJS(const QString &name);

// True as soon as one data output carries the chart MIME type.
bool hasChart(const QList<Output> &outputs);

// Text as a JavaScript string literal that cannot end or re-open the script
// element it sits in: every "<" is escaped.
QString scriptLiteral(const QString &text);

// An inner document as a sandboxed frame (scripts only) of the given class.
QString frameWrapper(const QString &inner, const QString &frameClass);

} // namespace pellox::NotebookRenderer
