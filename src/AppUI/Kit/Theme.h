#pragma once

#include "AppModel/Shell/ColorScheme.h"

#include <QPalette>

class QWidget;

namespace pellox::Kit {

// The light and the dark palette of the application's windows (Fusion style).
QPalette palette(ColorScheme scheme);
// Gives a window (and its children) the palette of a scheme.
void applyScheme(QWidget *window, ColorScheme scheme);

// One switch for every animation of the kit (spinners, pulses, transitions);
// tests turn them off so that screenshots and timings are stable.
void setAnimationsEnabled(bool enabled);
bool animationsEnabled();

} // namespace pellox::Kit
