#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "AppModel/Shell/ColorScheme.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

class QWidget;

namespace pellox::Kit {

// The views name their icons by symbol name ("folder.fill", "xmark.circle");
// one map in the application's resources (symbols.map) gives each an SVG of a
// bundled icon set. An unknown name draws a question mark in a square and is
// logged once under "pellox.kit". GUI thread only (pixmaps and their cache).

// Every symbol name the map knows, sorted.
QStringList symbolNames();
bool hasSymbol(const QString &name);

// The symbol drawn in one colour, `size` device-independent pixels square, for
// a screen of `devicePixelRatio` (the pixmap carries that ratio). Rendered
// pixmaps are cached per name, colour, size and ratio.
QPixmap icon(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 0);
// The symbol in a role's colour of a scheme.
QPixmap icon(const QString &name, ColorRole role, ColorScheme scheme, int size, qreal devicePixelRatio = 0);
// The symbol in a role's colour of the scheme `widget` is painted in, at the
// widget's pixel ratio.
QPixmap icon(const QString &name, ColorRole role, const QWidget *widget, int size);

// A QIcon for buttons and actions that renders the symbol at whatever size it
// is asked for, in `color`; disabled, at 40 % of its opacity.
QIcon symbolIcon(const QString &name, const QColor &color);

// A start's first frame draws a few dozen symbols; their shapes are drawn
// ahead on another thread from the list the previous start left, as
// "<name>/<pixels>" lines.
namespace StartSymbols {
// Any thread, once the application object exists: draws the listed shapes,
// each then taken by the first icon() that asks for it.
void prepare(const QString &listPath);
// GUI thread: notes each shape drawn from now on.
void beginRecording();
// GUI thread, once the first frame is out: writes the shapes drawn so far to
// the list (when they changed) and drops prepared shapes nothing asked for.
void finishRecording(const QString &listPath);
// How many prepared shapes wait to be taken.
int waiting();
} // namespace StartSymbols

} // namespace pellox::Kit
