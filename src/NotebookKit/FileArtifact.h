#pragma once

#include "NotebookKit/Cell.h"
#include "NotebookKit/MimeBundle.h"
#include "NotebookKit/Output.h"

#include <QLatin1String>
#include <QString>
#include <optional>

// A file the agent writes becomes a `richDoc` cell whose source is the path
// and whose one output shows the file: rendered markdown for markdown files,
// the code viewer (fed a small JSON payload) for everything else.
namespace pellox::FileArtifact {

// The value is a JSON string holding the markdown text.
inline constexpr QLatin1String markdownMIME = MimeType::markdown;
// The value is a JSON string whose text is the code payload.
inline constexpr QLatin1String codeMIME = MimeType::code;

// Characters of content kept in an output.
inline constexpr qsizetype markdownLimit = 100'000;
inline constexpr qsizetype codeLimit = 50'000;

// A markdown file: its last path component, lowercased, ends with ".md" or ".markdown".
bool isMarkdownFile(const QString &path);

// A data output with exactly one representation: `markdownMIME` with the
// content cut to 100,000 characters, or `codeMIME` with the code payload.
Output output(const QString &path, const QString &content);

// A new `richDoc` cell (fresh id, source `path`, no language, empty metadata,
// no creation date) whose one output is `output(path, content)`.
Cell cell(const QString &path, const QString &content);

// Converts artifact outputs of the older form, the file as HTML preformatted
// text, to the current one; every other output and cell comes back unchanged.
Cell migratedCell(const Cell &cell);

// {"code":"<first 50,000 characters of code>","path":"<path>"}: compact,
// sorted members, standard escaping with "/" written as "\/".
QString codePayload(const QString &path, const QString &code);

// The text of the first <pre>...</pre> block (exact case) with &gt;, &lt; and
// &amp; decoded in that order; tags inside are left as they are.
std::optional<QString> rawFromPre(const QString &html);

} // namespace pellox::FileArtifact
