#pragma once

#include <QString>

// Small readings of rendered HTML for the model. The browser does the real
// parsing; these only tidy what it hands back.
namespace pellox::HtmlText {

// The text of an HTML fragment: tags dropped, character references decoded,
// runs of white space made one space, trimmed.
QString plain(const QString &fragment);

// Character references (named ones of everyday text, decimal and hexadecimal)
// replaced by their characters; unknown ones stay as written.
QString decodeEntities(const QString &text);

// The HTML without what a scraper does not read: scripts, styles, templates,
// inline SVG, comments and style attributes; blank lines squeezed.
QString denoised(const QString &html);

} // namespace pellox::HtmlText
