#pragma once

#include "NotebookKit/Cell.h"
#include "NotebookKit/MimeBundle.h"

#include <QLatin1String>
#include <QString>
#include <optional>

// Short human titles and icon names for notebook cells, for cell headers and
// the workspace's artifact list. A title comes from what the cell says about
// itself (a chart's title, an HTML table caption, a title comment in the
// code) and falls back to a word for the kind of content.
namespace pellox::ArtifactNaming {

// The MIME type under which a chart output keeps its chart document: a JSON
// string whose text is the document, which may have a string "title".
inline constexpr QLatin1String chartMIME = MimeType::chart;

// Longest title taken from a cell's own content, in characters.
inline constexpr qsizetype maxTitleLength = 80;

// Never empty.
QString title(const Cell &cell);

// A name from the icon set: "photo", "doc.badge.plus", "pencil.and.outline",
// "doc.text", "chart.bar", "tablecells" or "cube".
QString symbol(const Cell &cell);

// A title found in the cell's content, normalised (white space runs made one
// space, trimmed, at most 80 characters), or none.
std::optional<QString> caption(const Cell &cell);

// The text of the first <caption> element with tags removed and &lt; &gt;
// &quot; &#39; &amp; decoded once each; not normalised.
std::optional<QString> htmlCaption(const QString &html);

// A "# Title:", "# @title:" or "# Artifact:" comment (any number of "#", any
// letter case) on one of the first 6 lines, normalised; none when the first
// such comment is empty.
std::optional<QString> sourceTitle(const QString &source);

} // namespace pellox::ArtifactNaming
