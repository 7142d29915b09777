#pragma once

#include "AppModel/Shell/ColorScheme.h"
#include "AppModel/Transcript/SyntaxHighlighter.h"

#include <QColor>
#include <QList>
#include <QTextLayout>

namespace pellox::Kit {

// The colour of a highlighter role in a scheme: comments green, strings red,
// numbers purple, keywords pink, as the UI kit paints them.
QColor syntaxColor(SyntaxHighlighter::Role role, ColorScheme scheme);

// The runs as format ranges that set only the foreground, for a QTextLayout or
// a QTextDocument cursor: uncoloured text keeps the caller's format.
QList<QTextLayout::FormatRange> syntaxFormats(const QList<SyntaxHighlighter::Run> &runs, ColorScheme scheme);

} // namespace pellox::Kit
