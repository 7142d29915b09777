#pragma once

class QWidget;

namespace pellox {

// Qt 6.4 makes a window's native window again when the first web view joins
// it: the view composes through OpenGL, and the window was made for raster
// drawing. For the moment between the two the window is gone from the screen
// (black, or the desktop behind). This turns the window holding `widget` over
// to OpenGL composition in place, before a view joins it, so that it keeps its
// one native window. It does nothing for a window not made yet (Qt makes it
// for the view when it is first shown), for one already composed, off X11, or
// when the window's visual cannot take OpenGL; then Qt's own way stands.
void composeInPlace(QWidget *widget);

} // namespace pellox
