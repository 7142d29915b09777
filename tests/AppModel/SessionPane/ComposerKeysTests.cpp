// The composer's keys by suggestions and composition, the highlight's wrap
// and clamp, Escape's three cases and its control, the placeholder, the
// nudges and the file picker's kinds.
#include "AppModel/SessionPane/ComposerKeys.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox::SessionPane;

TEST(ComposerKeysTest, EveryKeyOfTheTableWithAndWithoutSuggestions)
{
    // The first four fields stand in the order in which composerAction takes its arguments.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool suggestions;
        bool composing;
        ComposerAction action;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Composition is decided first, then Shift, then suggestions: Shift+Return with suggestions
    // open adds a line feed instead of running the command, and while composing even that goes to
    // the input method. Qt reports the keypad's Enter as a different key from Return and with
    // KeypadModifier set, so it needs a row of its own to show that it submits too.
    const Case cases[] = {
        {Qt::Key_Down, none, true, false, ComposerAction::selectNext},
        {Qt::Key_Up, none, true, false, ComposerAction::selectPrevious},
        {Qt::Key_Down, none, false, false, ComposerAction::ignored},
        {Qt::Key_Up, none, false, false, ComposerAction::ignored},
        {Qt::Key_Right, none, true, false, ComposerAction::autocomplete},
        {Qt::Key_Tab, none, true, false, ComposerAction::autocomplete},
        {Qt::Key_Right, none, false, false, ComposerAction::ignored},
        {Qt::Key_Tab, none, false, false, ComposerAction::ignored},
        {Qt::Key_Return, Qt::ShiftModifier, false, false, ComposerAction::appendLineFeed},
        {Qt::Key_Return, Qt::ShiftModifier, true, false, ComposerAction::appendLineFeed},
        {Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier, false, false, ComposerAction::appendLineFeed},
        {Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier, false, false, ComposerAction::appendLineFeed},
        {Qt::Key_Return, none, true, false, ComposerAction::activateCommand},
        {Qt::Key_Return, none, false, false, ComposerAction::submit},
        {Qt::Key_Enter, Qt::KeypadModifier, false, false, ComposerAction::submit},
        // An input method composing takes Return, with or without suggestions.
        {Qt::Key_Return, none, false, true, ComposerAction::toInputMethod},
        {Qt::Key_Return, none, true, true, ComposerAction::toInputMethod},
        {Qt::Key_Return, Qt::ShiftModifier, false, true, ComposerAction::toInputMethod},
        {Qt::Key_A, none, true, false, ComposerAction::ignored},
    };
    for (const Case &c : cases) {
        // Compared as integers so that a failure prints plain numbers. std::hex stays in force on
        // the stream, so the modifiers after the key are printed in hexadecimal as well.
        EXPECT_EQ(int(composerAction(c.key, c.modifiers, c.suggestions, c.composing)), int(c.action))
            << std::hex << c.key << " " << int(c.modifiers) << " " << c.suggestions << c.composing;
    }
}

TEST(ComposerKeysTest, HighlightWrapsAndIsClampedWhenUsed)
{
    // One past the end returns to the start: 4 + 1 in a list of 5 gives 0.
    EXPECT_EQ(movedCommandSelection(4, +1, 5), 0);
    // The step below zero needs care, since the C++ remainder of -1 by 5 is -1, not 4.
    EXPECT_EQ(movedCommandSelection(0, -1, 5), 4);
    EXPECT_EQ(movedCommandSelection(2, +1, 5), 3);
    // With no entries the selection comes back unchanged, so a count of zero must never reach a
    // division.
    EXPECT_EQ(movedCommandSelection(3, +1, 0), 3);
    // The upper limit is the count less one: 9 in a list of 3 becomes 2.
    EXPECT_EQ(clampedCommandSelection(9, 3), 2);
    EXPECT_EQ(clampedCommandSelection(-1, 3), 0);
    // An empty list gives 0 and not -1. That 0 is no valid index, so a caller still has to check
    // that there are entries.
    EXPECT_EQ(clampedCommandSelection(2, 0), 0);
}

TEST(ComposerKeysTest, EscapeStopsClearsOrLeavesAndItsControlYieldsToFullScreenViews)
{
    // The first flag decides alone. Text in the input matters only when there is nothing to stop,
    // so one Escape never does both.
    EXPECT_EQ(escapeAction(true, true), EscapeAction::stop);
    EXPECT_EQ(escapeAction(true, false), EscapeAction::stop);
    EXPECT_EQ(escapeAction(false, true), EscapeAction::clearInput);
    EXPECT_EQ(escapeAction(false, false), EscapeAction::none);
    EXPECT_TRUE(escapeShortcutEnabled(true, false, false));
    EXPECT_TRUE(escapeShortcutEnabled(false, true, false));
    EXPECT_FALSE(escapeShortcutEnabled(false, false, false));
    // The third flag overrides the other two, even when both would enable the shortcut.
    EXPECT_FALSE(escapeShortcutEnabled(true, true, true));
}

TEST(ComposerKeysTest, PromptNudgesAndFileKinds)
{
    const QString running = u"Ask about the run (↵ answers live) · Esc or /stop to interrupt"_s;
    // The running text wins over a suggestion that would otherwise be shown.
    EXPECT_EQ(composerPrompt(true, true, u"Try a chart"_s), running);
    EXPECT_EQ(composerPrompt(false, true, u"Try a chart"_s), u"Try a chart"_s);
    EXPECT_EQ(composerPrompt(false, false, u"Try a chart"_s), u"Write a message…"_s);
    // A suggestion that is allowed but empty falls back to the standard text, so the field doesn't
    // end up without a prompt.
    EXPECT_EQ(composerPrompt(false, true, QString()), u"Write a message…"_s);

    // A nudge needs the first two flags set and the third clear; each line below breaks one of
    // these conditions.
    EXPECT_TRUE(composerNudgesRun(true, true, false));
    EXPECT_FALSE(composerNudgesRun(false, true, false));
    EXPECT_FALSE(composerNudgesRun(true, false, false));
    EXPECT_FALSE(composerNudgesRun(true, true, true));

    const QStringList kinds = attachTypes();
    // One entry for all files and six kinds after it. The loop below reads up to index 6, so a
    // shorter list has to stop the test here.
    ASSERT_EQ(kinds.size(), 7);
    EXPECT_EQ(kinds.first(), u"All files (*)"_s);
    // Just the names and their order are pinned. The opening parenthesis marks where a name ends,
    // and the patterns after it may change freely.
    const QStringList after = {u"Text ("_s, u"Source code ("_s, u"JSON ("_s, u"CSV ("_s, u"XML ("_s, u"HTML ("_s};
    for (qsizetype i = 0; i < after.size(); ++i)
        EXPECT_TRUE(kinds[i + 1].startsWith(after[i])) << kinds[i + 1].toStdString();
}
