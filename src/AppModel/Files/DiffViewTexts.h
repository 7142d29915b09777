#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "ToolKit/ChangePreview.h"
#include "ToolKit/LineDiff.h"

#include <QString>
#include <optional>

// What the diff view shows, as texts and colour roles, so that the widget and
// the delegates that paint a change without one say the same.
namespace pellox::DiffViewTexts {

// Above this many lines (of the longer text) a diff is computed off the GUI
// thread, through the shared diff cache; up to it, at once.
inline constexpr qsizetype kOffMainThreshold = 50;

// "Create" or "Edit".
QString kindWord(ChangePreview::Kind kind);
// The symbol beside the word: "doc.badge.plus" or "pencil.line".
QString kindSymbol(ChangePreview::Kind kind);
// "+3"; empty when nothing was added.
QString addsText(qint64 adds);
// "−3" with the minus sign U+2212; empty when nothing was removed.
QString removesText(qint64 removes);

// A folded run of unchanged lines: "⋯ 1 unchanged line", "⋯ 12 unchanged lines".
QString gapText(qint64 count);
// A line number column: the number, or empty when the side has no such line.
QString lineNumberText(std::optional<qint64> number);
// "+", "−" (U+2212) or a space.
QString signText(LineDiff::Op op);
// The line as shown: a single space for an empty line, so its row keeps its height.
QString lineText(const QString &text);
// Green for an added line, red for a removed one, primary for an unchanged one.
ColorRole lineRole(LineDiff::Op op);
// The sign's colour: as the line's, but secondary for an unchanged line.
ColorRole signRole(LineDiff::Op op);
// The row's tint (shown at 12 %): none for an unchanged line.
std::optional<ColorRole> rowTint(LineDiff::Op op);

// How many pieces a text falls into when split at every line feed: k line
// feeds make k + 1, a final one included; an empty text counts 0.
qsizetype pieceCount(const QString &text);
// Whether the change's diff is computed off the GUI thread.
bool computesOffMain(const ChangePreview &preview);

} // namespace pellox::DiffViewTexts
