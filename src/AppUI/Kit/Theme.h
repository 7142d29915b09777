#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "AppModel/Shell/ColorScheme.h"

#include <QColor>
#include <QPalette>

class QWidget;

namespace pellox::Kit {

// Puts the application on the Fusion style (with slim scroll bars), the one style that paints with
// whatever palette it is given (Qt 6.4 cannot ask the platform for a dark
// variant). Called once, after the QApplication exists and before any window.
void installStyle();

// The light and the dark palette of the application's windows (Fusion style).
QPalette palette(ColorScheme scheme);
// Gives a window (and its children) the palette of a scheme.
void applyScheme(QWidget *window, ColorScheme scheme);
// A dialog of Qt's own (a file dialog, a message box) is a window, which its
// parent's palette does not reach by itself: it takes the scheme of the window
// it was opened from, now and at each later change. A dialog without a parent
// has the application's palette, which follows the scheme too.
void followScheme(QWidget &dialog);
// The scheme a widget is painted in, read from its palette, so that views
// follow whatever palette their window was given.
ColorScheme schemeOf(const QWidget *widget);

// The concrete colour of a role in a scheme; `opacity` scales its alpha
// (tints "at 12 % opacity").
QColor color(ColorRole role, ColorScheme scheme, qreal opacity = 1.0);
// The colour of a role in the scheme the widget is painted in.
QColor color(ColorRole role, const QWidget *widget, qreal opacity = 1.0);

// WCAG contrast ratio of two opaque colours (1 to 21).
qreal contrastRatio(const QColor &a, const QColor &b);

// One switch for every animation of the kit (spinners, pulses, transitions);
// tests turn them off so that screenshots and timings are stable.
void setAnimationsEnabled(bool enabled);
bool animationsEnabled();

} // namespace pellox::Kit
