/*
 * Each formatting operation takes one path: read the editor's selection as a start and a length,
 * let MarkdownEdits work out a replacement and a new selection from the editor's text, apply both
 * through the text cursor, then report the change. An empty result from selectedRange means that
 * no editor is attached, which is why both operations test it before they touch textView.
 */
#include "AppUI/Notebook/MarkdownEditorController.h"

#include "AppModel/Notebook/MarkdownEdits.h"
#include "AppUI/Notebook/MarkdownTextEditor.h"

#include <QScopedValueRollback>
#include <QTextCursor>

namespace pellox {

std::optional<MarkdownEditorController::Range> MarkdownEditorController::selectedRange() const
{
    if (!textView)
        return std::nullopt;
    const QTextCursor cursor = textView->textCursor();
    // A bare caret gives a length of 0, not nullopt; characters 3 to 7 give {3, 4} whichever end
    // the caret is on.
    return Range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void MarkdownEditorController::replace(Range range, const QString &text)
{
    if (!textView)
        return;
    // Through a cursor, so that the edit is one step of the editor's undo.
    QTextCursor cursor = textView->textCursor();
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.location + range.length), QTextCursor::KeepAnchor);
    // Raised before insertText because the document's change signals are emitted during that call;
    // the former value comes back on return.
    const QScopedValueRollback guard(textView->m_controllerEditing, true);
    cursor.insertText(text);
}

void MarkdownEditorController::setSelectedRange(Range range)
{
    if (!textView)
        return;
    QTextCursor cursor = textView->textCursor();
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.location + range.length), QTextCursor::KeepAnchor);
    textView->setTextCursor(cursor);
}

void MarkdownEditorController::changed()
{
    if (onTextChanged)
        onTextChanged();
}

void MarkdownEditorController::wrapSelection(const QString &prefix, const QString &suffix, const QString &placeholder)
{
    const std::optional<Range> selection = selectedRange();
    if (!selection)
        return;
    const MarkdownEdits::Edit edit = MarkdownEdits::wrapSelection(
        textView->text(), {selection->location, selection->length}, prefix, suffix, placeholder);
    replace({edit.replaced.location, edit.replaced.length}, edit.replacement);
    // Set after the replacement, since these positions are applied to the text as it then stands.
    setSelectedRange({edit.selection.location, edit.selection.length});
    changed();
}

void MarkdownEditorController::prefixLines(const QString &prefix, bool numbered)
{
    const std::optional<Range> selection = selectedRange();
    if (!selection)
        return;
    const MarkdownEdits::Edit edit =
        MarkdownEdits::prefixLines(textView->text(), {selection->location, selection->length}, prefix, numbered);
    replace({edit.replaced.location, edit.replaced.length}, edit.replacement);
    setSelectedRange({edit.selection.location, edit.selection.length});
    changed();
}

} // namespace pellox
