#pragma once

#include <QString>

// How the drawer's thinking box splits the live text: the latest line in its
// own panel, everything before it in the history area.
namespace pellox::ThinkingStream {

// Only the tail is worked on and shown, however long the text grows.
inline constexpr qsizetype shownTail = 2000;
inline constexpr qsizetype currentLimit = 220;

struct DisplayParts {
    QString history;
    QString current;
    friend bool operator==(const DisplayParts &, const DisplayParts &) = default;
};

// `displayParts`: the latest non-blank line (at most "…" and 220
// characters) and what precedes it, both trimmed; a single long line gives
// its last 220 characters to the current part and the rest to the history.
DisplayParts displayParts(const QString &text);

} // namespace pellox::ThinkingStream
