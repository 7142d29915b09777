#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace pellox {

// Replacement of a snippet in a file's text the way language models copy text:
// verbatim first; failing that, with every run of whitespace made flexible; and
// when even that finds nothing, an error that points at the nearest similar
// lines. Shared by edit_file, multi_edit and the undo of recorded edits, so
// every error text starts with the caller's label.
namespace EditMatcher {

struct Result {
    QString content{};          // the whole new file text
    int replacements = 0;       // how many places were replaced
    bool ignoredWhitespace = false; // the whitespace-tolerant fallback made the match
};

struct Replacement {
    bool replaceAll = false;
};

// Throws ToolError (badArguments, ambiguous or notFound) when the snippet
// cannot be replaced as asked; `path` only appears in the not-found text.
//
// In a file whose lines all end in CR LF, a snippet written with bare line
// feeds is matched and inserted with CR LF, so an edit keeps the file's line
// endings.
Result apply(const QString &oldText, const QString &newText, Replacement replacement, const QString &text,
             const QString &path, const QString &label);

// Every run of whitespace in the snippet becomes "\s+", everything else is
// matched literally.
QString tolerantPattern(const QString &snippet);

// The non-overlapping matches of the tolerant pattern of `trimmedSnippet`, as
// (start, length) in text order.
QList<std::pair<qsizetype, qsizetype>> whitespaceTolerantRanges(const QString &trimmedSnippet, const QString &text);

// Where the nearest text to the snippet's first substantial line is, with
// numbered lines to copy from; empty when the snippet has no such line.
QString nearestHint(const QString &oldText, const QString &text);

} // namespace EditMatcher

} // namespace pellox
