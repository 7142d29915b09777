#pragma once

#include <QWidget>
#include <functional>

namespace pellox::Kit {

// Updating a built widget tree in place from a fresh build of the same view,
// so that the widgets on screen keep their pressed, hover, focus and text
// selection state across a change of what they show.

// Whether the two trees hold the same widgets: class and name, child by child.
bool sameShape(const QWidget &a, const QWidget &b);

// What `from` shows (texts, pictures, icons, tool tips, explicit palettes, enabled
// states) onto `to`, a tree of the same shape. `special` takes a pair first
// and returns true when it has copied what that widget shows itself.
void takeLook(QWidget &to, const QWidget &from,
              const std::function<bool(QWidget &, const QWidget &)> &special = {});

} // namespace pellox::Kit
