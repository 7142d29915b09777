#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

// The composer's keys, placeholder and nudges, as decisions of the state the
// pane reads.
namespace pellox::SessionPane {

// What a key in the composer's field does.
enum class ComposerAction {
    ignored,         // the field's own meaning (caret, focus)
    selectNext,      // Down with suggestions
    selectPrevious,  // Up with suggestions
    autocomplete,    // Tab or Right with suggestions
    appendLineFeed,  // Shift+Return, with any other modifiers
    activateCommand, // Return with suggestions
    submit,          // Return
    toInputMethod,   // Return while an input method composes: it takes the key
};
ComposerAction composerAction(int key, Qt::KeyboardModifiers modifiers, bool hasSuggestions, bool composing);

// The highlight after a step of +1 or −1, wrapping; 0 with no suggestions.
int movedCommandSelection(int selection, int step, qsizetype count);
// The highlight as used: clamped to the suggestions.
int clampedCommandSelection(int selection, qsizetype count);

// What Escape does: stop the turn, clear the text, or nothing.
enum class EscapeAction { none, stop, clearInput };
EscapeAction escapeAction(bool isRunning, bool hasSuggestions);
// Whether the Escape control is enabled: a turn runs or suggestions show,
// and no full-screen view (which binds Escape itself) covers the pane.
bool escapeShortcutEnabled(bool isRunning, bool hasSuggestions, bool fullScreenShown);

// The text field's placeholder.
QString composerPrompt(bool isRunning, bool inputFocused, const QString &composerPlaceholder);
// Whether the placeholder nudges run: focused, empty and idle.
bool composerNudgesRun(bool inputFocused, bool inputEmpty, bool isRunning);

// The file picker's name filters: all files, then text, source, JSON, CSV, XML, HTML.
QStringList attachTypes();

} // namespace pellox::SessionPane
