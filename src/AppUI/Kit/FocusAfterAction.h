#pragma once

class QWidget;

namespace pellox::Kit {

// The focus goes where the user acted: `to`, the control the action made or
// opened, takes it; with the ring when the action came from the keyboard
// (the last press was a key's), without one after a click.
void focusAfterAction(QWidget *to);

// Follows which kind of press came last, once per application.
void installInputTracking();

} // namespace pellox::Kit
