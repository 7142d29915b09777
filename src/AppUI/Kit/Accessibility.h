#pragma once

class QDialog;

namespace pellox::Kit {

// What every control of the application gives the keyboard and assistive
// tools without code of its own, once per application:
// - a name where a control has none: an icon-only button is named by the
//   first line of its help text, a field by its placeholder, following later
//   help-text changes (a name set in code wins);
// - the keyboard focus ring on every button and combo box the style or a
//   style sheet paints (painted controls draw it themselves, Painters.h);
// - Return presses the push or tool button that has the focus, in every
//   window, before any shortcut of the window takes it;
// - Ctrl+Tab and Ctrl+Shift+Tab move the focus out of a text field of
//   several lines, also one where Tab types a tab.
void installAccessibility();

// Once `picker` (a dialog over a sheet or window) closes, however it
// closes, its window is made the active one again with the keyboard on the
// control that had it when the picker opened (the button that opened it): a
// window manager may give the keyboard to no window when a dialog goes.
void returnKeyboardAfter(QDialog &picker);

} // namespace pellox::Kit
