/*
 * Turns formatting commands into plain edits without touching an editor. An operation clips the
 * selection to the text, builds the replacement and returns it with the range it replaces and the
 * range to select next; `applied` then makes the new text. No state is kept, so an edit fits only
 * the text it was computed from.
 */
#include "AppModel/Notebook/MarkdownEdits.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace pellox::MarkdownEdits {

namespace {

TextRange clipped(const QString &text, TextRange range)
{
    // The location is clamped first because the room left for the length depends on it: in a text
    // of 10 units {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, text.size());
    return {location, std::clamp<qsizetype>(range.length, 0, text.size() - location)};
}

// The start of the line holding `position`.
qsizetype lineStart(const QString &text, qsizetype position)
{
    // At 0 the search below would start from -1, which Qt takes as the last character, and could
    // find a feed far behind the position.
    if (position == 0)
        return 0;
    const qsizetype feed = text.lastIndexOf(u'\n', position - 1);
    return feed < 0 ? 0 : feed + 1;
}

// The end of the line holding `position`, past its line feed when it has one.
qsizetype lineEnd(const QString &text, qsizetype position)
{
    const qsizetype feed = text.indexOf(u'\n', position);
    return feed < 0 ? text.size() : feed + 1;
}

} // namespace

Edit wrapSelection(const QString &text, TextRange selection, const QString &prefix, const QString &suffix,
                   const QString &placeholder)
{
    selection = clipped(text, selection);
    const QString selected = text.mid(selection.location, selection.length);
    const QString inner = selected.isEmpty() ? placeholder : selected;
    const QString replacement = prefix + inner + suffix;
    // With prefix "**" and placeholder "bold", a caret at 5 selects {7, 4}, so typing replaces the
    // placeholder.
    const TextRange after = selected.isEmpty() ? TextRange{selection.location + prefix.size(), placeholder.size()}
                                               : TextRange{selection.location, replacement.size()};
    return {selection, replacement, after};
}

Edit prefixLines(const QString &text, TextRange selection, const QString &prefix, bool numbered)
{
    selection = clipped(text, selection);
    const qsizetype start = lineStart(text, selection.location);
    const qsizetype end = lineEnd(text, selection.end());
    QStringList pieces = text.mid(start, end - start).split(u'\n');
    int number = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // "a\nb\n" splits into "a", "b" and "", and that last piece stays bare. The size check
        // lets a lone empty line still get its prefix.
        const bool remainder = i == pieces.size() - 1 && pieces.size() > 1 && pieces[i].isEmpty();
        if (remainder)
            continue;
        pieces[i] = (numbered ? QString::number(++number) + u". "_s : prefix) + pieces[i];
    }
    const QString block = pieces.join(u'\n');
    return {{start, end - start}, block, {start, block.size()}};
}

QString applied(const QString &text, const Edit &edit)
{
    QString result = text;
    result.replace(edit.replaced.location, edit.replaced.length, edit.replacement);
    return result;
}

} // namespace pellox::MarkdownEdits
