#pragma once

#include "AppModel/Shell/ColorScheme.h"

#include <QString>

// Our own pages follow the application's scheme while they are open. The web
// engine's preferred scheme is fixed when its process starts, so the pages'
// dark rules also answer to a class on the root element that the view sets
// when the scheme changes: "px-dark" turns them on, "px-light" off, neither
// leaves them to `prefers-color-scheme`. Every document a view loads, frames
// included, is marked as it is made (`creationScript`), so it paints in the
// window's scheme from the start; on a switch the view marks the page shown
// (`script`), which hands the scheme on to its sandboxed frames, origins the
// view's script cannot reach, as a message their listener applies.
namespace pellox::PageScheme {

// The style sheet with each `@media (prefers-color-scheme: dark)` block's rules
// kept under the media query for a root without "px-light", and once more
// outside it for a root with "px-dark". Anything else stays as it is, a block
// holding a nested at-rule too. Works on `<style>` elements' text too.
QString followable(const QString &css);

// Markup of another author (an HTML output): only the text of its `<style>`
// elements changes, its dark blocks as `followable` makes them and its light
// ones (`prefers-color-scheme: light`) answering to "px-light" the same way.
QString followableMarkup(const QString &html);

// A script element for a frame's document: it applies a scheme the parent
// window posts ({pxScheme: "dark" | "light"}).
const QString &frameListener();

// The script that marks a document for `scheme` as soon as its root element
// exists, for a view to run in each document it makes (inline, as below).
inline QString creationScript(ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    return QStringLiteral("(function(){function mark(){var e=document.documentElement;if(!e)return false;"
                          "e.classList.toggle('px-dark',%1);e.classList.toggle('px-light',%2);return true;}"
                          "if(!mark())new MutationObserver(function(m,o){if(mark())o.disconnect();})"
                          ".observe(document,{childList:true});})();")
        .arg(dark ? QStringLiteral("true") : QStringLiteral("false"), dark ? QStringLiteral("false") : QStringLiteral("true"));
}

// The script that marks the page's root element for `scheme` and hands the
// scheme on to its frames (inline: the web views' module has it without
// linking this module).
inline QString script(ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    return QStringLiteral("(function(){var c=document.documentElement.classList;c.toggle('px-dark',%1);"
                          "c.toggle('px-light',%2);"
                          "Array.prototype.forEach.call(document.querySelectorAll('iframe'),function(f){"
                          "if(f.contentWindow)f.contentWindow.postMessage({pxScheme:'%3'},'*');});})();")
        .arg(dark ? QStringLiteral("true") : QStringLiteral("false"), dark ? QStringLiteral("false") : QStringLiteral("true"),
             dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

} // namespace pellox::PageScheme
