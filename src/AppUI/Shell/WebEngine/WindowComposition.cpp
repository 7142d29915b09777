#include "AppUI/Shell/WebEngine/WindowComposition.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformbackingstore.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace pellox {

namespace {

Q_LOGGING_CATEGORY(lcComposition, "pellox.webengine.composition")

// Whether OpenGL can draw into the window as it was made: its visual is one
// that a GLX window configuration renders to.
bool visualTakesOpenGL(Display *display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || !attributes.visual)
        return false;
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase))
        return false;
    const VisualID visual = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    GLXFBConfig *configs = glXGetFBConfigs(display, XScreenNumberOfScreen(attributes.screen), &count);
    bool found = false;
    for (int i = 0; configs && i < count && !found; ++i) {
        int id = 0, drawables = 0, render = 0;
        glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id);
        glXGetFBConfigAttrib(display, configs[i], GLX_DRAWABLE_TYPE, &drawables);
        glXGetFBConfigAttrib(display, configs[i], GLX_RENDER_TYPE, &render);
        found = VisualID(id) == visual && (drawables & GLX_WINDOW_BIT) && (render & GLX_RGBA_BIT);
    }
    if (configs)
        XFree(configs);
    return found;
}

} // namespace

void composeInPlace(QWidget *widget)
{
    if (!widget)
        return;
    QWidget *top = widget->window();
    QWindow *window = top->windowHandle();
    if (!window || !window->handle() || window->surfaceType() != QSurface::RasterSurface)
        return;
    QBackingStore *store = top->backingStore();
    QPlatformBackingStore *platformStore = store ? store->handle() : nullptr;
    if (!platformStore || platformStore->rhi())
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display() || !visualTakesOpenGL(x11->display(), Window(top->winId())))
        return;
    // The store draws as before until a view composes into it: Qt switches
    // its flush over when the view joins, and makes the window again only
    // when the surface type differs, which it then no longer does. The
    // composition's context is made current on the window as it starts, so
    // the window is an OpenGL surface first.
    window->setSurfaceType(QSurface::OpenGLSurface);
    platformStore->setRhiConfig(QPlatformBackingStoreRhiConfig(QPlatformBackingStoreRhiConfig::OpenGL));
    if (!platformStore->rhi()) {
        qCWarning(lcComposition) << "no OpenGL composition for" << top << "- Qt makes its window again for the view";
        window->setSurfaceType(QSurface::RasterSurface);
    }
}

} // namespace pellox
