#pragma once

#include <QList>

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

} // namespace pellox::Kit
