#pragma once

#include "AppModel/Shell/ColorScheme.h"

#include <QString>

// Our own pages follow the application's scheme while they are open. The web
// engine's preferred scheme is fixed when its process starts, so the pages'
// dark rules also answer to a class on the root element that the view sets
// when the scheme changes: "px-dark" turns them on, "px-light" off, neither
// leaves them to `prefers-color-scheme`.
namespace pellox::PageScheme {

// The style sheet with each `@media (prefers-color-scheme: dark)` block's rules
// kept under the media query for a root without "px-light", and once more
// outside it for a root with "px-dark". Anything else stays as it is. Works
// on `<style>` elements' text too.
QString followable(const QString &css);

// The script that marks the page's root element for `scheme` (inline: the
// web views' module has it without linking this module).
inline QString script(ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    return QStringLiteral("(function(){var c=document.documentElement.classList;c.toggle('px-dark',%1);"
                          "c.toggle('px-light',%2);})();")
        .arg(dark ? QStringLiteral("true") : QStringLiteral("false"), dark ? QStringLiteral("false") : QStringLiteral("true"));
}

} // namespace pellox::PageScheme
