#pragma once

#include <QList>
#include <QSet>
#include <QString>

// Colours source text for display with one language-agnostic scanner: comments
// ("//", "/* */", and "#" where the extension uses it), strings in any of the
// three quotes, numbers and the words of one shared keyword list. Pure: any
// thread may call it.
namespace pellox::SyntaxHighlighter {

enum class Role { comment, string, number, keyword };

// A coloured stretch of the text, in UTF-16 code units of the text as given.
// Text outside every run is uncoloured: the caller's format applies to it.
struct Run {
    qsizetype start = 0;
    qsizetype length = 0;
    Role role = Role::comment;

    bool operator==(const Run &other) const = default;
};

// The 20 extensions in which "#" starts a comment (compared exactly).
const QSet<QString> &hashCommentExts();
// The 103 keywords, all lower case (compared exactly).
const QSet<QString> &keywords();

// The coloured runs of `code`, in text order, never overlapping. `ext` is the
// file's extension as the caller gives it; outside hashCommentExts() "#" is
// plain text. Characters are grapheme clusters. A carriage return before a
// line feed ends a line comment or a string as the line feed does.
QList<Run> highlight(const QString &code, const QString &ext);

} // namespace pellox::SyntaxHighlighter
