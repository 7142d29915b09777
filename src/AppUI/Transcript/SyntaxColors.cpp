/*
 * Resolves highlighter roles to theme colours and builds text-layout ranges from them; the scheme
 * is fixed in each range, so a scheme change needs the formats built again.
 */
#include "AppUI/Transcript/SyntaxColors.h"

#include "AppUI/Kit/Theme.h"

namespace pellox::Kit {

QColor syntaxColor(SyntaxHighlighter::Role role, ColorScheme scheme)
{
    switch (role) {
    case SyntaxHighlighter::Role::comment: return color(ColorRole::green, scheme);
    case SyntaxHighlighter::Role::string: return color(ColorRole::red, scheme);
    case SyntaxHighlighter::Role::number: return color(ColorRole::purple, scheme);
    case SyntaxHighlighter::Role::keyword: return color(ColorRole::pink, scheme);
    }
    // A role without a case above falls through to the ordinary text colour.
    return color(ColorRole::primary, scheme);
}

QList<QTextLayout::FormatRange> syntaxFormats(const QList<SyntaxHighlighter::Run> &runs, ColorScheme scheme)
{
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(runs.size());
    for (const SyntaxHighlighter::Run &run : runs) {
        QTextCharFormat format;
        format.setForeground(syntaxColor(run.role, scheme));
        // FormatRange holds int positions, so a run's start and length must fit in int and count
        // from the start of the laid-out text.
        formats.append({int(run.start), int(run.length), format});
    }
    return formats;
}

} // namespace pellox::Kit
