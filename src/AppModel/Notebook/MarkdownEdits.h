#pragma once

#include <QString>

// The markdown editor's formatting as text operations: each takes the text
// and its selection and says what to replace and what to select afterwards.
// Positions and lengths are UTF-16 units, the units of the editor's cursor.
namespace pellox::MarkdownEdits {

struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

struct Edit {
    TextRange replaced;   // in the text before the edit
    QString replacement;
    TextRange selection;  // in the text after the edit

    friend bool operator==(const Edit &, const Edit &) = default;
};

// Wraps the selection in prefix and suffix and selects the whole result; at
// a caret inserts prefix, placeholder and suffix and selects the placeholder.
// Already wrapped text is wrapped again (no toggling).
Edit wrapSelection(const QString &text, TextRange selection, const QString &prefix, const QString &suffix,
                   const QString &placeholder);

// Puts `prefix` (or, numbered, "1. ", "2. ", …) before every line the
// selection touches, blank ones included, but not before the empty remainder
// after the block's final line feed; selects the new block. Existing markers
// are neither detected nor removed.
Edit prefixLines(const QString &text, TextRange selection, const QString &prefix, bool numbered);

// The text with the edit made.
QString applied(const QString &text, const Edit &edit);

} // namespace pellox::MarkdownEdits
