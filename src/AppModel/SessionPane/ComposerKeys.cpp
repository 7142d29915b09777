/*
 * Decides what the composer does with a key, with Escape and with its placeholder, from the state
 * passed in. Nothing is stored or carried out here: the functions return a value, and acting on it
 * is left to the caller. The order of the tests sets which state wins when several hold at once.
 */
#include "AppModel/SessionPane/ComposerKeys.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::SessionPane {

ComposerAction composerAction(int key, Qt::KeyboardModifiers modifiers, bool hasSuggestions, bool composing)
{
    switch (key) {
    case Qt::Key_Down:
        return hasSuggestions ? ComposerAction::selectNext : ComposerAction::ignored;
    case Qt::Key_Up:
        return hasSuggestions ? ComposerAction::selectPrevious : ComposerAction::ignored;
    case Qt::Key_Right:
    case Qt::Key_Tab:
        return hasSuggestions ? ComposerAction::autocomplete : ComposerAction::ignored;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Tested before Shift and the suggestions, so that a Return that confirms composed text
        // neither sends the message nor runs a command.
        if (composing)
            return ComposerAction::toInputMethod;
        // Comes before the suggestions, so Shift+Return breaks the line even while they show.
        if (modifiers & Qt::ShiftModifier)
            return ComposerAction::appendLineFeed;
        return hasSuggestions ? ComposerAction::activateCommand : ComposerAction::submit;
    default:
        return ComposerAction::ignored;
    }
}

int movedCommandSelection(int selection, int step, qsizetype count)
{
    // Guards the remainder below, which would otherwise divide by zero.
    if (count <= 0)
        return selection;
    const int n = int(count);
    // In C++ the remainder keeps the sign of its left side, hence the added n. With 3 entries, a
    // step of −1 from 0 gives −1, then 2, the last one; a step of +1 from 2 gives 0.
    return ((selection + step) % n + n) % n;
}

int clampedCommandSelection(int selection, qsizetype count)
{
    // std::clamp needs its lower bound to be no greater than its upper one, which would be −1 for
    // an empty list. With 3 entries, a selection of 5 becomes 2.
    if (count <= 0)
        return 0;
    return std::clamp(selection, 0, int(count) - 1);
}

EscapeAction escapeAction(bool isRunning, bool hasSuggestions)
{
    // A running turn wins: with suggestions open as well, Escape stops the turn and leaves the
    // text alone.
    if (isRunning)
        return EscapeAction::stop;
    return hasSuggestions ? EscapeAction::clearInput : EscapeAction::none;
}

bool escapeShortcutEnabled(bool isRunning, bool hasSuggestions, bool fullScreenShown)
{
    return (isRunning || hasSuggestions) && !fullScreenShown;
}

QString composerPrompt(bool isRunning, bool inputFocused, const QString &composerPlaceholder)
{
    if (isRunning)
        return u"Ask about the run (↵ answers live) · Esc or /stop to interrupt"_s;
    if (inputFocused && !composerPlaceholder.isEmpty())
        return composerPlaceholder;
    return u"Write a message…"_s;
}

bool composerNudgesRun(bool inputFocused, bool inputEmpty, bool isRunning)
{
    return inputFocused && inputEmpty && !isRunning;
}

QStringList attachTypes()
{
    // First a filter that hides nothing: a session takes any regular file, and
    // the picker opens on the first entry.
    return {
        u"All files (*)"_s,
        u"Text (*.txt *.text *.md *.markdown *.log *.rst)"_s,
        u"Source code (*.c *.cc *.cpp *.h *.hpp *.py *.js *.ts *.tsx *.jsx *.java *.kt *.go *.rs *.rb *.php *.swift"
        u" *.sh *.zsh *.bash *.sql *.r *.m *.cs *.scala *.lua *.pl *.toml *.yaml *.yml *.ini *.cfg)"_s,
        u"JSON (*.json *.jsonl *.ndjson)"_s,
        u"CSV (*.csv *.tsv)"_s,
        u"XML (*.xml *.plist *.svg)"_s,
        u"HTML (*.html *.htm *.xhtml)"_s,
    };
}

} // namespace pellox::SessionPane
