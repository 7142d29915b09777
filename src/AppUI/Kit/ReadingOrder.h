#pragma once

#include <QList>

class QScrollArea;
class QWidget;

namespace pellox::Kit {

// The controls of `window` that Tab stops at, in reading order: the window's
// parts top to bottom, those side by side on a line left to right, each
// part's own controls in turn before the next part's. Hidden and disabled
// ones are left out. Widget creation order (Qt's own chain) differs from
// what a sheet shows once sections are added and moved about.
QList<QWidget *> readingOrder(QWidget &window);

// Moves the keyboard to the next (or previous) control of `window` in
// reading order, round from the last to the first; false when it has none.
// For a window's focusNextPrevChild.
bool focusInReadingOrder(QWidget &window, bool next);

// Qt puts a widget made after its window at the end of the window's focus
// chain. Puts the controls of `block` (itself and its descendants) that Tab
// can reach, in the order they were made, right after `after`: as if they
// had been made with the window. Nothing when `after` is null. Returns the
// last control placed (`after` when there was none), where the next block goes.
QWidget *placeInTabOrder(QWidget *block, QWidget *after);

// The last widget that Tab can reach before `widget` in its window's focus
// chain, outside `widget`; null when there is none.
QWidget *tabStopBefore(QWidget *widget);

// Scrolls `area` to whichever of its controls takes the keyboard focus,
// however the focus came (Tab from outside the area, a shortcut, a control
// focusing its field), `xMargin` and `yMargin` around it. Focus that a mouse
// press gives scrolls nothing: the control is where the pointer is.
void keepsFocusInSight(QScrollArea *area, int xMargin = 16, int yMargin = 16);

} // namespace pellox::Kit
